// The restart and change items' settings: the window as profiles and command
// lines write it, and the ranges a profile sets on the mode selector and the
// protection level.
#include "run/restart_health.h"

#include <gtest/gtest.h>

#include <string>

#include "run/run_state.h"

namespace {

// A number without a letter counts seconds, the letters work in either case, and blanks are
// allowed around the text and before the letter. The window runs from 1 second to 366 days, which
// is 366 x 86400 = 31622400 seconds, so "31622401" is refused by one second.
TEST(RestartWindow, ReadsSecondsMinutesHoursAndDays) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"24h", 86400},      {"24H", 86400},       {" 30m ", 1800},   {"90s", 90},       {"90", 90},
      {"2d", 172800},      {"366d", 366 * 86400}, {"1s", 1},        {"0", std::nullopt}, {"0h", std::nullopt},
      {"367d", std::nullopt}, {"", std::nullopt}, {"h", std::nullopt}, {"-5m", std::nullopt}, {"1.5h", std::nullopt},
      {"12 h", 43200},     {"5w", std::nullopt},  {"999999999", std::nullopt}, {"31622401", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(quelbar::ParseWindow(c.text), c.seconds) << '"' << c.text << '"';
}

// The largest unit that divides the seconds evenly is taken: 5400 is no whole number of hours, so
// it is shown as 90m.
TEST(RestartWindow, IsShownInItsShortestForm) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {{86400, "1d"}, {3600, "1h"}, {5400, "90m"}, {90, "90s"}, {2, "2s"}, {172800, "2d"}};
  for (const auto& c : cases) EXPECT_EQ(quelbar::WindowText(c.seconds), c.text) << c.seconds;
}

TEST(RestartWindow, AProfileWithoutAWindowCountsADayAndAWrongOneIsReported) {
  quelbar::ProfileSettings settings;
  quelbar::AcceptWindow(settings);
  EXPECT_EQ(settings.WindowSeconds, 86400);
  EXPECT_TRUE(settings.Problems.empty());
  settings.WindowText = "a week";
  // The same settings are accepted a second time, now with a wrong text: the day stays in force
  // and the problem is added to the list.
  quelbar::AcceptWindow(settings);
  EXPECT_EQ(settings.WindowSeconds, 86400);
  // Must be an ASSERT, because the next check reads the first problem and an empty list has none.
  ASSERT_EQ(settings.Problems.size(), 1u);
  EXPECT_EQ(settings.Problems[0],
            "SPS-Window.: \"a week\" is no window (such as 24h, 30m, 90s or 2d, up to 366d); the run counts a day");
}

// The text is a warning range and a critical range with a semicolon between them, and either may
// be left out. A wrong half is lost alone: "@2;y" keeps its warning range and reports one problem.
TEST(SwitchLimits, WarningAndCriticalRangesOrNone) {
  const struct {
    const char* text;
    const char* warning;   // the range's text, "" for none
    const char* critical;
    std::size_t problems;
  } cases[] = {
      {"", "", "", 0},        {"@2", "@2", "", 0},   {"@2;@3:4", "@2", "@3:4", 0}, {";@3", "", "@3", 0},
      {"1:1;", "1:1", "", 0}, {"x", "", "", 1},      {"@2;y", "@2", "", 1},
  };
  for (const auto& c : cases) {
    quelbar::ProfileSettings settings;
    settings.SelectorLimitsText = c.text;
    settings.ProtectionLimitsText = c.text;
    quelbar::AcceptSwitchLimits(settings);
    EXPECT_EQ(settings.SelectorWarning ? settings.SelectorWarning->text : "", c.warning) << c.text;
    EXPECT_EQ(settings.SelectorCritical ? settings.SelectorCritical->text : "", c.critical) << c.text;
    EXPECT_EQ(settings.ProtectionWarning ? settings.ProtectionWarning->text : "", c.warning) << c.text;
    EXPECT_EQ(settings.ProtectionCritical ? settings.ProtectionCritical->text : "", c.critical) << c.text;
    // The selector and the protection level were given the same text, so each problem is reported
    // twice.
    EXPECT_EQ(settings.Problems.size(), 2 * c.problems) << c.text;
  }
}

}  // namespace
