/*
 * Decodes one controller value in two steps: the type's bytes are gathered into an unsigned 32-bit
 * number, then the type decides how those bits are read. Only the two BCD types can fail after the
 * size check; they leave the switch by `break` and share the error text at the end.
 */
#include "plc/s7/value_decoding.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace quelbar {

namespace {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559, "REAL is read into a binary32 float");

std::uint32_t BigEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Three BCD digits from bits 0-11; nothing when one of them is above 9.
std::optional<std::int64_t> ThreeBcdDigits(std::uint32_t word) {
  std::int64_t value = 0;
  // Takes the highest digit first: 0x127 gives 1, then 12, then 127, while 0x12A is refused at its
  // last digit.
  for (int shift = 8; shift >= 0; shift -= 4) {
    const std::uint32_t digit = (word >> shift) & 0xF;
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

PlcValue Integer(std::int64_t value) {
  PlcValue result;
  result.integer = value;
  return result;
}

}  // namespace

std::optional<PlcValue> DecodeValueBytes(ValueType type, const std::uint8_t* bytes, std::size_t size,
                                         std::string& problem) {
  problem.clear();
  const std::size_t needed = ValueTypeBytes(type);
  if (size < needed) {
    problem = std::string(ValueTypeName(type)) + " needs " + std::to_string(needed) + (needed == 1 ? " byte, got " : " bytes, got ") +
              std::to_string(size);
    return std::nullopt;
  }
  const std::uint32_t raw = BigEndian(bytes, needed);

  switch (type) {
    case ValueType::kBool:
      return Integer(raw != 0 ? 1 : 0);
    case ValueType::kSint:
      // The narrowing cast brings back the sign: 0xFF becomes -1. The wider signed types below
      // work the same way.
      return Integer(static_cast<std::int8_t>(raw));
    case ValueType::kInt:
      return Integer(static_cast<std::int16_t>(raw));
    case ValueType::kDint:
      return Integer(static_cast<std::int32_t>(raw));
    case ValueType::kReal: {
      PlcValue result;
      result.isFloat = true;
      // BigEndian has already put the bits in host order, so copying them unchanged yields the
      // float.
      std::memcpy(&result.real, &raw, sizeof result.real);
      return result;
    }
    case ValueType::kS5time: {
      static constexpr std::int64_t kBaseMilliseconds[] = {10, 100, 1000, 10000};
      const std::optional<std::int64_t> digits = ThreeBcdDigits(raw);
      if (!digits) break;
      // 0x2127 has digits 127 and base index 2, so it gives 127 * 1000 = 127000 ms. The mask drops
      // bits 14-15 and keeps the index inside the four bases.
      return Integer(*digits * kBaseMilliseconds[(raw >> 12) & 0x3]);
    }
    case ValueType::kCounter: {
      const std::optional<std::int64_t> digits = ThreeBcdDigits(raw);
      if (!digits) break;
      return Integer(*digits);
    }
    default:  // the unsigned types and CHAR
      return Integer(raw);
  }
  // Both BCD types take two bytes, so four hex digits and the terminator fit.
  char word[8];
  std::snprintf(word, sizeof word, "%04X", static_cast<unsigned>(raw));
  problem = std::string(ValueTypeName(type)) + " word " + word + " is not BCD";
  return std::nullopt;
}

}  // namespace quelbar
