// The range parser against a reference model of its syntax, written
// differently on purpose (a regular expression and strtod):
//
//   [@] end | [@] start ":" [end]     start: a number or "~"
//   number: [+-] (digits [. digits] | . digits), within a double's range
//
// with the start not above the end. An accepted range must also come back the
// same from its performance-data text, alert exactly outside (or, with "@",
// inside) its bounds, and map onto PRTG's limits unless it is an inside range.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>

#include "fuzz/fuzz_support.h"
#include "report/range.h"

namespace {

using fuzzing::Require;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kModelledLength = 300;

bool ReferenceNumber(const std::string& text, double& value) {
  errno = 0;
  value = std::strtod(text.c_str(), nullptr);
  if (std::isinf(value)) return false;
  // Rounded to 0 from digits that are not all zeros: too small to tell from 0.
  return !(value == 0 && text.find_first_of("123456789") != std::string::npos);
}

// True when the model accepts the text; its bounds in low and high.
bool Reference(const std::string& text, bool& inside, double& low, double& high) {
  static const std::regex kForm(R"(^(@?)(?:(~|[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))(:))?([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))?$)");
  std::smatch match;
  if (!std::regex_match(text, match, kForm)) return false;
  inside = match[1].length() == 1;
  const bool hasColon = match[3].matched;
  if (!hasColon && !match[4].matched) return false;  // "@" or nothing
  low = 0;
  high = kInf;
  if (hasColon && match[2].str() == "~") {
    low = -kInf;
  } else if (hasColon && !ReferenceNumber(match[2].str(), low)) {
    return false;
  }
  if (match[4].matched && !ReferenceNumber(match[4].str(), high)) return false;
  return low <= high;
}

void CheckAlerts(const quelbar::Range& range) {
  const bool outside = !range.inside;
  Require(Alerts(range, std::numeric_limits<double>::quiet_NaN()) == outside, "a NaN alerts only outside");
  for (double bound : {range.low, range.high}) {
    Require(!Alerts(range, bound) == outside, "a bound belongs to the range");
  }
  if (std::isfinite(range.low)) {
    Require(Alerts(range, std::nextafter(range.low, -kInf)) == outside, "below the start is outside");
  }
  if (std::isfinite(range.high)) {
    Require(Alerts(range, std::nextafter(range.high, kInf)) == outside, "above the end is outside");
  }
}

void CheckPrtgLimits(const quelbar::Range& range) {
  const auto limits = quelbar::PrtgLimits(range, quelbar::LimitLevel::kError);
  Require(limits.has_value() == !range.inside, "only inside ranges cannot be expressed");
  if (!limits) return;
  std::size_t expected = (std::isfinite(range.low) ? 1 : 0) + (std::isfinite(range.high) ? 1 : 0);
  Require(limits->size() == expected, "one limit per finite bound");
  for (const quelbar::PrtgLimit& limit : *limits) {
    const bool minimum = limit.tag == "LimitMinError";
    Require(minimum || limit.tag == "LimitMaxError", "error limits for an error range");
    Require(limit.value == (minimum ? range.low : range.high), "the limit is the bound");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text(fuzzing::Bytes(data, size));
  std::string problem;
  const std::optional<quelbar::Range> range = quelbar::ParseRange(text, problem);

  Require(range.has_value() == problem.empty() || text.empty(), "a rejected range has a problem");
  // The model's regular expression recurses per character; ranges in a
  // profile line are shorter than this anyway.
  if (text.size() <= kModelledLength) {
    bool inside = false;
    double low = 0;
    double high = 0;
    const bool accepted = Reference(text, inside, low, high);
    Require(range.has_value() == accepted, "ParseRange differs from the syntax");
    if (range) Require(range->inside == inside && range->low == low && range->high == high, "bounds differ from the model");
  }
  if (!range) return 0;
  Require(range->text == text, "the text is kept as written");

  const std::string written = quelbar::PerfdataText(*range);
  Require(written.find_first_not_of("@~:-0123456789.") == std::string::npos, "performance data characters");
  const std::optional<quelbar::Range> again = quelbar::ParseRange(written, problem);
  Require(again.has_value(), "the performance-data text parses");
  Require(again->inside == range->inside && again->low == range->low && again->high == range->high,
          "the performance-data text is the same range");

  CheckAlerts(*range);
  CheckPrtgLimits(*range);
  return 0;
}
