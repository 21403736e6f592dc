#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quelbar {

namespace {

// std::to_chars and std::from_chars never consult the locale. The fixed format
// without a precision gives the shortest digits that read back to the same
// value, without an exponent.
template <typename Number>
std::optional<std::string> ShortestFixed(Number value) {
  if (!std::isfinite(value)) return std::nullopt;
  // The longest double in fixed form is the smallest subnormal: "-0." and 324 digits.
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return std::nullopt;
  return std::string(buffer, end);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> FloatText(float value) { return ShortestFixed(value); }

std::optional<std::string> DoubleText(double value) { return ShortestFixed(value); }

std::optional<double> ParseDecimal(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  int digits = 0;
  int points = 0;
  for (char c : body) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;

  // from_chars takes a '-' but no '+'.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace quelbar
