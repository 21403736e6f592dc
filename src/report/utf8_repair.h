// Profiles are often saved in a Windows code page, so their texts may hold
// bytes that are no UTF-8. Every output form repairs them the same way: such
// a byte is taken as the Latin-1 character of its value ("F\xFCllstand"
// becomes "Füllstand").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelbar {

// Length of the well-formed UTF-8 character at the start of `text` (1 for
// ASCII), 0 when the bytes there are none: a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF, a sequence cut short,
// and the noncharacters U+FFFE and U+FFFF, which no text means and XML forbids.
std::size_t Utf8CharacterLength(std::string_view text);

// The text in UTF-8: each byte that starts no character (see above) becomes
// the Latin-1 character of its value, written in UTF-8.
std::string RepairUtf8(std::string_view text);

}  // namespace quelbar
