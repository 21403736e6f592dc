/*
 * Checks how one line of text, with its fields split at semicolons, becomes a value definition,
 * and how a list of such lines becomes definitions and problems. Parsed and Problem stand between
 * the tables and ParseValueLine: one expects success and returns the definition, the other expects
 * a refusal and returns the reason. The CollectValueLines tests then cover what depends on several
 * lines together: duplicate names, the limit of 50 and the controller family. Problem texts are
 * compared in full, so rewording one in the parser breaks a test here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plc/s7/s7_constants.h"
#include "run/value_line.h"

using quelbar::CollectValueLines;
using quelbar::ParseValueLine;
using quelbar::ValueLines;
using quelbar::ValueDefinition;
using quelbar::ValueType;
namespace q = quelbar;

namespace {

// A refused line is reported as a failure here, and the default definition that comes back lets
// the caller's comparisons go on without reading an empty optional.
ValueDefinition Parsed(const std::string& value) {
  std::string problem;
  const std::optional<ValueDefinition> definition = ParseValueLine(value, problem);
  EXPECT_TRUE(definition.has_value()) << value << ": " << problem;
  return definition.value_or(ValueDefinition{});
}

std::string Problem(const std::string& value) {
  std::string problem;
  EXPECT_EQ(ParseValueLine(value, problem), std::nullopt) << value;
  return problem;
}

// The dash stands for a missing range, so a table can state that in the same column as a range's
// text.
std::string Perfdata(const std::optional<q::Range>& range) { return range ? q::PerfdataText(*range) : "-"; }

}  // namespace

TEST(ParseValueLine, FieldsWithBlanksAroundThem) {
  const struct {
    std::string value;
    std::string address;
    ValueType type;
    std::string name;
    std::string unit;
    std::string warning;
    // Ranges are compared in the form PerfdataText writes, not as typed: the row with @0:5 expects
    // @5, while 0: stays 0:.
    std::string error;
  } cases[] = {
      {"DB1.DBW0;INT;Level", "DB1.DBW0", ValueType::kInt, "Level", "", "-", "-"},
      {" M0.0 ; ; Pump running ", "M0.0", ValueType::kBool, "Pump running", "", "-", "-"},
      {"E1.0;;Door", "E1.0", ValueType::kBool, "Door", "", "-", "-"},
      {"A4.1; bool; Horn", "A4.1", ValueType::kBool, "Horn", "", "-", "-"},
      {"MW2; int; Speed; rpm; 10:90; @0:5", "MW2", ValueType::kInt, "Speed", "rpm", "10:90", "@5"},
      {"\tDB3.DBD4\t;\tREAL\t;\tTemperature\t;\t\xc2\xb0" "C\t;\t~:80", "DB3.DBD4", ValueType::kReal,
       "Temperature", "\xc2\xb0" "C", "~:80", "-"},
      {"MD0; DINT; Total; ; 10", "MD0", ValueType::kDint, "Total", "", "10", "-"},
      {"MD0; UDINT; Total; ; ; 0:", "MD0", ValueType::kUdint, "Total", "", "-", "0:"},
      {"MW4; UINT; Parts; pcs; ;", "MW4", ValueType::kUint, "Parts", "pcs", "-", "-"},
      {"T1; ; Delay; ms", "T1", ValueType::kS5time, "Delay", "ms", "-", "-"},
      {"T2; S5TIME; Delay 2", "T2", ValueType::kS5time, "Delay 2", "", "-", "-"},
      {"C1;;Parts", "C1", ValueType::kCounter, "Parts", "", "-", "-"},
      {"Z1; COUNTER; Teile", "Z1", ValueType::kCounter, "Teile", "", "-", "-"},
      {"DB1.DBW2; S5TIME; Stored time", "DB1.DBW2", ValueType::kS5time, "Stored time", "", "-", "-"},
      {"V10.3;;Q1", "V10.3", ValueType::kBool, "Q1", "", "-", "-"},
      {"VW12; WORD; AI1", "VW12", ValueType::kWord, "AI1", "", "-", "-"},
      {"EB0; BYTE; Inputs", "EB0", ValueType::kByte, "Inputs", "", "-", "-"},
      {"QB0; USINT; Outputs", "QB0", ValueType::kUsint, "Outputs", "", "-", "-"},
      {"MB9; CHAR; Mode", "MB9", ValueType::kChar, "Mode", "", "-", "-"},
      {"DB9.DBB0; SINT; Offset", "DB9.DBB0", ValueType::kSint, "Offset", "", "-", "-"},
      {"ID4; DWORD; Status", "ID4", ValueType::kDword, "Status", "", "-", "-"},
      {"%MW10; WORD; x=y 'quoted' <tag>", "%MW10", ValueType::kWord, "x=y 'quoted' <tag>", "", "-", "-"},
  };
  for (const auto& c : cases) {
    const ValueDefinition definition = Parsed(c.value);
    // The address text loses its outer blanks but keeps its spelling: E1.0 is not turned into
    // I1.0, and %MW10 keeps the percent sign.
    EXPECT_EQ(definition.addressText, c.address) << c.value;
    // An empty type field is filled from the address where that settles it: M0.0 gives BOOL, T1
    // gives S5TIME and C1 gives COUNTER.
    EXPECT_EQ(definition.type, c.type) << c.value;
    EXPECT_EQ(definition.name, c.name) << c.value;
    EXPECT_EQ(definition.unit, c.unit) << c.value;
    EXPECT_EQ(Perfdata(definition.warning), c.warning) << c.value;
    EXPECT_EQ(Perfdata(definition.error), c.error) << c.value;
    // The definition's line is the input unchanged, outer blanks and tabs included, unlike the
    // trimmed fields above.
    EXPECT_EQ(definition.line, c.value);
  }
  const ValueDefinition definition = Parsed("DB7.DBX2.5;;Valve open");
  EXPECT_EQ(definition.address.area, q::kS7AreaDb);
  EXPECT_EQ(definition.address.dbNumber, 7);
  // The start counts bits for a bit address: byte 2, bit 5 is 2 * 8 + 5 = 21.
  EXPECT_EQ(definition.address.start, 21);
  EXPECT_EQ(definition.address.wordLength, q::kS7WordBit);
}

// Some rows have more than one fault and so fix the order of the checks: MW0 alone lacks both type
// and name but reports the type. A trailing semicolon opens one more field, so the row ending in
// "10; 20;" already has seven.
TEST(ParseValueLine, EveryKindOfBadLine) {
  // The prefix has 10 characters, so the padding gets 232 and the value 242. That length is
  // accepted and the 243 of the table's first row is refused, so the limit of 255 counts 13
  // characters that are not in this string.
  const std::string padding(242 - std::string("MW0; INT; ").size(), 'n');
  EXPECT_EQ(Parsed("MW0; INT; " + padding).name, padding);  // 13 + 242 = 255 characters
  const struct {
    std::string value;
    std::string problem;
  } cases[] = {
      {"MW0; INT; " + padding + "n", "line is longer than 255 characters"},
      {"", "address is missing"},
      {"   ", "address is missing"},
      {"; INT; Level", "address is missing"},
      {"XW0; INT; Level", "unknown address form"},
      {"MW 0; INT; Level", "unknown address form"},
      {"DB0.DBW0; INT; Level", "DB number must be 1 to 65535"},
      {"M0.8; BOOL; Level", "bit number must be 0 to 7"},
      {"MW0", "type is missing"},
      {"MW0; ; Level", "type is missing"},
      {"MW0; INTEGER; Level", "unknown type \"INTEGER\""},
      {"MW0; REAL; Level", "REAL needs a double word address"},
      {"MD0; BOOL; Level", "BOOL needs a bit address"},
      {"T1; INT; Delay", "a timer address takes S5TIME"},
      {"C1; WORD; Parts", "a counter address takes COUNTER"},
      {"M0.0; INT; Level", "INT needs a word address"},
      {"MW0; INT", "channel name is missing"},
      {"MW0; INT;  ", "channel name is missing"},
      {"MW0; INT; ; rpm", "channel name is missing"},
      {"MW0; INT; Level; rpm; 90:10", "warning range: range start is greater than its end"},
      {"MW0; INT; Level; rpm; 1,5", "warning range: range bound \"1,5\" is not a decimal number"},
      {"MW0; INT; Level; rpm; ; @", "error range: not a range (forms: 10, 10:, ~:10, 10:20, @10:20)"},
      {"MW0; INT; Level; rpm; 10; 20 30", "error range: range bound \"20 30\" is not a decimal number"},
      {"MW0; INT; Level; rpm; 10; 20;", "more than six fields"},
      {"MW0;INT;Level;rpm;10;20;30", "more than six fields"},
  };
  for (const auto& c : cases) EXPECT_EQ(Problem(c.value), c.problem) << c.value;
}

TEST(CollectValueLines, KeepsFileOrderAndReportsDuplicatesAndBadLines) {
  // The second argument holds names that are taken before the first line is read, so Pdu
  // Response-Time is refused although no earlier line uses it.
  const ValueLines lines = CollectValueLines(
      {"MW0; INT; Level", "MW2; INT; Pdu Response-Time", "XW0; INT; Bad", "MW4; WORD; Level", "MW6; WORD; level",
       "M0.0;;Running"},
      {"Pdu Response-Time", "Get Values"});
  std::vector<std::string> names;
  for (const ValueDefinition& definition : lines.definitions) names.push_back(definition.name);
  // Names are compared with their case, so level stands beside Level; of two lines with the same
  // spelling the later one loses.
  EXPECT_EQ(names, (std::vector<std::string>{"Level", "level", "Running"}));
  ASSERT_EQ(lines.problems.size(), 3u);
  EXPECT_EQ(lines.problems[0].line, "MW2; INT; Pdu Response-Time");
  EXPECT_EQ(lines.problems[0].problem, "channel name \"Pdu Response-Time\" is already used");
  EXPECT_EQ(lines.problems[1].line, "XW0; INT; Bad");
  EXPECT_EQ(lines.problems[1].problem, "unknown address form");
  EXPECT_EQ(lines.problems[2].line, "MW4; WORD; Level");
  EXPECT_EQ(lines.problems[2].problem, "channel name \"Level\" is already used");
}

TEST(CollectValueLines, UsesFiftyLinesAndReportsTheRest) {
  std::vector<std::string> values;
  values.push_back("MW0; INT; Bad; ; x");  // a bad line is no used line
  // 53 good lines follow the bad one. Values 0 to 49 fill the 50 places, and values 50, 51 and 52
  // join the bad line as the four problems.
  for (int i = 0; i < 53; ++i) values.push_back("MW" + std::to_string(2 * i) + "; INT; Value " + std::to_string(i));
  const ValueLines lines = CollectValueLines(values);
  ASSERT_EQ(lines.definitions.size(), 50u);
  EXPECT_EQ(lines.definitions.front().name, "Value 0");
  EXPECT_EQ(lines.definitions.back().name, "Value 49");
  ASSERT_EQ(lines.problems.size(), 4u);
  EXPECT_EQ(lines.problems[0].problem, "warning range: range bound \"x\" is not a decimal number");
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(lines.problems[i].line, "MW" + std::to_string(2 * (49 + i)) + "; INT; Value " + std::to_string(49 + i));
    EXPECT_EQ(lines.problems[i].problem, "more than 50 value lines");
  }
}

TEST(CollectValueLines, VMemoryOutsideALogoIsAProblemThatTakesNoNameAndNoPlace) {
  std::vector<std::string> values = {"V10.0;; Door", "MW0; INT; Door"};
  // These are 49 more lines, so with one Door line accepted the list is exactly 50 long. If the
  // refused Door line took a place, the last value would be reported too.
  for (int i = 1; i < 50; ++i) values.push_back("MW" + std::to_string(2 * i) + "; INT; Value " + std::to_string(i));
  const ValueLines s7 = CollectValueLines(values, {}, false);
  ASSERT_EQ(s7.definitions.size(), 50u);
  EXPECT_EQ(s7.definitions.front().line, "MW0; INT; Door");
  ASSERT_EQ(s7.problems.size(), 1u);
  EXPECT_EQ(s7.problems[0].problem, "V memory is only on a LOGO!");

  const ValueLines logo = CollectValueLines(values, {}, true);
  ASSERT_EQ(logo.definitions.size(), 50u);
  EXPECT_EQ(logo.definitions.front().line, "V10.0;; Door");
  ASSERT_EQ(logo.problems.size(), 1u);
  EXPECT_EQ(logo.problems[0].problem, "channel name \"Door\" is already used");
}

TEST(FamilyProblem, VMemoryOnlyOnALogo) {
  std::string problem;
  // value() throws if a text is no address, so a misspelt sample fails the test instead of being
  // judged.
  const auto address = [&](const char* text) { return q::ParseS7Address(text, problem).value(); };
  EXPECT_EQ(q::FamilyProblem(address("V10.0"), false), "V memory is only on a LOGO!");
  EXPECT_EQ(q::FamilyProblem(address("VW2"), true), "");
  // DB1.DBX10.0 has the same byte and bit numbers as V10.0 but passes without a LOGO!, so parsing
  // has to keep the two forms apart.
  EXPECT_EQ(q::FamilyProblem(address("DB1.DBX10.0"), false), "");
  EXPECT_EQ(q::FamilyProblem(address("MW2"), true), "");
}
