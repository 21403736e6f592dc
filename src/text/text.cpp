/*
 * Trims, copies, joins and parses short texts without locale or exceptions for bad input. The two
 * number parsers share HexDigitValue but differ in strictness: ParseHexWord turns what it cannot
 * read into zeros, while ParseWholeNumber returns nothing.
 */
#include "text/text.h"

namespace quelbar {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 letters
// at the ends would be trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string CopyFrom(std::string_view text, std::size_t position, std::size_t count) {
  // Position 0 is read as 1. CopyFrom("abcdef", 3, 2) gives "cd"; a position past the end gives an
  // empty string.
  if (position < 1) position = 1;
  if (position > text.size()) return {};
  return std::string(text.substr(position - 1, count));
}

std::uint16_t ParseHexWord(std::string_view text) {
  // The cut to four characters applies only after a "$": "$01020" is read as 0102 (258), while
  // "01020" is too long and gives 0.
  if (StartsWith(text, "$")) text = text.substr(1, 4);
  if (text.size() != 4) return 0;
  std::uint16_t value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    value = static_cast<std::uint16_t>(value * 16 + (digit < 0 ? 0 : digit));
  }
  return value;
}

std::optional<std::int32_t> ParseWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string_view rest = text.substr(i);
  bool hex = false;
  if (StartsWith(rest, "$") || StartsWith(rest, "x") || StartsWith(rest, "X")) {
    hex = true;
    rest.remove_prefix(1);
  } else if (StartsWith(rest, "0x") || StartsWith(rest, "0X")) {
    hex = true;
    rest.remove_prefix(2);
  }
  // A sign or a hexadecimal mark alone is no number.
  if (rest.empty()) return std::nullopt;

  if (hex) {
    std::uint32_t pattern = 0;
    int significant = 0;
    for (char c : rest) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      // Leading zeros do not count towards the eight digits, so "$0000000001" is 1, and the
      // pattern cannot overflow 32 bits.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return std::nullopt;
      pattern = pattern * 16 + static_cast<std::uint32_t>(digit);
    }
    // "$FFFFFFFF" and "-$1" both give -1.
    if (negative) pattern = 0u - pattern;  // two's complement, wraps like the 32-bit pattern it is
    return static_cast<std::int32_t>(pattern);
  }

  // Accumulate as a negative number so that -2147483648 fits.
  std::int64_t magnitude = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so a long text cannot overflow the 64-bit value. 2147483648 itself
    // passes here and is refused below unless a minus sign made it negative.
    if (magnitude > std::int64_t{2147483648}) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

}  // namespace quelbar
