// Files only the probe's own user may read: the password file a profile
// names, and the state folder where a Web API session's token is kept
// between scans. Each refuses a file or folder that others can read, so a
// secret never sits where it leaks. Files are opened without waiting (a FIFO
// in a file's place is refused at once) and judged by their descriptor; the
// state folder is opened once and used through its descriptor.
// On Windows (private_files_windows.cpp) a file is judged by the access list
// of its open handle, and every file of the state folder is encrypted for
// the account (DPAPI), which no other account can read or forge.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "text/secret.h"

namespace quelbar {

// Dumps of the process (core files, ptrace by the same user) are turned off
// before a secret is read: a crash must not write the password to disk.
// Linux: PR_SET_DUMPABLE 0 and a core size of 0; elsewhere nothing.
void KeepSecretsOutOfDumps();

// Why the open file (or folder) `descriptor` with this status must not hold
// a secret: owned by another user, or open to group or others; on Windows,
// readable by anyone but its owner, SYSTEM and the Administrators (see
// access_list.h). Empty when it is private.
std::string OpenToOthers(int descriptor, const struct stat& status, const std::string& path, bool folder);

// The first line of a file that only its owner (the user the probe runs as)
// may read or write, without its line end. Nothing, with the reason, when the
// file cannot be read, is no regular file, is a symbolic link, or others may
// read it.
std::optional<Secret> ReadPrivateSecret(const std::string& path, std::string& problem);
// The first line of a file that WritePrivateFile wrote (nothing secret in
// it). On Windows a file this account cannot decrypt (kept by another
// account, or altered) reads as empty: nothing was kept.
std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& problem);

// The folder the Debian package makes for users without a home of their own
// (the accounts monitors run their checks as): root's, mode 1733, so that
// each user can make a sub-folder named by its uid there, and no one can
// list, rename or remove another's.
extern const char kSharedStateRoot[];

// Where tokens are kept when the profile names no state folder:
// $XDG_STATE_HOME/quelbar where that is an absolute path, else
// HOME/.local/state/quelbar where HOME is a folder of `user`'s own, else
// the sub-folder `user` of `sharedRoot` (POSIX hosts).
std::string ChooseStateFolder(const std::string& xdgStateHome, const std::string& home, unsigned user,
                              const std::string& sharedRoot);
// The same for this process: its environment, its user and
// kSharedStateRoot. On Windows the account's local application data,
// Quelbar in it (LocalSystem's lies in its own profile); empty where that
// cannot be told.
std::string DefaultStateFolder();

// A folder for the owner alone, opened once: every file in it is read,
// written and removed through the folder's descriptor, so a folder swapped
// after the check is never used.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Makes the folder (and its parents) for the owner alone when it is
  // missing, and opens it; refuses one that others may read or write. False
  // with the reason.
  // The sub-folder of kSharedStateRoot of the user the probe runs as is
  // opened as OpenShared does.
  bool Open(const std::string& path, std::string& problem);
  // The sub-folder `user` (its uid as a name) of `root`, made for that user
  // alone when it is missing. `root` must be a folder of `rootOwner`'s that
  // others may write only with the sticky bit set; the sub-folder must be
  // `user`'s own and closed to others. Neither may be a symbolic link.
  // False, with the reason, for anything else.
  bool OpenShared(const std::string& root, unsigned rootOwner, unsigned user, std::string& problem);
  // The whole of the file `name` (at most 64 KiB), as a secret; nothing when
  // it is missing (no problem then) or cannot be used (with the reason).
  std::optional<Secret> Read(const std::string& name, std::string& problem) const;
  // Writes the file for the owner alone, replacing it whole: a file of a
  // name no other writer uses, moved over the old one. False with the reason.
  bool Write(const std::string& name, std::string_view content, std::string& problem) const;
  // Removes the file; a missing file is no error.
  void Remove(const std::string& name) const;
  // Holds the folder's lock for a moment (a read, a check and a write that
  // must not interleave with another scan's). False when another holds it
  // past the wait.
  bool Lock() const;
  void Unlock() const;
  const std::string& Path() const { return path_; }

 private:
  std::string Shown(const std::string& name) const;
#if defined(_WIN32)
  void Close();
  void* folder_ = nullptr;        // held open: the folder cannot be moved or removed meanwhile
  mutable void* lock_ = nullptr;  // the lock file, while Lock holds it
#else
  int descriptor_ = -1;
#endif
  std::string path_;
};

// Path forms of the folder's functions, for single files beside the session.
bool PreparePrivateFolder(const std::string& folder, std::string& problem);
bool WritePrivateFile(const std::string& path, const std::string& content, std::string& problem);
void RemovePrivateFile(const std::string& path);

}  // namespace quelbar
