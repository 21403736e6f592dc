// Files only the probe's own user may read: the password file a profile
// names, and the state folder where a Web API session's token is kept
// between scans. Each refuses a file or folder that others can read, so a
// secret never sits where it leaks.
#pragma once

#include <optional>
#include <string>

namespace quelbar {

// The first line of a file that only its owner (the user the probe runs as)
// may read or write, without its line end. Nothing, with the reason, when the
// file cannot be read or others may read it. On Windows the file's access
// rights are left to the folder it is in.
std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& problem);

// Where tokens are kept when the profile names no state folder:
// $XDG_STATE_HOME/quelbar or ~/.local/state/quelbar; empty where there is
// no home (and on Windows, where no token is kept).
std::string DefaultStateFolder();

// Makes the folder (and its parents) for the owner alone when it is missing;
// refuses one that others may read or write. False with the reason.
bool PreparePrivateFolder(const std::string& folder, std::string& problem);

// Writes the file for the owner alone, replacing it whole (a new file moved
// over the old one). False with the reason.
bool WritePrivateFile(const std::string& path, const std::string& content, std::string& problem);

// Removes the file; a missing file is no error.
void RemovePrivateFile(const std::string& path);

// Whether tokens can be kept on this host: the checks above need POSIX
// permissions.
bool TokensCanBeKept();

}  // namespace quelbar
