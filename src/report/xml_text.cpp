#include "report/xml_text.h"

#include <algorithm>

#include "report/utf8_repair.h"
#include "text/text.h"

namespace quelbar {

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

std::string PrtgText(std::string_view text) {
  static constexpr std::string_view kCut = "...";
  std::size_t characters = 0;
  std::size_t keep = 0;  // the bytes of the characters that fit before the cut
  for (std::size_t i = 0; i < text.size(); ++characters) {
    if (characters == kPrtgTextCharacters - kCut.size()) keep = i;
    const std::size_t length = std::max<std::size_t>(Utf8CharacterLength(text.substr(i)), 1);
    i += length;
  }
  if (characters <= kPrtgTextCharacters) return std::string(text);
  return std::string(text.substr(0, keep)).append(kCut);
}

}  // namespace quelbar
