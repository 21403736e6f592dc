// The types a process value can be read as, with their names as engineers
// write them and the bytes each takes in the controller.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quelbar {

enum class ValueType {
  kBool,
  kByte,
  kChar,
  kSint,
  kUsint,
  kWord,
  kInt,
  kUint,
  kDword,
  kDint,
  kUdint,
  kReal,
  kS5time,   // a timer word, read as milliseconds
  kCounter,  // a counter word, three BCD digits
};

// "BOOL", "REAL", ... in any case; nothing for any other name.
std::optional<ValueType> ParseValueType(std::string_view name);

// The upper-case name ("BOOL", "S5TIME", ...).
std::string_view ValueTypeName(ValueType type);

// Bytes of the value: BOOL 1 (a bit read answers one byte), 1, 2 or 4.
std::size_t ValueTypeBytes(ValueType type);

}  // namespace quelbar
