// Snap7's named codes for memory areas, word lengths, the multi-read limit and
// the client errors that the value reads meet, under our own names. The build
// compares each with Snap7's own declaration (cmake/snap7_layout_check.cpp).
#pragma once

#include <cstdint>

namespace quelbar {

// Memory areas (TS7DataItem::Area).
inline constexpr int kS7AreaInputs = 0x81;   // S7AreaPE: I / E
inline constexpr int kS7AreaOutputs = 0x82;  // S7AreaPA: Q / A
inline constexpr int kS7AreaFlags = 0x83;    // S7AreaMK: M
inline constexpr int kS7AreaDb = 0x84;       // S7AreaDB: data blocks, and a LOGO!'s V memory (DB1)
inline constexpr int kS7AreaCounters = 0x1C; // S7AreaCT: C / Z
inline constexpr int kS7AreaTimers = 0x1D;   // S7AreaTM: T

// Word lengths (TS7DataItem::WordLen): the transport size of one element.
inline constexpr int kS7WordBit = 0x01;
inline constexpr int kS7WordByte = 0x02;
inline constexpr int kS7WordChar = 0x03;
inline constexpr int kS7WordWord = 0x04;
inline constexpr int kS7WordInt = 0x05;
inline constexpr int kS7WordDWord = 0x06;
inline constexpr int kS7WordDInt = 0x07;
inline constexpr int kS7WordReal = 0x08;
inline constexpr int kS7WordCounter = 0x1C;
inline constexpr int kS7WordTimer = 0x1D;

// The library's code for an answer that does not hold what it should.
inline constexpr std::int32_t kS7ErrorInvalidAnswer = 0x00800000;  // errCliInvalidPlcAnswer

// Items that Snap7 takes in one Cli_ReadMultiVars call (MaxVars).
inline constexpr int kS7MaxMultiReadItems = 20;

// Bytes of one element of a word length as the controller sends it (the
// library's DataSizeByte); 0 for a code that is none of the above.
constexpr int S7ElementBytes(int wordLength) {
  switch (wordLength) {
    case kS7WordBit:
    case kS7WordByte:
    case kS7WordChar:
      return 1;
    case kS7WordWord:
    case kS7WordInt:
    case kS7WordCounter:
    case kS7WordTimer:
      return 2;
    case kS7WordDWord:
    case kS7WordDInt:
    case kS7WordReal:
      return 4;
    default:
      return 0;
  }
}

}  // namespace quelbar
