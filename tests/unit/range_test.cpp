/*
 * Tests alert ranges from their text to their use. ParseRange turns a text such as "10:20" or
 * "@10:20" into a Range or a reason for refusing it, and the parsed ranges then go to
 * PerfdataText, Alerts, PrtgLimits and AlertWords. The tests that need a valid range get it
 * through the helper Parsed, so a parser fault shows up in their results too. Most cases stand in
 * tables, and the range text is printed with a failed check to tell which row it was.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "report/range.h"

using quelbar::Alerts;
using quelbar::LimitLevel;
using quelbar::ParseRange;
using quelbar::PerfdataText;
using quelbar::PrtgLimits;
using quelbar::Range;

namespace {

// An open end of a range is stored as an infinite bound, so "10:" has this as its high and "~:10"
// its negative as its low.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// EXPECT_TRUE is used because the ASSERT macros return without a value and do not compile in a
// function that returns one. A refused text therefore fails the test with the parser's reason, and
// the caller goes on with a default Range.
Range Parsed(const std::string& text) {
  std::string problem;
  const std::optional<Range> range = ParseRange(text, problem);
  EXPECT_TRUE(range.has_value()) << text << ": " << problem;
  return range.value_or(Range{});
}

}  // namespace

// A lone number is the high bound with a low of 0. PerfdataText leaves that low out again where
// the high is finite: "0:10" becomes "10", while "0:" keeps its zero. Superfluous zeros and plus
// signs go as well, so "1.50:010.250" becomes "1.5:10.25".
TEST(ParseRange, ReadsEveryFormAndWritesItTheShortWay) {
  const struct {
    const char* text;
    bool inside;
    double low;
    double high;
    const char* perfdata;
  } cases[] = {
      {"10", false, 0, 10, "10"},
      {"10:", false, 10, kInf, "10:"},
      {"~:10", false, -kInf, 10, "~:10"},
      {"10:20", false, 10, 20, "10:20"},
      {"@10:20", true, 10, 20, "@10:20"},
      {"0:10", false, 0, 10, "10"},
      {"-0:10", false, 0, 10, "10"},
      {"0:", false, 0, kInf, "0:"},
      {"~:", false, -kInf, kInf, "~:"},
      {"@~:", true, -kInf, kInf, "@~:"},
      {"@10", true, 0, 10, "@10"},
      {"@10:", true, 10, kInf, "@10:"},
      {"~:-5", false, -kInf, -5, "~:-5"},
      {"-20:-10", false, -20, -10, "-20:-10"},
      {"1.50:010.250", false, 1.5, 10.25, "1.5:10.25"},
      {"@.5", true, 0, 0.5, "@0.5"},
      {"+5:+6", false, 5, 6, "5:6"},
      {"10:10", false, 10, 10, "10:10"},
      {"0.1:0.3", false, 0.1, 0.3, "0.1:0.3"},
  };
  for (const auto& c : cases) {
    const Range range = Parsed(c.text);
    EXPECT_EQ(range.inside, c.inside) << c.text;
    // The bounds are compared exactly, so "0.1" must parse to the same double as the literal.
    // Since -0.0 equals 0, the row "-0:10" passes here with either sign, and its perfdata text
    // "10" is what shows that the sign is dropped.
    EXPECT_EQ(range.low, c.low) << c.text;
    EXPECT_EQ(range.high, c.high) << c.text;
    // The range keeps its text as it was typed, even where PerfdataText writes a shorter one.
    EXPECT_EQ(range.text, c.text);
    EXPECT_EQ(PerfdataText(range), c.perfdata) << c.text;
  }
}

TEST(ParseRange, EmptyTextIsNoRangeAndNoProblem) {
  // The old text shows that ParseRange clears the problem itself. A caller can then tell "no range
  // given" (no value, no problem) from a refused text (no value, a reason).
  std::string problem = "left over";
  EXPECT_EQ(ParseRange("", problem), std::nullopt);
  EXPECT_EQ(problem, "");
}

// The reasons show how a text is taken apart: one leading "@" is removed, then the rest is split
// at the first colon. So "@@10" complains about "@10" and "10:20:30" about "20:30". A "~" counts
// only as the start before a colon, which is why "~", "~10" and "10:~" are refused as numbers.
TEST(ParseRange, RejectsAnythingElseWithAReason) {
  // This reason is for texts with nothing where the first bound should stand, such as "@" or ":5";
  // a bound that is there but unreadable is quoted instead.
  const std::string syntax = "not a range (forms: 10, 10:, ~:10, 10:20, @10:20)";
  const struct {
    const char* text;
    std::string problem;
  } cases[] = {
      {"@", syntax},
      {":", syntax},
      {":5", syntax},
      {"@:5", syntax},
      {"~", "range bound \"~\" is not a decimal number"},
      {"10:~", "range bound \"~\" is not a decimal number"},
      {"abc", "range bound \"abc\" is not a decimal number"},
      {"1e3", "range bound \"1e3\" is not a decimal number"},
      {"1,5", "range bound \"1,5\" is not a decimal number"},
      {"1.2.3:5", "range bound \"1.2.3\" is not a decimal number"},
      {" 10", "range bound \" 10\" is not a decimal number"},
      {"10 ", "range bound \"10 \" is not a decimal number"},
      {"@ 10", "range bound \" 10\" is not a decimal number"},
      {"@@10", "range bound \"@10\" is not a decimal number"},
      {"10::20", "range bound \":20\" is not a decimal number"},
      {"10:20:30", "range bound \"20:30\" is not a decimal number"},
      {"~10", "range bound \"~10\" is not a decimal number"},
      {"10:5", "range start is greater than its end"},
      {"-5", "range start is greater than its end"},  // 0:-5
      {"@20:-20", "range start is greater than its end"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(ParseRange(c.text, problem), std::nullopt) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

// A plain range alerts below its low or above its high, a range with "@" from its low to its high.
// A value equal to a bound is inside: 10 is quiet for "10:20" and alerts for "@10:20". NaN is
// never inside, so it alerts for "10" and not for "@10:20".
TEST(Alerts, OutsideOrInsideTheBoundsBothEndsIncluded) {
  const struct {
    const char* range;
    double value;
    bool alerts;
  } cases[] = {
      {"10", -0.001, true},  {"10", 0, false},     {"10", 10, false},      {"10", 10.001, true},
      {"10", kNaN, true},    {"10:", 9.99, true},  {"10:", 10, false},     {"10:", kInf, false},
      {"~:10", -kInf, false}, {"~:10", 10, false}, {"~:10", 10.01, true}, {"10:20", 9, true},
      {"10:20", 10, false},  {"10:20", 20, false}, {"10:20", 21, true},    {"@10:20", 9, false},
      {"@10:20", 10, true},  {"@10:20", 20, true}, {"@10:20", 21, false},  {"@10:20", kNaN, false},
      {"~:", -kInf, false},  {"~:", 1e300, false}, {"@~:", 0, true},       {"@10", -1, false},
      {"@10", 0, true},      {"-20:-10", -15, false}, {"-20:-10", -5, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Alerts(Parsed(c.range), c.value), c.alerts) << c.range << " " << c.value;
}

// The tags can only say "below this" or "above that". A range with "@" alerts between its bounds,
// so it gives no value at all, whereas "~:" gives an empty list because it has no finite bound to
// write.
TEST(PrtgLimits, OutsideRangesBecomeMinimumAndMaximumTags) {
  const auto tags = [](const char* text, LimitLevel level) {
    std::string shown;
    const auto limits = PrtgLimits(Parsed(text), level);
    // Keeps a missing list apart from an empty one, which is shown as "". The std::string is
    // spelled out because both returns of the lambda must have the same type.
    if (!limits) return std::string("not expressible");
    for (const auto& limit : *limits) shown += std::string(limit.tag) + "=" + std::to_string(limit.value) + " ";
    return shown;
  };
  // The low of 0 that "10" implies is written as a minimum of its own; infinite bounds get no tag,
  // as the next cases show.
  EXPECT_EQ(tags("10", LimitLevel::kWarning), "LimitMinWarning=0.000000 LimitMaxWarning=10.000000 ");
  EXPECT_EQ(tags("-5.5:20", LimitLevel::kError), "LimitMinError=-5.500000 LimitMaxError=20.000000 ");
  EXPECT_EQ(tags("10:", LimitLevel::kError), "LimitMinError=10.000000 ");
  EXPECT_EQ(tags("~:10", LimitLevel::kWarning), "LimitMaxWarning=10.000000 ");
  EXPECT_EQ(tags("~:", LimitLevel::kWarning), "");
  EXPECT_EQ(tags("@10:20", LimitLevel::kWarning), "not expressible");
  EXPECT_EQ(tags("@~:", LimitLevel::kError), "not expressible");
}

// Each finite bound gives one half of the phrase and an open end drops its half: "~:95" says only
// "above 95". An empty unit leaves no blank behind the number. The range "~:" can never alert and
// gives an empty text, its opposite "@~:" gives "at any value".
TEST(AlertWords, SayWhereTheRangeAlertsWithTheUnitAfterEachBound) {
  const struct {
    const char* range;
    const char* unit;
    const char* words;
  } cases[] = {
      {"10:90", "%", "below 10 % or above 90 %"},
      {"10", "", "below 0 or above 10"},
      {"~:95", "°C", "above 95 °C"},
      {"1:", "", "below 1"},
      {"-0.5:2.25", "bar", "below -0.5 bar or above 2.25 bar"},
      {"@10:20", "m", "from 10 m to 20 m"},
      {"@~:5", "", "at most 5"},
      {"@5:", "", "at least 5"},
      {"@~:", "", "at any value"},
      {"~:", "%", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(quelbar::AlertWords(Parsed(c.range), c.unit), c.words) << c.range;
}
