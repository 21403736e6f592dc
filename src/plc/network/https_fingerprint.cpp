#include "plc/network/https_connection.h"

#include "text/text.h"

namespace quelbar::net {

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

namespace {

// One DER element's header at `at`: its tag, and its contents' size, which
// must lie within `size`. Moves `at` to the contents.
bool ReadHeader(const std::uint8_t* der, std::size_t size, std::size_t& at, std::uint8_t& tag, std::size_t& length) {
  if (size - at < 2) return false;
  tag = der[at++];
  const std::uint8_t first = der[at++];
  if (first < 0x80) {
    length = first;
  } else {
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > 4 || size - at < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | der[at++];
  }
  return length <= size - at;
}

}  // namespace

// Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL,
// serialNumber, signature, issuer, validity, subject, subjectPublicKeyInfo, ... } ... }
std::optional<std::pair<std::size_t, std::size_t>> PublicKeyInfoSpan(const std::uint8_t* der, std::size_t size) {
  std::size_t at = 0;
  std::uint8_t tag = 0;
  std::size_t length = 0;
  if (!ReadHeader(der, size, at, tag, length) || tag != 0x30) return std::nullopt;
  if (!ReadHeader(der, size, at, tag, length) || tag != 0x30) return std::nullopt;
  const std::size_t end = at + length;
  int skipped = 0;
  while (at < end) {
    const std::size_t start = at;
    if (!ReadHeader(der, end, at, tag, length)) return std::nullopt;
    if (skipped == 0 && tag == 0xA0) {  // the version, which not every certificate has
      at += length;
      continue;
    }
    if (skipped == 5) {
      if (tag != 0x30) return std::nullopt;
      return std::make_pair(start, at + length - start);
    }
    at += length;
    ++skipped;
  }
  return std::nullopt;
}

}  // namespace quelbar::net
