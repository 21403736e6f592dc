#include "plc/https_connection.h"

#include "text/text.h"

namespace quelbar::plc {

std::string FingerprintText(const Sha256& fingerprint) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(fingerprint.size() * 3);
  for (std::uint8_t byte : fingerprint) {
    if (!text.empty()) text += ':';
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

// Either all pairs are separated by colons or none is: "AB:CDEF" is a typo
// more likely than a fingerprint.
std::optional<Sha256> ParseFingerprint(std::string_view text) {
  const bool colons = text.size() == 32 * 3 - 1;
  if (!colons && text.size() != 64) return std::nullopt;
  Sha256 fingerprint{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < fingerprint.size(); ++i) {
    if (colons && i > 0 && text[at++] != ':') return std::nullopt;
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    fingerprint[i] = static_cast<std::uint8_t>(high << 4 | low);
    at += 2;
  }
  return fingerprint;
}

}  // namespace quelbar::plc
