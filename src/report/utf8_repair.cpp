/*
 * Tests text for well-formed UTF-8 and rewrites what is not: good characters are copied whole,
 * other bytes are converted one at a time.
 */
#include "report/utf8_repair.h"

namespace quelbar {

std::size_t Utf8CharacterLength(std::string_view text) {
  // A read past the end gives 0, which fails the continuation checks below, so a sequence cut
  // short is refused without a separate length test.
  const auto byte = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  if (text.empty()) return 0;
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;  // the range of the second byte; later ones are always 80..BF
  // C0 and C1 are left out because they could only start overlong forms; like a stray 80..BF they
  // end at the return of 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  if (lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;
  return length;
}

std::string RepairUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // On 0 a single byte is consumed, so the bytes after it get their own test.
    if (const std::size_t length = Utf8CharacterLength(text.substr(i))) {
      repaired.append(text.substr(i, length));
      i += length;
    } else {
      // U+0080..U+00FF in UTF-8: two bytes, 110000xx 10xxxxxx.
      const auto c = static_cast<unsigned char>(text[i]);
      // For 0xFC the shift gives 3 and the mask 0x3C, so the two bytes are C3 BC.
      repaired += static_cast<char>(0xC0 | (c >> 6));
      repaired += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return repaired;
}

}  // namespace quelbar
