// Text that a peer sent (the controller, or whatever answers in its place):
// data, never layout. Before it reaches an output form, "/Check" or the
// trace it loses its control characters, its secrets and its excess length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quelbar {

// Room for a peer's text in a line: a message, a name, a reason phrase.
inline constexpr std::size_t kPeerTextCharacters = 200;

// What stands in a text for a secret it held.
inline constexpr std::string_view kMaskedSecret = "***";

// The text as the probe shows it: control characters (C0, DEL, C1, the line
// and paragraph separators and the direction overrides that can make a line
// read otherwise than it is) become blanks; each secret it holds becomes
// "***"; the ends are trimmed; a text longer than `characters` is cut to end
// in "..." within them (never inside a UTF-8 sequence). Empty secrets are
// left out.
std::string PeerText(std::string_view text, const std::vector<std::string_view>& secrets = {},
                     std::size_t characters = kPeerTextCharacters);

// Each secret in the text, as sent and as it reads once cleaned, replaced by
// "***"; nothing else changes. For a peer's text that is kept before it is
// shown.
void MaskSecrets(std::string& text, const std::vector<std::string_view>& secrets);

}  // namespace quelbar
