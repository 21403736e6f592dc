/*
 * Converts Gregorian dates to day counts and back, and writes such values as text. EncodeDateTime
 * checks its fields and joins DayNumber with the fraction of the day; the formatters take a value
 * apart with Split and pass the days to CivilFromDayNumber. The two day functions are inverses
 * built on the same shift and on years that begin in March, so one cannot change without the
 * other.
 */
#include "text/date_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quelbar {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;
// Days from 0000-03-01 of the proleptic Gregorian calendar to 1899-12-30.
constexpr std::int64_t kEpochShift = 693899;

// The month must be 1 to 12, as it indexes the table; EncodeDateTime checks it first.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day number with 30 December 1899 as day 0 (Howard Hinnant's days_from_civil).
std::int64_t DayNumber(int year, int month, int day) {
  // January and February count to the year before, which puts the leap day at the end of the year,
  // where it shifts no other month.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // An era is 400 years or 146097 days. Subtracting 399 makes the division round down for negative
  // years as well.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // Day of the year from 1 March: 30 December has month index 9, so (153 * 9 + 2) / 5 + 29 = 304.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - kEpochShift;
}

struct Civil {
  int year, month, day;
};

Civil CivilFromDayNumber(std::int64_t dayNumber) {
  const std::int64_t z = dayNumber + kEpochShift;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days first, so that dividing by 365 gives a year from 0 to 399 even on the
  // last day of an era.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  // mp counts from March: 0 is March, 9 is December, and 10 and 11 are January and February of the
  // next calendar year.
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

// Whole days and the milliseconds of the day, rounded to the millisecond.
void Split(double dateTime, std::int64_t& days, std::int64_t& milliseconds) {
  // Unusable values become day 0, 30 December 1899. The bound lies beyond the year 9999 (day
  // 2958465) and keeps the conversion to an integer defined.
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) dateTime = 0;
  days = static_cast<std::int64_t>(std::trunc(dateTime));
  milliseconds = std::llround(std::fabs(dateTime - static_cast<double>(days)) * kMillisecondsPerDay);
  // Rounding can fill the day: 1.999999999 gives 86400000 ms, which becomes 0 ms of day 2 instead
  // of an hour 24.
  if (milliseconds >= kMillisecondsPerDay) {
    milliseconds -= kMillisecondsPerDay;
    days += dateTime < 0 ? -1 : 1;
  }
}

std::string TwoDigits(int a, char separator, int b, char separator2, int c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a, separator, b, separator2, c);
  return text;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The 0 for invalid input is also the value of 30 December 1899, 00:00, so a caller cannot tell
  // the two apart.
  if (year < 1 || year > 9999 || month < 1 || month > 12) return 0;
  if (day < 1 || day > DaysInMonth(year, month)) return 0;
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60) return 0;
  const double days = static_cast<double>(DayNumber(year, month, day));
  const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before day 0 the fraction is subtracted, to be read by its size alone: day -2 at 06:00 is
  // -2.25.
  return days < 0 ? days - fraction : days + fraction;
}

std::string FormatDate(double dateTime) {
  std::int64_t days = 0;
  std::int64_t milliseconds = 0;
  Split(dateTime, days, milliseconds);
  const Civil date = CivilFromDayNumber(days);
  // The remainder of a negative year is negative in C++; adding 100 brings it into 0 to 99.
  const int shortYear = ((date.year % 100) + 100) % 100;
  return TwoDigits(date.day, '.', date.month, '.', shortYear);
}

std::string FormatMoment(double dateTime) {
  std::int64_t days = 0;
  std::int64_t milliseconds = 0;
  Split(dateTime, days, milliseconds);
  const Civil date = CivilFromDayNumber(days);
  // Seconds are dropped, not rounded, so 23:59:59 shows as 23:59 and the date stays right.
  const int minutes = static_cast<int>(milliseconds / 60000);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year, date.month, date.day, minutes / 60,
                minutes % 60);
  return text;
}

std::string FormatTime(double dateTime) {
  std::int64_t days = 0;
  std::int64_t milliseconds = 0;
  Split(dateTime, days, milliseconds);
  // Split has already rounded to the millisecond, so a fraction a hair below a whole second still
  // shows that second. 3661 seconds give 01:01:01.
  const int seconds = static_cast<int>(milliseconds / 1000);
  return FormatTime(TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60});
}

std::string FormatTime(const TimeOfDay& time) {
  return TwoDigits(time.hour, ':', time.minute, ':', time.second);
}

}  // namespace quelbar
