/*
 * Pins down how text from outside becomes trimmed strings, substrings and numbers. The two parsers
 * differ on bad input: ParseHexWord falls back to zero, while ParseWholeNumber returns an empty
 * optional, so a caller can tell "0" from nonsense. Tables of inputs name the failing text in each
 * message.
 */
#include <gtest/gtest.h>

#include "text/text.h"

using quelbar::CopyFrom;
using quelbar::ParseHexWord;
using quelbar::ParseWholeNumber;
using quelbar::Trim;

TEST(Trim, RemovesControlCharactersAndBlanksAtBothEndsOnly) {
  EXPECT_EQ(Trim(" \t\r\n a  b \x01\x1f "), "a  b");
  EXPECT_EQ(Trim("   "), "");
  // Bytes above 127 are characters, not blanks.
  EXPECT_EQ(Trim("\xe4 "), "\xe4");
}

TEST(CopyFrom, TakesAtMost99CharactersFromAOneBasedPosition) {
  EXPECT_EQ(CopyFrom("abcdef", 3), "cdef");
  EXPECT_EQ(CopyFrom("abc", 4), "");
  EXPECT_EQ(CopyFrom(std::string(120, 'x'), 1).size(), 99u);
  EXPECT_EQ(CopyFrom("abcdef", 2, 2), "bc");
}

// After a "$" the first four digits count, so "$12345" gives 0x1234, while five digits without it
// give 0. A bad digit counts as zero in its place: "0G10" gives 0x0010.
TEST(ParseHexWord, ReadsFourDigitsOrGivesZero) {
  const struct {
    const char* text;
    unsigned expected;
  } cases[] = {
      {"0200", 0x0200}, {"2000", 0x2000}, {"ffFF", 0xFFFF}, {"$1234", 0x1234}, {"$12345", 0x1234},
      {"020", 0},       {"", 0},          {"$12", 0},       {"12345", 0},      {"0G10", 0x0010},
      {"0.00", 0},      {"$", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexWord(c.text), c.expected) << c.text;
}

// Hex forms fill the 32 bits as a pattern, so "$FFFFFFFF" is -1, whereas decimal 2147483648 is out
// of range.
TEST(ParseWholeNumber, AcceptsTheRackAndSlotForms) {
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"0", 0},
      {" 0", 0},
      {"+0", 0},
      {"  -3", -3},
      {"$1", 1},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"$FFFFFFFF", -1},
      {"$0000000000000007", 7},  // leading zeros are not significant
      {"-$1", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$80000000", INT32_MIN},
      {"007", 7},
  };
  for (const auto& c : cases) {
    const auto value = ParseWholeNumber(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

// Blanks are accepted in front only, and a tab is not one of them.
TEST(ParseWholeNumber, RejectsEverythingElse) {
  for (const char* text : {"", " ", "0 ", "0.0", "2147483648", "-2147483649", "$100000000", "$", "0x", "+",
                           "-", "1a", "\t1", "$G", "+-1", "1e3", "0x-1", "00x1", "99999999999999999999"}) {
    EXPECT_FALSE(ParseWholeNumber(text).has_value()) << '"' << text << '"';
  }
}
