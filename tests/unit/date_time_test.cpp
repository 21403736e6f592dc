/*
 * Checks how clock fields read from a controller become a day-count number and how that number is
 * printed. Clock builds a record, PlcTimeToDateTime validates and converts it, and FormatDate and
 * FormatTime turn the result into text. Day zero is 30 December 1899, and 0.0 is also the answer
 * for an impossible reading.
 */
#include <gtest/gtest.h>

#include "plc/s7/s7_client.h"
#include "text/date_time.h"

using quelbar::FormatDate;
using quelbar::FormatTime;
using quelbar::PlcTimeRecord;
using quelbar::PlcTimeToDateTime;

namespace {

// Years count from 1900 and months from 0, so Clock(124, 0, 15, ...) is 15 January 2024. The
// record itself is filled in the opposite order, seconds first.
PlcTimeRecord Clock(int years, int month, int day, int hour, int minute, int second) {
  return PlcTimeRecord{second, minute, hour, day, month, years, 0, 0, 0};
}

}  // namespace

TEST(PlcTime, ConvertsAValidReading) {
  const double value = PlcTimeToDateTime(Clock(124, 0, 15, 13, 5, 9));
  EXPECT_NEAR(value, 45306 + (13 * 3600 + 5 * 60 + 9) / 86400.0, 1e-9);
  EXPECT_EQ(FormatDate(value), "15.01.24");
  EXPECT_EQ(FormatTime(value), "13:05:09");
}

TEST(PlcTime, ImpossibleReadingsBecomeZero) {
  const PlcTimeRecord impossible[] = {
      Clock(123, 1, 29, 0, 0, 0),   // 29 February 2023
      Clock(124, 12, 1, 0, 0, 0),   // month field 12 is month 13
      Clock(124, 0, 0, 0, 0, 0),    // day 0
      Clock(124, 0, 1, 24, 0, 0),   // hour 24
      Clock(124, 0, 1, 0, 60, 0),   // minute 60
      Clock(124, 0, 1, 0, 0, 60),   // second 60
      Clock(124, -1, 1, 0, 0, 0),   // month field -1 wraps to month 0
      Clock(8100, 0, 1, 0, 0, 0),   // year 10000
  };
  for (const PlcTimeRecord& record : impossible) EXPECT_EQ(PlcTimeToDateTime(record), 0.0);
}

TEST(PlcTime, LeapDaysFollowTheGregorianRules) {
  EXPECT_NE(PlcTimeToDateTime(Clock(124, 1, 29, 0, 0, 0)), 0.0);  // 2024
  EXPECT_NE(PlcTimeToDateTime(Clock(100, 1, 29, 0, 0, 0)), 0.0);  // 2000
  EXPECT_EQ(PlcTimeToDateTime(Clock(0, 1, 29, 0, 0, 0)), 0.0);    // 1900
}

TEST(PlcTime, FieldsAreReadAsSixteenBitNumbers) {
  // -1 is 65535; 65535 + 1900 wraps to 1899, a valid year.
  const double value = PlcTimeToDateTime(Clock(-1, 11, 30, 12, 0, 0));
  EXPECT_EQ(FormatDate(value), "30.12.99");
  EXPECT_EQ(FormatTime(value), "12:00:00");
  // Noon gives 0.5 here. Midnight of the same day would be exactly 0.0 and could not be told from
  // an impossible reading.
  EXPECT_NE(value, 0.0);
  // Only the low 16 bits count: 0x10000 + 124 is 124.
  EXPECT_EQ(PlcTimeToDateTime(Clock(0x10000 + 124, 0, 15, 13, 5, 9)),
            PlcTimeToDateTime(Clock(124, 0, 15, 13, 5, 9)));
}

TEST(DateTimeText, ZeroIsTheStartOfDayZero) {
  EXPECT_EQ(FormatDate(0), "30.12.99");
  EXPECT_EQ(FormatTime(0).substr(0, 5), "00:00");
  EXPECT_EQ(FormatTime(quelbar::TimeOfDay{9, 5, 3}), "09:05:03");
}

TEST(DateTimeText, DatesBeforeDayZeroAndFarAhead) {
  // Year 1 lies before day zero, so the value is negative, yet the time must still read forwards.
  // Two-digit years make 9999 print as 99, just like 1899.
  EXPECT_EQ(FormatDate(quelbar::EncodeDateTime(1, 1, 1, 23, 59, 59)), "01.01.01");
  EXPECT_EQ(FormatTime(quelbar::EncodeDateTime(1, 1, 1, 23, 59, 59)), "23:59:59");
  EXPECT_EQ(FormatDate(quelbar::EncodeDateTime(9999, 12, 31, 0, 0, 0)), "31.12.99");
  EXPECT_EQ(FormatDate(quelbar::EncodeDateTime(1970, 1, 1, 0, 0, 0)), "01.01.70");
}
