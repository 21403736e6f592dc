// The ISO 8601 durations and timestamps of Web API answers.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plc/webapi/webapi_json.h"
#include "plc/webapi/webapi_protocol.h"
#include "text/date_time.h"

namespace quelbar::webapi {

namespace {

// Digits enough for any count the API sends; more would overflow the sum.
constexpr std::size_t kMostWholeDigits = 15;
// Fraction digits taken into account (nanoseconds and a little more); later
// digits must still be digits.
constexpr std::size_t kMostFractionDigits = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "12" or "0.000973" at `at`: the whole part, and the fraction as a count over
// a power of ten.
struct DecimalNumber {
  std::int64_t whole = 0;
  std::int64_t fraction = 0;
  std::int64_t fractionScale = 1;
};

std::optional<DecimalNumber> ReadDecimal(std::string_view text, std::size_t& at) {
  DecimalNumber number;
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) {
    if (at - start == kMostWholeDigits) return std::nullopt;
    number.whole = number.whole * 10 + (text[at] - '0');
    ++at;
  }
  if (at == start) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionStart = ++at;
    while (at < text.size() && IsDigit(text[at])) {
      if (at - fractionStart < kMostFractionDigits) {
        number.fraction = number.fraction * 10 + (text[at] - '0');
        number.fractionScale *= 10;
      }
      ++at;
    }
    if (at == fractionStart) return std::nullopt;
  }
  return number;
}

// Reads `width` digits at `at` as a number.
std::optional<int> FixedDigits(std::string_view text, std::size_t at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool CharAt(std::string_view text, std::size_t at, char expected) { return at < text.size() && text[at] == expected; }

// Days from 30 December 1899 (the date-time values' day 0) to 1 January 1970.
constexpr std::int64_t kUnixEpochDay = 25569;

// Days since 1970 of a valid Gregorian date. The date-time value of its noon
// is the day number plus or minus one half, so truncating gives the day
// number exactly; it is 0 only for an invalid date.
std::optional<std::int64_t> UnixDay(int year, int month, int day) {
  const double noon = EncodeDateTime(year, month, day, 12, 0, 0);
  if (noon == 0) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(noon)) - kUnixEpochDay;
}

}  // namespace

std::optional<double> IsoDurationMs(std::string_view text) {
  // P[nD][T[nH][nM][nS]]: years, months and weeks have no fixed length and
  // do not occur in the API's answers.
  struct Unit {
    char designator;
    double milliseconds;
    bool afterT;
  };
  static constexpr Unit kUnits[] = {
      {'D', 86400000.0, false}, {'H', 3600000.0, true}, {'M', 60000.0, true}, {'S', 1000.0, true}};
  if (text.empty() || (text[0] != 'P' && text[0] != 'p')) return std::nullopt;
  std::size_t at = 1;
  std::size_t nextUnit = 0;
  bool inTime = false;
  bool timeHasPart = false;
  bool anyPart = false;
  double total = 0;
  while (at < text.size()) {
    if (!inTime && (text[at] == 'T' || text[at] == 't')) {
      inTime = true;
      ++at;
      continue;
    }
    const std::optional<DecimalNumber> number = ReadDecimal(text, at);
    if (!number || at >= text.size()) return std::nullopt;
    const char designator = static_cast<char>(text[at] >= 'a' && text[at] <= 'z' ? text[at] - 'a' + 'A' : text[at]);
    ++at;
    while (nextUnit < std::size(kUnits) &&
           (kUnits[nextUnit].designator != designator || kUnits[nextUnit].afterT != inTime)) {
      ++nextUnit;
    }
    if (nextUnit == std::size(kUnits)) return std::nullopt;  // unknown, repeated or out of order
    const double unit = kUnits[nextUnit].milliseconds;
    total += static_cast<double>(number->whole) * unit +
             static_cast<double>(number->fraction) * unit / static_cast<double>(number->fractionScale);
    ++nextUnit;
    anyPart = true;
    timeHasPart = timeHasPart || inTime;
  }
  if (!anyPart || (inTime && !timeHasPart)) return std::nullopt;
  return total;
}

std::optional<Instant> IsoInstant(std::string_view text) {
  // YYYY-MM-DDThh:mm:ss[.f...](Z|+hh:mm|-hh:mm)
  const auto year = FixedDigits(text, 0, 4);
  const auto month = FixedDigits(text, 5, 2);
  const auto day = FixedDigits(text, 8, 2);
  const auto hour = FixedDigits(text, 11, 2);
  const auto minute = FixedDigits(text, 14, 2);
  const auto second = FixedDigits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!CharAt(text, 4, '-') || !CharAt(text, 7, '-') || !(CharAt(text, 10, 'T') || CharAt(text, 10, 't')) ||
      !CharAt(text, 13, ':') || !CharAt(text, 16, ':')) {
    return std::nullopt;
  }
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::optional<std::int64_t> unixDay = UnixDay(*year, *month, *day);
  if (!unixDay) return std::nullopt;

  std::size_t at = 19;
  std::int32_t nanoseconds = 0;
  if (CharAt(text, at, '.')) {
    const std::size_t start = ++at;
    std::int32_t scale = 100000000;
    while (at < text.size() && IsDigit(text[at])) {
      nanoseconds += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  std::int64_t offsetSeconds = 0;
  if (CharAt(text, at, 'Z') || CharAt(text, at, 'z')) {
    ++at;
  } else if (CharAt(text, at, '+') || CharAt(text, at, '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    const auto offsetHours = FixedDigits(text, at + 1, 2);
    const auto offsetMinutes = FixedDigits(text, at + 4, 2);
    if (!offsetHours || !offsetMinutes || !CharAt(text, at + 3, ':') || *offsetHours > 23 || *offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    at += 6;
  } else {
    return std::nullopt;  // a local time of unknown offset
  }
  if (at != text.size()) return std::nullopt;
  const std::int64_t seconds = *unixDay * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
  return Instant{seconds, nanoseconds};
}

std::optional<std::int64_t> IsoTimestampSeconds(std::string_view text) {
  const std::optional<Instant> instant = IsoInstant(text);
  return instant ? std::optional<std::int64_t>(instant->seconds) : std::nullopt;
}

}  // namespace quelbar::webapi
