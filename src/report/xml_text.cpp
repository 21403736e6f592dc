#include "report/xml_text.h"

#include "text/text.h"

namespace quelbar {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` that encodes
// a character XML allows, 0 when the bytes there are no such sequence.
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;  // the range of the second byte; later ones are always 80..BF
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
  // U+FFFE and U+FFFF are no XML characters.
  if (lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;
  return length;
}

}  // namespace

std::string ChannelKey(std::string_view name) {
  std::string key(name);
  for (char replaced : std::string_view(" /\\[]*():")) {
    for (std::size_t p = key.find(replaced); p != std::string::npos; p = key.find(replaced)) {
      key = key.substr(0, p) + "_" + key.substr(p + 1, kCopyLimit);
    }
  }
  return key;
}

std::string EscapeXml(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '\t': case '\n': case '\r': escaped += static_cast<char>(c); break;
        // Other control characters cannot stand in an XML document at all.
        default: escaped += c < 0x20 ? '?' : static_cast<char>(c);
      }
      ++i;
    } else if (const std::size_t length = Utf8CharacterLength(text.substr(i))) {
      escaped.append(text.substr(i, length));
      i += length;
    } else {
      // A byte that is no part of a UTF-8 character, such as an umlaut of a
      // profile saved in a Windows code page: taken as the Latin-1 character
      // of that value.
      escaped.append("&#x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]).append(";");
      ++i;
    }
  }
  return escaped;
}

}  // namespace quelbar
