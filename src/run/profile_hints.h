// Hints for the person setting up a sensor: profile lines and arguments that
// the run passes over without a word, though they were most likely meant as a
// setting or a keyword, and settings the run takes although no controller has
// them. A hint changes nothing about the run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelbar {

struct ProfileSettings;

// The keys of the profile's settings, each with its colon and blank.
inline constexpr std::array<std::string_view, 27> kProfileKeys = {
    "IP-Addr....: ", "SPS-Rack...: ", "SPS-Slot...: ", "SPS-Type...: ", "SPS-Local..: ", "SPS-Remote.: ",
    "SPS-ConTyp.: ", "SPS-Profile: ", "Description: ", "SPS-Timeout: ", "SPS-Value..: ", "SPS-Health.: ",
    "SPS-Warn...: ", "SPS-Crit...: ", "SPS-Lookups: ", "SPS-WebApi.: ", "SPS-User...: ", "SPS-Passwd.: ",
    "SPS-PwdFile: ", "SPS-PwdEnv.: ", "SPS-CertPin: ", "SPS-CA-File: ", "SPS-KeepDir: ", "SPS-State..: ",
    "SPS-Window.: ", "SPS-Switch.: ", "SPS-Protect: ",
};

// A profile line that is no setting but looks like a misspelt key: the key
// as the line writes it, and the known key it most likely meant.
struct MisspeltKey {
  std::string_view written;  // a part of the line
  std::string_view meant;    // one of kProfileKeys
};

// The misspelt key of a profile line (given without its line end, and no
// setting), or nothing.
//
// A line looks like a key when its first colon is its 10th to 14th character
// (a key's colon is its 12th) and all before the colon are letters, dashes,
// dots or blanks; its key is that part, the colon and the blank after it if
// there is one. So a comment ("; SPS-Rack...: 0", "# ...") and a line of
// prose stay silent. That key is misspelt when, letter case aside, one or two
// characters added, dropped, changed or two neighbours swapped make it a known
// key; the nearest known key is the one meant (the first of the list on a tie).
std::optional<MisspeltKey> FindMisspeltKey(std::string_view line);

// The hint that names a misspelt key and the key meant; lines count from 1.
std::string MisspeltKeyHint(const MisspeltKey& key, std::uint64_t lineNumber);

// The hint that ends the misspelt-key hints of a profile when more lines than
// those named look misspelt.
std::string MoreMisspeltKeysHint(std::uint64_t unnamedLines);

// Hints on the controller settings of an accepted profile (rack and slot
// converted, the type normalised and parsed): a rack outside 0 to 7 or a slot
// outside 0 to 31 for a controller reached by rack and slot, and a type that
// names no controller family (no type at all is fine: an S7-300/400).
std::vector<std::string> ControllerHints(const ProfileSettings& settings);

// The hint for an argument (trimmed, without what the monitor appends) that
// holds no keyword, naming it as `name` ("argument 3"); nothing for one that
// holds a keyword or is empty.
std::optional<std::string> KeywordHint(const std::string& argument, const std::string& name);

// Hints on the run's arguments 2 to 5: each one that holds no keyword, so
// that the run passes over it. What the monitor appends to the arguments
// (from a word that begins with "#" or "(" on) is left alone.
std::vector<std::string> ArgumentHints(const std::vector<std::string>& arguments);

}  // namespace quelbar
