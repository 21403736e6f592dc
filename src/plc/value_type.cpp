/*
 * One table ties each value type to its name and byte count, and all three public functions search
 * it, so parsing, naming and sizing cannot disagree.
 */
#include "plc/value_type.h"

#include "text/ascii_case.h"

namespace quelbar {

namespace {

struct TypeEntry {
  ValueType type;
  std::string_view name;
  std::size_t bytes;
};

// A new enumerator needs a row here, or EntryOf would treat it as BOOL. DecodeValueBytes gathers
// this many bytes into 32 bits, so a size above 4 would lose the leading ones.
constexpr TypeEntry kTypes[] = {
    {ValueType::kBool, "BOOL", 1},   {ValueType::kByte, "BYTE", 1},       {ValueType::kChar, "CHAR", 1},
    {ValueType::kSint, "SINT", 1},   {ValueType::kUsint, "USINT", 1},     {ValueType::kWord, "WORD", 2},
    {ValueType::kInt, "INT", 2},     {ValueType::kUint, "UINT", 2},       {ValueType::kDword, "DWORD", 4},
    {ValueType::kDint, "DINT", 4},   {ValueType::kUdint, "UDINT", 4},     {ValueType::kReal, "REAL", 4},
    {ValueType::kS5time, "S5TIME", 2}, {ValueType::kCounter, "COUNTER", 2},
};

const TypeEntry& EntryOf(ValueType type) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.type == type) return entry;
  }
  return kTypes[0];  // unreachable: every enumerator has an entry
}

}  // namespace

std::optional<ValueType> ParseValueType(std::string_view name) {
  for (const TypeEntry& entry : kTypes) {
    if (EqualsIgnoringAsciiCase(name, entry.name)) return entry.type;
  }
  return std::nullopt;
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view ValueTypeName(ValueType type) { return EntryOf(type).name; }

std::size_t ValueTypeBytes(ValueType type) { return EntryOf(type).bytes; }

}  // namespace quelbar
