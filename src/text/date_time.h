// Date-time values: a count of days since 30 December 1899, 00:00, whose
// fraction is the time of day (for days before that date the fraction counts
// forward from the day's start as well). Texts use fixed formats, whatever the
// host's regional settings: times "hh:mm:ss", dates "DD.MM.YY".
#pragma once

#include <string>

namespace quelbar {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool IsLeapYear(int year);

// The date-time value of a Gregorian date and time; 0 when the date (year 1 to
// 9999) or the time (hour below 24, minute and second below 60) is not valid.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second);

// "DD.MM.YY" of a date-time value.
std::string FormatDate(double dateTime);

// "YYYY-MM-DD hh:mm" of a date-time value, for the texts that name a moment.
std::string FormatMoment(double dateTime);

// "hh:mm:ss" of a date-time value, and of a time of day.
std::string FormatTime(double dateTime);
std::string FormatTime(const TimeOfDay& time);

}  // namespace quelbar
