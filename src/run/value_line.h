// The process values that a profile names, one per line of the repeatable key
// "SPS-Value..: ":
//
//   SPS-Value..: <address>; <type>; <channel name>[; <unit>[; <warning range>[; <error range>]]]
//
// Blanks around each field are ignored and empty optional fields are left out
// ("DB1.DBW0; INT; Level; ; 10:90" has a warning range but no unit). The
// address is in S7 notation (plc/s7_address.h), the ranges in the syntax of
// report/range.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/s7/s7_address.h"
#include "plc/value_type.h"
#include "report/range.h"

namespace quelbar {

inline constexpr std::string_view kValueLineKey = "SPS-Value..: ";
// A value line, key included, may be this long; longer lines are bad rather
// than cut, since a cut could drop a range silently.
inline constexpr std::size_t kValueLineLimit = 255;
// Value lines used at most (PRTG's channel limit); further ones are reported.
inline constexpr std::size_t kValueLinesUsed = 50;

struct ValueDefinition {
  S7Address address;
  std::string addressText;  // as written
  ValueType type = ValueType::kBool;
  std::string name;
  std::string unit;  // empty when none
  std::optional<Range> warning;
  std::optional<Range> error;
  std::string line;  // the text after the key, as given
};

// One line's text after the key. Nothing and a short English problem when the
// line is too long, a field is missing or bad, or there are more than six.
// With `symbolic` (the Web API road) the address is a name as the controller's
// program writes it ("Tank".Level, "MyDB".arr[3]), read as it stands, and the
// type must be given.
std::optional<ValueDefinition> ParseValueLine(std::string_view value, std::string& problem, bool symbolic = false);

struct ValueLineProblem {
  std::string line;  // the text after the key
  std::string problem;
};

struct ValueLines {
  std::vector<ValueDefinition> definitions;  // in file order
  std::vector<ValueLineProblem> problems;  // in file order
};

// V memory is a LOGO!'s: on any other controller "V10.0" would silently read
// DB1. The problem for an address on the controller family, or empty.
std::string FamilyProblem(const S7Address& address, bool logo);

// All value lines of a profile in file order, for a LOGO! or another
// controller. A line whose address does not suit the controller, or whose
// channel name is already taken, by an earlier value line or by one of
// `takenNames` (the run's own channels), is a problem; after kValueLinesUsed
// accepted lines every further line is reported and skipped unread.
ValueLines CollectValueLines(const std::vector<std::string>& values, const std::vector<std::string>& takenNames = {},
                             bool logo = false, bool symbolic = false);

}  // namespace quelbar
