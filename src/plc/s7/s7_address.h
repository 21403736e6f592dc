// Controller addresses in the S7 notation that engineers write, with English or
// German mnemonics in any case and an optional leading "%" (as TIA Portal shows
// them):
//
//   DBn.DBXb.x  DBn.DBBb  DBn.DBWb  DBn.DBDb      data block n
//   Ib.x IBb IWb IDb   (Eb.x EBb EWb EDb)         inputs
//   Qb.x QBb QWb QDb   (Ab.x ABb AWb ADb)         outputs
//   Mb.x MBb MWb MDb                              flags
//   Tn                                            timer
//   Cn                (Zn)                        counter
//   Vb.x VBb (Vb) VWb VDb                         a LOGO!'s V memory, which is DB1
//
// b is a byte offset (0 to 65535), x a bit (0 to 7), n a DB (1 to 65535),
// timer or counter number (0 to 65535).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plc/value_type.h"

namespace quelbar {

// One item of a multi-read, in the terms Snap7 takes it.
struct S7Address {
  int area = 0;        // kS7Area...
  int dbNumber = 0;    // 0 outside the DB area
  int start = 0;       // a bit: byte*8+bit; bytes, words, double words: the byte; T and C: the number
  int wordLength = 0;  // kS7WordBit, kS7WordByte, kS7WordWord, kS7WordDWord, kS7WordTimer or kS7WordCounter
  int amount = 1;      // elements of that word length
  int bytes = 0;       // what the controller answers: 1 (also for a bit), 2 or 4
  bool logoMemory = false;  // written as V memory
};

// Nothing and a short English problem for a text that is no such address or
// holds a number out of bounds.
std::optional<S7Address> ParseS7Address(std::string_view text, std::string& problem);

// The type written for an address, checked against the address's width: BOOL
// needs a bit, BYTE/CHAR/SINT/USINT a byte, WORD/INT/UINT a word,
// DWORD/DINT/UDINT/REAL a double word; S5TIME and COUNTER are words, so a word
// address takes them too, a timer takes only S5TIME and a counter only COUNTER.
// An empty type is the natural one of a bit (BOOL), a timer (S5TIME) and a
// counter (COUNTER); other addresses need a type.
std::optional<ValueType> TypeForAddress(const S7Address& address, std::string_view typeText, std::string& problem);

}  // namespace quelbar
