/*
 * Tests how an S7 address is read and which value type may be used on it. ParseS7Address turns a
 * text into an S7Address or a reason, ParseValueType does the same for type names without a
 * reason, and TypeForAddress brings both together: it takes a parsed address and a type name and
 * gives the type to use. The tests are tables run in a loop, with the row's text printed when a
 * check fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "plc/s7/s7_address.h"
#include "plc/s7/s7_constants.h"
#include "plc/value_type.h"

using quelbar::ParseS7Address;
using quelbar::S7Address;
using quelbar::TypeForAddress;
using quelbar::ValueType;
namespace q = quelbar;

namespace {

// Gives the later checks an address to work on. If the text is refused, the test fails with the
// parser's reason and a default address is returned, so the remaining rows still run.
S7Address Parsed(const std::string& text) {
  std::string problem;
  const std::optional<S7Address> address = ParseS7Address(text, problem);
  EXPECT_TRUE(address.has_value()) << text << ": " << problem;
  return address.value_or(S7Address{});
}

}  // namespace

TEST(ParseS7Address, EveryFormInBothMnemonicsAndAnyCase) {
  const int db = q::kS7AreaDb, in = q::kS7AreaInputs, out = q::kS7AreaOutputs, flags = q::kS7AreaFlags;
  const int bit = q::kS7WordBit, byte = q::kS7WordByte, word = q::kS7WordWord, dword = q::kS7WordDWord;
  const struct {
    const char* text;
    int area;
    // Stays 0 outside data blocks. V addresses are read as data block 1.
    int dbNumber;
    // Counts in the unit of the address: bits for a bit address, bytes for bytes, words and double
    // words, and the element's own number for timers and counters. So M10.1 starts at 10 x 8 + 1 =
    // 81, but MW6 at 6 and T5 at 5.
    int start;
    int wordLength;
    // The bytes that the value takes once read: a single bit still takes a whole byte, a timer or
    // counter two.
    int bytes;
    // Tells V addresses from a written-out DB1 address, which has the same area and block number:
    // VB10 and DB1.DBB10 differ only here.
    bool logo;
  } cases[] = {
      {"DB1.DBX0.0", db, 1, 0, bit, 1, false},
      {"db10.dbx3.7", db, 10, 31, bit, 1, false},
      {"Db2.dBw4", db, 2, 4, word, 2, false},
      {"DB2.DBD8", db, 2, 8, dword, 4, false},
      {"DB65535.DBB65535", db, 65535, 65535, byte, 1, false},
      {"DB1.DBX65535.7", db, 1, 65535 * 8 + 7, bit, 1, false},
      {"%DB1.DBX2.1", db, 1, 17, bit, 1, false},
      {"DB007.DBW010", db, 7, 10, word, 2, false},
      {"I1.2", in, 0, 10, bit, 1, false},
      {"E1.2", in, 0, 10, bit, 1, false},
      {"IB3", in, 0, 3, byte, 1, false},
      {"eb3", in, 0, 3, byte, 1, false},
      {"IW4", in, 0, 4, word, 2, false},
      {"EW4", in, 0, 4, word, 2, false},
      {"ID8", in, 0, 8, dword, 4, false},
      {"ED8", in, 0, 8, dword, 4, false},
      {"Q0.7", out, 0, 7, bit, 1, false},
      {"A0.7", out, 0, 7, bit, 1, false},
      {"QB1", out, 0, 1, byte, 1, false},
      {"AB1", out, 0, 1, byte, 1, false},
      {"qw2", out, 0, 2, word, 2, false},
      {"AW2", out, 0, 2, word, 2, false},
      {"QD4", out, 0, 4, dword, 4, false},
      {"ad4", out, 0, 4, dword, 4, false},
      {"M10.1", flags, 0, 81, bit, 1, false},
      {"MB5", flags, 0, 5, byte, 1, false},
      {"mw6", flags, 0, 6, word, 2, false},
      {"MD8", flags, 0, 8, dword, 4, false},
      {"%MW10", flags, 0, 10, word, 2, false},
      {"T5", q::kS7AreaTimers, 0, 5, q::kS7WordTimer, 2, false},
      {"t0", q::kS7AreaTimers, 0, 0, q::kS7WordTimer, 2, false},
      {"C3", q::kS7AreaCounters, 0, 3, q::kS7WordCounter, 2, false},
      {"Z3", q::kS7AreaCounters, 0, 3, q::kS7WordCounter, 2, false},
      {"z65535", q::kS7AreaCounters, 0, 65535, q::kS7WordCounter, 2, false},
      {"V10.3", db, 1, 83, bit, 1, true},
      {"VB10", db, 1, 10, byte, 1, true},
      {"V10", db, 1, 10, byte, 1, true},
      {"vw12", db, 1, 12, word, 2, true},
      {"VD16", db, 1, 16, dword, 4, true},
  };
  for (const auto& c : cases) {
    const S7Address address = Parsed(c.text);
    EXPECT_EQ(address.area, c.area) << c.text;
    EXPECT_EQ(address.dbNumber, c.dbNumber) << c.text;
    EXPECT_EQ(address.start, c.start) << c.text;
    EXPECT_EQ(address.wordLength, c.wordLength) << c.text;
    EXPECT_EQ(address.amount, 1) << c.text;
    EXPECT_EQ(address.bytes, c.bytes) << c.text;
    EXPECT_EQ(address.logoMemory, c.logo) << c.text;
  }
}

// A text of the wrong shape gets one common reason, a well-formed one with a number out of bounds
// gets the reason for that number. The bounds also hold for digits too long for an integer, such
// as DB99999999999999999999, which must neither wrap round nor pass as an unknown form. Blanks are
// not trimmed, and "%%" is refused.
TEST(ParseS7Address, RejectsOtherFormsAndNumbersOutOfBounds) {
  const std::string unknown = "unknown address form";
  const struct {
    // A std::string and not a plain pointer, because one row holds a zero character after "MW1".
    // As a C string it would end there and be a valid address.
    std::string text;
    std::string problem;
  } cases[] = {
      {"", unknown},
      {"%", unknown},
      {"%%MW1", unknown},
      {"DB1", unknown},
      {"DB1.", unknown},
      {"DB1.DBX0", unknown},
      {"DB1.DBX0.", unknown},
      {"DB1.DBB0.1", unknown},
      {"DB1.DBW", unknown},
      {"DB1.X0.0", unknown},
      {"DB1.DBW0 ", unknown},
      {" DB1.DBW0", unknown},
      {"DB 1.DBW0", unknown},
      {"DBX0.0", unknown},
      {"DB1.DBR0", unknown},
      {"M10", unknown},
      {"MX1.0", unknown},
      {"MB1.0", unknown},
      {"M-1.0", unknown},
      {"I1.2.3", unknown},
      {"I1,2", unknown},
      {"T", unknown},
      {"T1.0", unknown},
      {"TW1", unknown},
      {"PIW256", unknown},
      {"PEW256", unknown},
      {"VX1.0", unknown},
      {"X1.0", unknown},
      {std::string("MW1\0", 4), unknown},
      {"DB0.DBW0", "DB number must be 1 to 65535"},
      {"DB65536.DBW0", "DB number must be 1 to 65535"},
      {"DB99999999999999999999.DBW0", "DB number must be 1 to 65535"},
      {"DB1.DBX0.8", "bit number must be 0 to 7"},
      {"M0.99999999999999999999", "bit number must be 0 to 7"},
      {"DB1.DBB65536", "byte offset must be at most 65535"},
      {"MW99999999999999999999", "byte offset must be at most 65535"},
      {"V65536.0", "byte offset must be at most 65535"},
      {"T65536", "timer or counter number must be at most 65535"},
      {"Z70000", "timer or counter number must be at most 65535"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(ParseS7Address(c.text, problem), std::nullopt) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

// Names are read in any case and written back in capitals, so "S5Time" comes out as "S5TIME".
TEST(ValueType, NamesInAnyCaseAndTheirBytes) {
  const struct {
    const char* name;
    ValueType type;
    std::size_t bytes;
  } cases[] = {
      {"BOOL", ValueType::kBool, 1},    {"byte", ValueType::kByte, 1},      {"Char", ValueType::kChar, 1},
      {"SINT", ValueType::kSint, 1},    {"USINT", ValueType::kUsint, 1},    {"WORD", ValueType::kWord, 2},
      {"INT", ValueType::kInt, 2},      {"uint", ValueType::kUint, 2},      {"DWORD", ValueType::kDword, 4},
      {"DINT", ValueType::kDint, 4},    {"UDINT", ValueType::kUdint, 4},    {"real", ValueType::kReal, 4},
      {"S5Time", ValueType::kS5time, 2}, {"COUNTER", ValueType::kCounter, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(q::ParseValueType(c.name), c.type) << c.name;
    EXPECT_EQ(q::ValueTypeBytes(c.type), c.bytes) << c.name;
    std::string upper = c.name;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can have.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(q::ValueTypeName(c.type), upper);
  }
  // A name must match as a whole: a blank at the end, a longer word such as "INTEGER" or a mere
  // beginning such as "S5" gives no type.
  for (const char* name : {"", "LREAL", "STRING", "BOOL ", "INTEGER", "S5"}) {
    EXPECT_EQ(q::ParseValueType(name), std::nullopt) << name;
  }
}

// The width of the address decides. A bit, timer or counter address implies its type, so an empty
// name is enough; bytes, words and double words suit several types, and there an empty name is
// reported as missing. S5TIME and COUNTER are also accepted on plain words, but a timer takes
// nothing except S5TIME, not even the equally wide WORD. An unknown name is reported before the
// address is considered: T1 with "LREAL" gives the unknown type, not the timer's rule.
TEST(TypeForAddress, TheTypeMustFitTheAddressWidth) {
  const struct {
    const char* address;
    const char* type;
    std::optional<ValueType> expected;
    std::string problem;
  } cases[] = {
      {"DB1.DBX0.0", "", ValueType::kBool, ""},
      {"M0.0", "bool", ValueType::kBool, ""},
      {"V1.0", "", ValueType::kBool, ""},
      {"DB1.DBX0.0", "INT", std::nullopt, "INT needs a word address"},
      {"E0.0", "BYTE", std::nullopt, "BYTE needs a byte address"},
      {"I0.0", "REAL", std::nullopt, "REAL needs a double word address"},
      {"MB0", "BYTE", ValueType::kByte, ""},
      {"MB0", "CHAR", ValueType::kChar, ""},
      {"MB0", "SINT", ValueType::kSint, ""},
      {"VB0", "USINT", ValueType::kUsint, ""},
      {"MB0", "BOOL", std::nullopt, "BOOL needs a bit address"},
      {"MB0", "WORD", std::nullopt, "WORD needs a word address"},
      {"MB0", "", std::nullopt, "type is missing"},
      {"MW0", "WORD", ValueType::kWord, ""},
      {"MW0", "INT", ValueType::kInt, ""},
      {"DB1.DBW0", "UINT", ValueType::kUint, ""},
      {"MW0", "S5TIME", ValueType::kS5time, ""},
      {"DB1.DBW0", "COUNTER", ValueType::kCounter, ""},
      {"MW0", "REAL", std::nullopt, "REAL needs a double word address"},
      {"MW0", "CHAR", std::nullopt, "CHAR needs a byte address"},
      {"MW0", "", std::nullopt, "type is missing"},
      {"MD0", "DWORD", ValueType::kDword, ""},
      {"MD0", "DINT", ValueType::kDint, ""},
      {"MD0", "UDINT", ValueType::kUdint, ""},
      {"DB1.DBD0", "REAL", ValueType::kReal, ""},
      {"MD0", "INT", std::nullopt, "INT needs a word address"},
      {"MD0", "S5TIME", std::nullopt, "S5TIME needs a word address"},
      {"MB0", "COUNTER", std::nullopt, "COUNTER needs a word address"},
      {"T1", "", ValueType::kS5time, ""},
      {"T1", "s5time", ValueType::kS5time, ""},
      {"T1", "WORD", std::nullopt, "a timer address takes S5TIME"},
      {"T1", "COUNTER", std::nullopt, "a timer address takes S5TIME"},
      {"C1", "", ValueType::kCounter, ""},
      {"Z1", "COUNTER", ValueType::kCounter, ""},
      {"C1", "INT", std::nullopt, "a counter address takes COUNTER"},
      {"MW0", "FLOAT", std::nullopt, "unknown type \"FLOAT\""},
      {"T1", "LREAL", std::nullopt, "unknown type \"LREAL\""},
      {"M0.0", "STRING", std::nullopt, "unknown type \"STRING\""},
  };
  for (const auto& c : cases) {
    // Starts with old text so that the rows with an empty problem show that a success clears it.
    std::string problem = "left over";
    EXPECT_EQ(TypeForAddress(Parsed(c.address), c.type, problem), c.expected) << c.address << " " << c.type;
    EXPECT_EQ(problem, c.problem) << c.address << " " << c.type;
  }
}
