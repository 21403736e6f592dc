// How the probe's texts stand in its documents: the key of a channel in the
// line forms, and any text in the Xml document.
#pragma once

#include <string>
#include <string_view>

namespace quelbar {

// The key of a channel in the line forms: each of " /\[]*():" becomes "_",
// and each replacement keeps at most 99 characters behind the replaced one.
std::string ChannelKey(std::string_view name);

// A text as it can stand in the Xml document, so that no text breaks it: "&",
// "<" and ">" as entities, other control characters than tab, line feed and
// carriage return as "?", and bytes that are no UTF-8 character as character
// references to the Latin-1 character of their value.
std::string EscapeXml(std::string_view text);

// PRTG shows at most this many characters of a sensor's message.
inline constexpr std::size_t kPrtgTextCharacters = 2000;

// A sensor's message as PRTG shows it whole: a longer text is cut to end in
// "..." within kPrtgTextCharacters characters (a byte that is no UTF-8
// character counts as one, as EscapeXml writes it).
std::string PrtgText(std::string_view text);

}  // namespace quelbar
