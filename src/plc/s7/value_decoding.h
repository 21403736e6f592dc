// A value read from the controller, from the big-endian bytes of its item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "plc/value_type.h"

namespace quelbar {

// An integer, or a float for REAL (which may be NaN or infinite: the bytes
// hold any binary32 pattern).
struct PlcValue {
  bool isFloat = false;
  std::int64_t integer = 0;
  float real = 0;
};

// Decodes the first ValueTypeBytes(type) bytes:
//   BOOL             a bit read's byte: 0 is 0, anything else 1
//   BYTE USINT CHAR  0..255 (CHAR as its character code); SINT -128..127
//   WORD UINT        0..65535; INT -32768..32767
//   DWORD UDINT      0..4294967295; DINT the signed 32-bit range
//   REAL             IEEE-754 binary32
//   S5TIME           milliseconds: three BCD digits (bits 0-11) times the
//                    base in bits 12-13 (10 ms, 100 ms, 1 s, 10 s); bits
//                    14-15 carry nothing
//   COUNTER          three BCD digits, 0..999; bits 12-15 carry nothing
// Nothing and a short English problem when there are too few bytes or a BCD
// digit is above 9.
std::optional<PlcValue> DecodeValueBytes(ValueType type, const std::uint8_t* bytes, std::size_t size,
                                         std::string& problem);

}  // namespace quelbar
