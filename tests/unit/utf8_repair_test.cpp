#include "report/utf8_repair.h"

#include <gtest/gtest.h>

namespace {

// The bytes that start no character are the ones the Xml form writes as
// character references (EscapeXmlTest): here each becomes its Latin-1
// character in UTF-8.
TEST(RepairUtf8, EachByteThatStartsNoCharacterBecomesItsLatin1Character) {
  const struct {
    std::string text;
    std::string repaired;
  } cases[] = {
      {"", ""},
      {std::string("ascii\0\x7F", 7), std::string("ascii\0\x7F", 7)},
      {"Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"F\xFCllstand \xB0" "C", "F\xC3\xBCllstand \xC2\xB0" "C"},            // Windows-1252 umlaut and degree
      {"\x80\x9F", "\xC2\x80\xC2\x9F"},                                      // Latin-1, not the code page
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                      // overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                          // surrogate
      {"\xEF\xBF\xBE", "\xC3\xAF\xC2\xBF\xC2\xBE"},                          // U+FFFE
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},              // above U+10FFFF
      {"end \xE2\x82", "end \xC3\xA2\xC2\x82"},                              // cut short
      {"\xE4\xC3\xA4", "\xC3\xA4\xC3\xA4"},                                  // both kinds side by side
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quelbar::RepairUtf8(c.text), c.repaired) << c.text;
    EXPECT_EQ(quelbar::RepairUtf8(c.repaired), c.repaired) << "repaired twice: " << c.text;
  }
}

TEST(Utf8CharacterLength, CountsOneWellFormedCharacter) {
  const struct {
    std::string text;
    std::size_t length;
  } cases[] = {
      {"", 0},      {"a", 1},           {"\xC3\xA4x", 2},   {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
      {"\xE4", 0},  {"\xC3", 0},        {"\x80", 0},        {"\xEF\xBF\xBD", 3}, {"\xEF\xBF\xBF", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(quelbar::Utf8CharacterLength(c.text), c.length) << c.text;
}

}  // namespace
