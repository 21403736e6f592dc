// The cleaning of any text a server or the network sends before it reaches
// an output form, "/Check" or the trace. The first byte chooses the room,
// the second how many of the following bytes are a secret; the rest is the
// text. Whatever the bytes: no control character stays, the room is kept,
// and a secret that can be told apart from the mask is never shown.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/peer_text.h"

namespace {

using fuzzing::Require;

std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t room = 3 + data[0];
  const std::size_t secretSize = std::min<std::size_t>(data[1] % 16, size - 2);
  const std::string_view secret = fuzzing::Bytes(data + 2, secretSize);
  const std::string_view text = fuzzing::Bytes(data + 2 + secretSize, size - 2 - secretSize);

  const std::string shown = quelbar::PeerText(text, {secret}, room);
  Require(Characters(shown) <= room, "the text keeps its room");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    Require(byte >= 0x20 && byte != 0x7F, "no C0 control character or DEL");
    Require(!(byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(shown[i + 1]) <= 0x9F),
            "no C1 control character");
  }
  // A secret of printable bytes that the mask cannot make up.
  bool plain = secret.size() >= 4;
  for (const char c : secret) plain = plain && c > ' ' && c < 0x7F && c != '*' && c != '.';
  if (plain) Require(shown.find(secret) == std::string::npos, "the secret is masked");
  Require(quelbar::PeerText(shown, {secret}, room) == shown || !plain, "cleaning twice changes nothing");
  return 0;
}
