#include "text/peer_text.h"

#include "text/text.h"

namespace quelbar {

namespace {

// The length of the control character at the start of the text: one byte
// for C0 and DEL, two for C1 (U+0080..U+009F), three for U+2028/U+2029 and
// the embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069);
// 0 for anything else.
std::size_t ControlLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  if (byte(0) < 0x20 || byte(0) == 0x7F) return 1;
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
  if (byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0xA8 && byte(2) <= 0xAE) return 3;
  if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
  return 0;
}

std::string WithoutControls(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t control = ControlLength(text.substr(i));
    clean += control ? ' ' : text[i];
    i += control ? control : 1;
  }
  return clean;
}

void Mask(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMaskedSecret.size())) {
    text.replace(at, secret.size(), kMaskedSecret);
  }
}

bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

void MaskSecrets(std::string& text, const std::vector<std::string_view>& secrets) {
  // A secret is found as it was sent and as it reads once cleaned.
  for (const std::string_view secret : secrets) {
    Mask(text, secret);
    const std::string cleaned = WithoutControls(secret);
    if (cleaned != secret && !Trim(cleaned).empty()) Mask(text, cleaned);
  }
}

std::string PeerText(std::string_view text, const std::vector<std::string_view>& secrets, std::size_t characters) {
  std::string shown = WithoutControls(text);
  MaskSecrets(shown, secrets);
  shown = Trim(shown);
  static constexpr std::string_view kCut = "...";
  std::size_t count = 0;
  std::size_t keep = 0;  // the bytes of the characters that fit before the cut
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!StartsCharacter(shown[i])) continue;
    if (count + kCut.size() == characters) keep = i;
    if (++count > characters) return Trim(shown.substr(0, keep)) + std::string(kCut);
  }
  return shown;
}

}  // namespace quelbar
