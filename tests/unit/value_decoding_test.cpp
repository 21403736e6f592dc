/*
 * Checks how raw controller bytes become a PlcValue, one table for each kind of result. Integer
 * types, times and counters must arrive in the integer member with isFloat unset, REAL in the real
 * member with it set. Input that is too short or not BCD must give no value and a message in the
 * problem string, which a successful decode leaves empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plc/s7/value_decoding.h"

using quelbar::DecodeValueBytes;
using quelbar::PlcValue;
using quelbar::ValueType;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Passes the vector's own size as the length, so a table row sets how much data the decoder is
// told it has.
std::optional<PlcValue> Decode(ValueType type, const Bytes& bytes, std::string& problem) {
  return DecodeValueBytes(type, bytes.data(), bytes.size(), problem);
}

// Copying the bytes gives the float's bit pattern without the undefined behaviour of reading it
// through an integer pointer.
std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// For S5TIME, bits 12-13 choose the time base and the low three digits are BCD, with the result in
// milliseconds. 0x2123 has base 2, one second, and digits 123, which gives 123000. The signed and
// unsigned types share byte patterns here, so 0x80 must be 128 as USINT but -128 as SINT.
TEST(DecodeValueBytes, IntegersFromBigEndianBytes) {
  const struct {
    ValueType type;
    Bytes bytes;
    std::int64_t value;
  } cases[] = {
      {ValueType::kBool, {0x00}, 0},
      {ValueType::kBool, {0x01}, 1},
      {ValueType::kBool, {0x80}, 1},
      {ValueType::kByte, {0xFF}, 255},
      {ValueType::kUsint, {0x80}, 128},
      {ValueType::kChar, {'A'}, 65},
      {ValueType::kChar, {0xE4}, 228},
      {ValueType::kSint, {0x80}, -128},
      {ValueType::kSint, {0x7F}, 127},
      {ValueType::kSint, {0xFF}, -1},
      {ValueType::kWord, {0xFF, 0xFE}, 65534},
      {ValueType::kUint, {0x12, 0x34}, 0x1234},
      {ValueType::kInt, {0x80, 0x00}, -32768},
      {ValueType::kInt, {0xFF, 0xFF}, -1},
      {ValueType::kInt, {0x7F, 0xFF}, 32767},
      {ValueType::kInt, {0x00, 0x05, 0xFF}, 5},  // bytes beyond the type are not read
      {ValueType::kDword, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295},
      {ValueType::kUdint, {0x12, 0x34, 0x56, 0x78}, 0x12345678},
      {ValueType::kDint, {0x80, 0x00, 0x00, 0x00}, -2147483648LL},
      {ValueType::kDint, {0xFF, 0xFF, 0xFF, 0xFE}, -2},
      {ValueType::kDint, {0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
      {ValueType::kS5time, {0x00, 0x00}, 0},
      {ValueType::kS5time, {0x01, 0x23}, 1230},        // 123 x 10 ms
      {ValueType::kS5time, {0x11, 0x23}, 12300},       // 123 x 100 ms
      {ValueType::kS5time, {0x21, 0x23}, 123000},      // 123 x 1 s
      {ValueType::kS5time, {0x39, 0x99}, 9990000},     // 999 x 10 s, the largest
      {ValueType::kS5time, {0xC1, 0x23}, 1230},        // bits 14-15 carry nothing
      {ValueType::kCounter, {0x00, 0x42}, 42},
      {ValueType::kCounter, {0x09, 0x99}, 999},
      {ValueType::kCounter, {0xF0, 0x42}, 42},         // bits 12-15 carry nothing
  };
  for (const auto& c : cases) {
    // Starting with text in it shows that a successful decode clears the string and does not
    // merely leave it alone.
    std::string problem = "left over";
    const std::optional<PlcValue> value = Decode(c.type, c.bytes, problem);
    // This has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(value.has_value()) << c.value << ": " << problem;
    EXPECT_FALSE(value->isFloat) << c.value;
    EXPECT_EQ(value->integer, c.value);
    EXPECT_EQ(problem, "");
  }
}

TEST(DecodeValueBytes, RealsKeepEveryBinary32Pattern) {
  const struct {
    Bytes bytes;
    float value;
  } cases[] = {
      {{0x42, 0xF6, 0xA4, 0x5A}, 123.321f},
      {{0xC0, 0x00, 0x00, 0x00}, -2.0f},
      {{0x00, 0x00, 0x00, 0x00}, 0.0f},
      {{0x80, 0x00, 0x00, 0x00}, -0.0f},
      {{0x7F, 0x80, 0x00, 0x00}, std::numeric_limits<float>::infinity()},
      {{0xFF, 0x80, 0x00, 0x00}, -std::numeric_limits<float>::infinity()},
      {{0x00, 0x00, 0x00, 0x01}, std::numeric_limits<float>::denorm_min()},
      {{0x80, 0x7F, 0xFF, 0xFF}, -(std::numeric_limits<float>::min() - std::numeric_limits<float>::denorm_min())},
      {{0x7F, 0x7F, 0xFF, 0xFF}, std::numeric_limits<float>::max()},
  };
  for (const auto& c : cases) {
    std::string problem;
    const std::optional<PlcValue> value = Decode(ValueType::kReal, c.bytes, problem);
    ASSERT_TRUE(value.has_value()) << c.value;
    EXPECT_TRUE(value->isFloat);
    // Comparing bits tells 0.0f from -0.0f, which are equal as floats.
    EXPECT_EQ(BitsOf(value->real), BitsOf(c.value)) << c.value;
  }
  // NaN is checked apart because it compares unequal even to itself, and only its being NaN is
  // required. The second pattern differs from negative infinity in its last bit alone.
  for (const Bytes& nan : {Bytes{0x7F, 0xC0, 0x00, 0x00}, Bytes{0xFF, 0x80, 0x00, 0x01}}) {
    std::string problem;
    const std::optional<PlcValue> value = Decode(ValueType::kReal, nan, problem);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(std::isnan(value->real));
  }
}

// A digit above 9 is refused in any of the three BCD places: 000A, 20F0 and 3A00 have it in the
// ones, tens and hundreds. The BOOL row passes a length of zero, and data() of an empty vector may
// be null, so the length has to be checked before any byte is read.
TEST(DecodeValueBytes, NonBcdDigitsAndShortDataAreFailuresNotNumbers) {
  const struct {
    ValueType type;
    Bytes bytes;
    const char* problem;
  } cases[] = {
      {ValueType::kS5time, {0x00, 0x0A}, "S5TIME word 000A is not BCD"},
      {ValueType::kS5time, {0x20, 0xF0}, "S5TIME word 20F0 is not BCD"},
      {ValueType::kS5time, {0x3A, 0x00}, "S5TIME word 3A00 is not BCD"},
      {ValueType::kCounter, {0x00, 0x4A}, "COUNTER word 004A is not BCD"},
      {ValueType::kCounter, {0x0F, 0xFF}, "COUNTER word 0FFF is not BCD"},
      {ValueType::kReal, {0x42, 0xF6}, "REAL needs 4 bytes, got 2"},
      {ValueType::kInt, {0x01}, "INT needs 2 bytes, got 1"},
      {ValueType::kBool, {}, "BOOL needs 1 byte, got 0"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(Decode(c.type, c.bytes, problem).has_value(), false) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
}
