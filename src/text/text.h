// Small text helpers shared by every subsystem. Positions are 1-based where the
// probe's texts are described that way, and a copy takes at most 99 characters
// unless told otherwise: that limit is visible in profile values and channel keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace quelbar {

inline constexpr std::size_t kCopyLimit = 99;

// Removes every character whose code is at most that of the blank from both ends.
std::string Trim(std::string_view text);

// "a, b, c": the names in order, separated by a comma and a blank.
std::string Joined(const std::vector<std::string>& names);

// At most `count` characters of `text` from the 1-based position `position` on.
std::string CopyFrom(std::string_view text, std::size_t position, std::size_t count = kCopyLimit);

// Plain, case-sensitive substring search.
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

// Four hexadecimal digits into a 16-bit value, the way TSAP texts are read:
// a leading "$" is dropped and only the next four characters kept; any text
// that is then not exactly four characters long is 0; a character that is no
// hexadecimal digit counts as 0.
std::uint16_t ParseHexWord(std::string_view text);

// A whole number as rack and slot are written: leading blanks, an optional
// sign, then decimal digits within the signed 32-bit range, or a hexadecimal
// mark ("$", "x", "X", "0x", "0X") and up to eight significant hexadecimal
// digits taken as a 32-bit pattern. Nothing may follow. Empty when the text
// breaks any of these rules.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

}  // namespace quelbar
