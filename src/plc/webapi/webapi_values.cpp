// Process values as PlcProgram.Read writes them in its simple mode.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "plc/webapi/webapi_json.h"
#include "plc/webapi/webapi_protocol.h"

namespace quelbar::webapi {

namespace {

struct Bounds {
  std::int64_t low;
  std::int64_t high;
};

// Both ends are inclusive. BOOL, REAL, S5TIME and CHAR return from DecodeReadValue before the
// bounds are asked for, so they need no case here.
Bounds IntegerBounds(ValueType type) {
  switch (type) {
    case ValueType::kByte:
    case ValueType::kUsint:
      return {0, 255};
    case ValueType::kSint:
      return {-128, 127};
    case ValueType::kWord:
    case ValueType::kUint:
      return {0, 65535};
    case ValueType::kInt:
      return {-32768, 32767};
    case ValueType::kDword:
    case ValueType::kUdint:
      return {0, 4294967295};
    case ValueType::kCounter:
      return {0, 999};
    default:  // DINT
      return {-2147483648LL, 2147483647};
  }
}

// A whole number, also as the decimal string in which the API writes 64-bit
// numbers ("-42", never "+42" or " 42").
std::optional<std::int64_t> IntegerOf(const Json& value) {
  // Plain JSON numbers follow WholeNumber's rules, so 42.0 passes here as 42.
  if (!value.is_string()) return WholeNumber(value);
  const auto& text = value.get_ref<const std::string&>();
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character it cannot use, so `end` must have reached the end of
  // the text: "42x" parses as 42 but is rejected. A number beyond 64 bits comes back as an error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

std::string Name(ValueType type) { return std::string(ValueTypeName(type)); }

ReadValue Integer(std::int64_t value) { return ReadValue{false, value, 0}; }

// S5TIME: {"basic": B, "value": V}, B the time base in milliseconds.
Decoded<ReadValue> S5Time(const Json& result) {
  const auto base = WholeMember(result, "basic");
  const auto count = WholeMember(result, "value");
  if (!base || !count) {
    return Rejected{"S5TIME is no {\"basic\", \"value\"} pair"};
  }
  // With both members bounded, the product is at most 10000 * 999 = 9990000 and cannot overflow;
  // base 100 with value 25 gives 2500 ms.
  if ((*base != 10 && *base != 100 && *base != 1000 && *base != 10000) || *count < 0 || *count > 999) {
    return Rejected{"S5TIME out of range (base " + std::to_string(*base) + ", value " + std::to_string(*count) + ")"};
  }
  return Integer(*base * *count);
}

// CHAR: a text of one character of code 0..255 (UTF-8 encodes 128..255 in
// two bytes).
Decoded<ReadValue> Char(const Json& result) {
  if (result.is_string()) {
    const auto& text = result.get_ref<const std::string&>();
    // The byte goes through unsigned char because a plain char may be negative from 0x80 up. An
    // empty text gives 0 here and then fails both size tests.
    const auto first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    if (text.size() == 1 && first < 0x80) return Integer(first);
    // The lead bytes 0xC2 and 0xC3 cover exactly the codes 128 to 255. For C3 A4 the lead byte
    // gives 3 << 6 = 192 and the second byte adds 0x24 = 36, which makes 228.
    if (text.size() == 2 && (first == 0xC2 || first == 0xC3) && (static_cast<unsigned char>(text[1]) & 0xC0) == 0x80) {
      return Integer(((first & 0x1F) << 6) | (static_cast<unsigned char>(text[1]) & 0x3F));
    }
  }
  return Rejected{"CHAR is no single character"};
}

}  // namespace

Decoded<ReadValue> DecodeReadValue(const Json& result, ValueType type) {
  switch (type) {
    case ValueType::kBool: {
      if (result.is_boolean()) return Integer(result.get<bool>() ? 1 : 0);
      // Numbers are accepted as well, 1.0 included, but 2 is refused rather than read as true.
      const std::optional<std::int64_t> bit = WholeNumber(result);
      if (bit && (*bit == 0 || *bit == 1)) return Integer(*bit);
      return Rejected{"BOOL is JSON " + std::string(result.type_name()) + ", not true or false"};
    }
    case ValueType::kReal:
      if (result.is_number()) return ReadValue{true, 0, result.get<double>()};
      return Rejected{result.is_null() ? "not a number (NaN or infinite)" : "REAL is JSON " + std::string(result.type_name())};
    case ValueType::kS5time:
      return S5Time(result);
    case ValueType::kChar:
      return Char(result);
    default:
      break;
  }
  const std::optional<std::int64_t> number = IntegerOf(result);
  if (!number) {
    return Rejected{Name(type) + " is JSON " + result.type_name() + ", not a whole number"};
  }
  // The range is checked on the full 64-bit number, so 300 for a BYTE is rejected instead of being
  // cut to 44.
  const Bounds bounds = IntegerBounds(type);
  if (*number < bounds.low || *number > bounds.high) {
    return Rejected{Name(type) + " out of range (" + std::to_string(*number) + ")"};
  }
  return Integer(*number);
}

Decoded<ReadValue> DecodeReadValue(const CallResult& result, ValueType type) { return DecodeReadValue(JsonOf(result), type); }

// The nested braces build the object {"var": name}; serializing it escapes quotes and backslashes
// in the name.
Call ReadCall(const std::string& name) { return Call{"PlcProgram.Read", CompactJson({{"var", name}})}; }

}  // namespace quelbar::webapi
