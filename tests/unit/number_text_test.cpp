/*
 * Tests the conversion between floating-point numbers and plain decimal text in both directions.
 * FloatText and DoubleText must give digits that read back to the same value, without an exponent,
 * and no text for NaN or infinity; ParseDecimal must accept only such plain decimals. The round
 * trips use strtof for floats and ParseDecimal for the extremes of double. The last test repeats
 * the basics under a locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "text/number_text.h"
#include "unit/test_support.h"

using quelbar::DoubleText;
using quelbar::FloatText;
using quelbar::ParseDecimal;

namespace {

// Copies the bits instead of converting the number, which gives access to every pattern, including
// NaNs with a chosen sign and payload.
float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Comparing bits is stricter than comparing values: -0.0f equals 0.0f, but their bits differ.
std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Leaves out "e" and "+", so an exponent cannot slip through a round trip that strtof would
// accept.
bool OnlyDecimalCharacters(const std::string& text) {
  return text.find_first_not_of("-0123456789.") == std::string::npos;
}

}  // namespace

TEST(FloatText, WritesTheShortestDecimalWithoutExponent) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {FromBits(0x42F6A45A), "123.321"},
      {0.1f, "0.1"},
      {5.0f, "5"},
      {-2.5f, "-2.5"},
      {-0.0f, "-0"},
      {1.0f / 3.0f, "0.33333334"},
      {16777216.0f, "16777216"},
      {1e10f, "10000000000"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},  // as long as any other: exact
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatText(c.value), std::optional<std::string>(c.text)) << c.text;
}

TEST(FloatText, EveryFloatReadsBackToItsOwnBits) {
  // A spread of bit patterns over all exponents and both signs.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
    // The counter has 64 bits because a 32-bit one would wrap and never exceed the limit. The step
    // of 65521 gives about 128 samples for each exponent, which spans 8388608 patterns.
    const float value = FromBits(static_cast<std::uint32_t>(bits));
    const std::optional<std::string> text = FloatText(value);
    // The spread also meets the patterns of NaN and infinity, which have no text to read back.
    if (!std::isfinite(value)) {
      EXPECT_FALSE(text.has_value());
      continue;
    }
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(OnlyDecimalCharacters(*text)) << *text;
    EXPECT_EQ(BitsOf(std::strtof(text->c_str(), nullptr)), bits) << *text;
  }
}

TEST(FloatText, NaNAndInfinitiesHaveNoText) {
  EXPECT_EQ(FloatText(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(FloatText(FromBits(0xFFC00001)), std::nullopt);  // a negative NaN with a payload
  EXPECT_EQ(FloatText(std::numeric_limits<float>::infinity()), std::nullopt);
  EXPECT_EQ(FloatText(-std::numeric_limits<float>::infinity()), std::nullopt);
  EXPECT_EQ(DoubleText(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(DoubleText(-std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(DoubleText, KeepsADoublesDigitsAndItsExtremes) {
  EXPECT_EQ(DoubleText(0.1), "0.1");
  EXPECT_EQ(DoubleText(-1234.5), "-1234.5");
  EXPECT_EQ(DoubleText(1e21), "1000000000000000000000");
  // The smallest double is about 4.9e-324, so its single significant digit stands at the 324th
  // decimal place.
  const std::optional<std::string> smallest = DoubleText(-std::numeric_limits<double>::denorm_min());
  ASSERT_TRUE(smallest.has_value());
  EXPECT_EQ(smallest->size(), 327u);  // "-0." and 324 digits
  EXPECT_EQ(ParseDecimal(*smallest), -std::numeric_limits<double>::denorm_min());
  const std::optional<std::string> largest = DoubleText(std::numeric_limits<double>::max());
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(ParseDecimal(*largest), std::numeric_limits<double>::max());
}

TEST(ParseDecimal, AcceptsPlainDecimalsOnly) {
  const struct {
    const char* text;
    double value;
  } good[] = {
      {"7", 7}, {"007", 7}, {"-0.5", -0.5}, {"+2", 2}, {".5", 0.5}, {"5.", 5}, {"-.25", -0.25}, {"123.321", 123.321},
  };
  for (const auto& c : good) EXPECT_EQ(ParseDecimal(c.text), std::optional<double>(c.value)) << c.text;
  // -0.0 == 0.0 holds, so comparing the value would not notice a lost sign; signbit does.
  const std::optional<double> negativeZero = ParseDecimal("-0");
  ASSERT_TRUE(negativeZero.has_value());
  EXPECT_TRUE(std::signbit(*negativeZero));

  // Well formed but out of range: 400 nines exceed the largest double, about 1.8e308, and the
  // other is 1e-401, below the smallest. Both are refused instead of becoming infinity or 0.
  const std::string huge(400, '9');
  const std::string tiny = "0." + std::string(400, '0') + "1";
  // The entry with a NUL needs its explicit length of 2; built from the bare literal it would end
  // at the NUL and be a valid "1".
  const std::string bad[] = {"",    "-",   "+",   ".",   "-.",  "1.2.3", "1e3", "1E3",  "1,5",  " 1",   "1 ",
                             "0x10", "inf", "nan", "--1", "+-1", "1-",    "~",   "1.5f", std::string("1\0", 2), huge, tiny};
  for (const std::string& text : bad) EXPECT_EQ(ParseDecimal(text), std::nullopt) << text;
}

// A German C locale writes and reads a decimal comma through printf and
// strtod; these functions must not.
using testing_support::GermanLocale;

TEST_F(GermanLocale, NumbersKeepTheDecimalPoint) {
  char written[16];
  std::snprintf(written, sizeof written, "%.1f", 1.5);
  // Under a locale with a decimal point the checks below would pass without proving anything, so
  // the test stops here if the comma is missing.
  ASSERT_STREQ(written, "1,5");  // the locale is in force

  EXPECT_EQ(FloatText(1.5f), "1.5");
  EXPECT_EQ(FloatText(-1234.5f), "-1234.5");
  EXPECT_EQ(DoubleText(0.25), "0.25");
  EXPECT_EQ(ParseDecimal("1.5"), 1.5);
  EXPECT_EQ(ParseDecimal("1,5"), std::nullopt);
}
