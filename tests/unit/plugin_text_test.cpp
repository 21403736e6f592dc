#include "report/plugin_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PerfdataLabel, KeepsEveryNameInsideWhatAllReadersTakeAlike) {
  const struct {
    std::string name;
    std::string label;
  } cases[] = {
      {"Pdu Response-Time", "'Pdu Response-Time'"},
      {"Tank 'A'", "'Tank \xE2\x80\x99" "A\xE2\x80\x99'"},     // no quote inside the quotes
      {"''", "'\xE2\x80\x99\xE2\x80\x99'"},
      {"a=b==c", "'a_b__c'"},                                  // "=" would end the label
      {"Motor::Speed", "'Motor:_Speed'"},                      // "::" would prefix the later labels
      {"x:::y", "'x:_:y'"},
      {"Temp: Zone 1", "'Temp: Zone 1'"},                      // one ":" is plain text
      {"in | out", "'in | out'"},                              // after the first "|": plain text
      {"say \"hi\"", "'say \"hi\"'"},
      {"F\xC3\xBCllstand", "'F\xC3\xBCllstand'"},               // UTF-8 stays
      {"F\xFCllstand \xB0" "C", "'F\xC3\xBCllstand \xC2\xB0" "C'"},  // Windows-1252 becomes UTF-8
      {"line\r\nbreak", "'line  break'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quelbar::PerfdataLabel(c.name), c.label) << c.name;
}

TEST(PluginLine, OneLineOfUtf8WithoutABar) {
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"plain text", "plain text"},
      {"a | b", "a   b"},
      {"first\r\nsecond\nthird", "first  second third"},
      {"Tank 'A' = 5", "Tank 'A' = 5"},
      {"zu hei\xDF", "zu hei\xC3\x9F"},
      {"zu hei\xC3\x9F", "zu hei\xC3\x9F"},
  };
  for (const auto& c : cases) EXPECT_EQ(quelbar::PluginLine(c.text), c.line) << c.text;
}

}  // namespace
