/*
 * Reads and writes small files meant for one user alone, such as passwords and kept state. Files
 * and folders are opened first and judged by their descriptor, so the thing checked is the thing
 * used. PrivateFolder holds the folder's descriptor, and its reads, writes, removals and lock go
 * through that, not through the path again; Open or OpenShared must succeed first. The free
 * functions at the end wrap it for callers that have only a path.
 */
#include "run/private_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

#include "run/platform.h"
#include "text/small_file.h"

namespace quelbar {

const char kSharedStateRoot[] = "/var/lib/quelbar";

namespace {

// A password file is a line, a session a short one: more than this is neither.
constexpr std::size_t kMostPrivateBytes = 65536;

Secret FirstLineOf(const Secret& content) {
  const std::string_view line = FirstLine(content.Reveal());
  return Secret(line);
}

// ReadPrivateLine is built on every host, so the differing close call is hidden here.
void CloseDescriptor(int descriptor) {
#if defined(_WIN32)
  ::_close(descriptor);
#else
  ::close(descriptor);
#endif
}

// The first line of a private file, whatever it holds.
std::optional<Secret> ReadPrivateLine(const std::string& path, std::string& problem) {
  struct stat status {};
  const int descriptor = OpenRegularFile(path, OpenRule{false, -1}, status, problem, path);
  if (descriptor < 0) return std::nullopt;
  // Judged before a byte is read: a file with the wrong owner or mode yields its reason and no
  // content.
  if (std::string why = OpenToOthers(descriptor, status, path, false); !why.empty()) {
    CloseDescriptor(descriptor);
    problem = why;
    return std::nullopt;
  }
  Secret content;
  if (!ReadOpenedFile(descriptor, kMostPrivateBytes, content, problem, path)) return std::nullopt;
  return FirstLineOf(content);
}

}  // namespace

std::optional<Secret> ReadPrivateSecret(const std::string& path, std::string& problem) {
  // Comes before the read, so that it is in force once the secret is in memory.
  KeepSecretsOutOfDumps();
  return ReadPrivateLine(path, problem);
}

#if !defined(_WIN32)

void KeepSecretsOutOfDumps() {
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  // Zero for the hard limit as well, which an unprivileged process cannot raise again. The setting
  // holds for the whole process.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// Owned by the user the probe runs as, and closed to group and others.
std::string OpenToOthers(int, const struct stat& status, const std::string& path, bool folder) {
  if (status.st_uid != geteuid()) return path + " belongs to another user";
  // The mask keeps the group's and others' bits: 0640 leaves 040 and is refused, 0600 and 0400
  // leave 0 and pass.
  if ((status.st_mode & 077) != 0) {
    return path + " can be read or written by others (chmod " + (folder ? "700 " : "600 ") + path + ")";
  }
  return {};
}

std::string ChooseStateFolder(const std::string& xdgStateHome, const std::string& home, unsigned user,
                              const std::string& sharedRoot) {
  // A relative value is ignored, as it would depend on the directory the scan was started in.
  if (!xdgStateHome.empty() && xdgStateHome[0] == '/') return xdgStateHome + "/quelbar";
  // A daemon's check often has root's home, or /nonexistent, or none.
  struct stat status {};
  // The home counts only if it is absolute, exists as a folder and belongs to this user. Otherwise
  // user 998 gets "998" below the shared root.
  if (!home.empty() && home[0] == '/' && ::stat(home.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == user) {
    return home + "/.local/state/quelbar";
  }
  return sharedRoot + "/" + std::to_string(user);
}

std::string DefaultStateFolder() {
  return ChooseStateFolder(EnvironmentValue("XDG_STATE_HOME"), EnvironmentValue("HOME"), ::geteuid(),
                           kSharedStateRoot);
}

PrivateFolder::~PrivateFolder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
  // The source gives up the descriptor, or its destructor would close the one now held here.
  other.descriptor_ = -1;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  // Moving onto itself would otherwise close the descriptor and then keep its number.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    path_ = std::move(other.path_);
    other.descriptor_ = -1;
  }
  return *this;
}

bool PrivateFolder::Open(const std::string& path, std::string& problem) {
  // The user's own folder below the shared root takes the stricter way, with root (uid 0) as the
  // owner the shared root must have.
  if (path == std::string(kSharedStateRoot) + "/" + std::to_string(::geteuid())) {
    return OpenShared(kSharedStateRoot, 0, ::geteuid(), problem);
  }
  path_ = path;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor_ < 0 && errno == ENOENT) {
    // Parents as the user's umask has them; the folder itself for the owner alone.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    // The loop above makes the parents (for /a/b/c: /a, then /a/b) without looking at the results,
    // so a parent that could not be made shows up here. EEXIST is fine: another scan may have made
    // the folder meanwhile.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      problem = "cannot make the state folder " + path + ": " + std::strerror(errno);
      return false;
    }
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (descriptor_ < 0) {
    problem = errno == ENOTDIR ? "the state folder " + path + " is no folder"
                               : "cannot use the state folder " + path + ": " + std::strerror(errno);
    return false;
  }
  // Judged by what was opened, not by the path again.
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0 || !S_ISDIR(status.st_mode)) {
    problem = "the state folder " + path + " is no folder";
  } else {
    problem = OpenToOthers(descriptor_, status, path, true);
  }
  // Both branches above set `problem`, so it alone decides; on failure no descriptor is kept.
  if (problem.empty()) return true;
  ::close(descriptor_);
  descriptor_ = -1;
  return false;
}

namespace {

// Why the shared root must not hold the users' folders; empty when it may.
std::string SharedRootProblem(const struct stat& status, const std::string& root, unsigned owner) {
  if (!S_ISDIR(status.st_mode)) return root + " is no folder";
  if (status.st_uid != owner) return root + " belongs to another user than uid " + std::to_string(owner);
  // Without the sticky bit a user could rename another's folder and put one of its own in its place.
  if ((status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0) {
    return root + " can be written by others without the sticky bit (chmod 1733 " + root + ")";
  }
  return {};
}

// The reason an open of a folder failed, named by what stands at the path.
std::string OpenFailure(int parent, const char* name, const std::string& shown, int error) {
  // Looks at the link itself, not its target. The open's errno comes in as `error` because this
  // call may change it.
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) return shown + " is a symbolic link, not a folder";
    if (!S_ISDIR(status.st_mode)) return shown + " is no folder";
  }
  return "cannot use the state folder " + shown + ": " + std::strerror(error);
}

}  // namespace

// Goes from the root to the user's folder by descriptor. The root is judged before anything is
// made in it, and the folder is judged even if it stood there already.
bool PrivateFolder::OpenShared(const std::string& root, unsigned rootOwner, unsigned user, std::string& problem) {
  const std::string name = std::to_string(user);
  path_ = root + "/" + name;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  // The root is not readable by its users (they cannot list it): opened to search it only.
#if defined(O_PATH)
  const int parent = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#else
  const int parent = ::open(root.c_str(), O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#endif
  if (parent < 0) {
    problem = errno == ENOENT ? root + " is missing (the quelbar package makes it; or name a state folder with "
                                       "SPS-State..: or --state-dir)"
                              : OpenFailure(AT_FDCWD, root.c_str(), root, errno);
    return false;
  }
  struct stat status {};
  problem = ::fstat(parent, &status) == 0 ? SharedRootProblem(status, root, rootOwner)
                                          : "cannot use " + root + ": " + std::strerror(errno);
  // EEXIST is the usual case from the second scan on.
  if (problem.empty() && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = "cannot make the state folder " + path_ + ": " + std::strerror(errno);
  }
  if (problem.empty()) {
    // Opened relative to `parent`, the root just judged, so a change at the root's path in between
    // has no effect. O_NOFOLLOW refuses a link in the folder's place.
    descriptor_ = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor_ < 0) {
      problem = OpenFailure(parent, name.c_str(), path_, errno);
    } else if (::fstat(descriptor_, &status) != 0) {
      problem = "cannot use the state folder " + path_ + ": " + std::strerror(errno);
    } else if (status.st_uid != user) {
      // Made by another user before this one's first scan: only its owner or root can remove it.
      problem = path_ + " belongs to another user (uid " + std::to_string(status.st_uid) + "), not to uid " + name;
    } else if ((status.st_mode & 077) != 0) {
      problem = path_ + " can be read or written by others (chmod 700 " + path_ + ")";
    }
  }
  ::close(parent);
  // On failure descriptor_ goes back to -1, which the other methods take as "not open".
  if (problem.empty()) return true;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  return false;
}

std::string PrivateFolder::Shown(const std::string& name) const { return path_ + "/" + name; }

// Empty with an empty `problem` means there is nothing to read: no such file, or no open folder.
// Empty with a `problem` means a file that could not be used.
std::optional<Secret> PrivateFolder::Read(const std::string& name, std::string& problem) const {
  problem.clear();
  if (descriptor_ < 0) return std::nullopt;
  KeepSecretsOutOfDumps();
  struct stat status {};
  const int descriptor = OpenRegularFile(name, OpenRule{false, descriptor_}, status, problem, Shown(name));
  if (descriptor < 0) {
    // Relies on the errno that OpenRegularFile leaves behind; a call put in between could lose it.
    if (errno == ENOENT) problem.clear();
    return std::nullopt;
  }
  if (std::string why = OpenToOthers(descriptor, status, Shown(name), false); !why.empty()) {
    ::close(descriptor);
    problem = why;
    return std::nullopt;
  }
  Secret content;
  if (!ReadOpenedFile(descriptor, kMostPrivateBytes, content, problem, Shown(name))) return std::nullopt;
  return content;
}

bool PrivateFolder::Write(const std::string& name, std::string_view content, std::string& problem) const {
  if (descriptor_ < 0) {
    problem = "the state folder is not open";
    return false;
  }
  // A name of this process's own: two scans at once never write one file.
  static unsigned counter = 0;
  // For name "s" in process 4711 the first write goes to "s.4711-1.new", the next to
  // "s.4711-2.new".
  const std::string fresh = name + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".new";
  const int descriptor =
      ::openat(descriptor_, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    problem = "cannot write " + Shown(fresh) + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = ::write(descriptor, content.data() + done, content.size() - done);
    // A signal before any byte was written is no failure; a short write just goes round again with
    // the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  const bool closed = ::close(descriptor) == 0;
  // The rename comes last and replaces the old file in one step, so a reader finds either the old
  // content or the new, never a part. If anything failed, the old file stays and the new one is
  // removed.
  if (done != content.size() || !closed || ::renameat(descriptor_, fresh.c_str(), descriptor_, name.c_str()) != 0) {
    problem = "cannot write " + Shown(name) + ": " + std::strerror(errno);
    ::unlinkat(descriptor_, fresh.c_str(), 0);
    return false;
  }
  return true;
}

void PrivateFolder::Remove(const std::string& name) const {
  // The result is ignored: a file already gone is as good as removed.
  if (descriptor_ >= 0) ::unlinkat(descriptor_, name.c_str(), 0);
}

// Locks the folder's own descriptor, so no lock file is needed and closing the folder releases it.
// Tries 100 times with 2 ms between, about 200 ms in all; on false the caller holds no lock.
bool PrivateFolder::Lock() const {
  if (descriptor_ < 0) return false;
  // Another scan holds the lock only for a read and a write: a short wait.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return true;
    // Any other error would not pass with waiting.
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    ::usleep(2000);
  }
  return false;
}

void PrivateFolder::Unlock() const {
  if (descriptor_ >= 0) ::flock(descriptor_, LOCK_UN);
}

std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& problem) {
  const std::optional<Secret> line = ReadPrivateLine(path, problem);
  // An empty file is not this case: it gives an empty line, not an empty optional.
  if (!line) return std::nullopt;
  return std::string(line->Reveal());
}

#endif

namespace {

// The folder and the name of a path.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.find_last_of(kPathSeparator);
  // A bare name belongs to the current directory. For "/x" the folder is "/" itself, since cutting
  // at the slash would leave nothing; "/a/b" gives "/a" and "b".
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool PreparePrivateFolder(const std::string& folder, std::string& problem) {
  // Closed again on return: what remains is the folder, made if it was missing, and the verdict on
  // it.
  PrivateFolder opened;
  return opened.Open(folder, problem);
}

bool WritePrivateFile(const std::string& path, const std::string& content, std::string& problem) {
  const auto [folder, name] = Split(path);
  PrivateFolder opened;
  // Write runs only after Open has accepted the folder; otherwise `problem` keeps Open's reason.
  return opened.Open(folder, problem) && opened.Write(name, content, problem);
}

void RemovePrivateFile(const std::string& path) {
  const auto [folder, name] = Split(path);
#if defined(_WIN32)
  std::remove(path.c_str());
#else
  // Opened directly and not through PrivateFolder, which would make a missing folder just to
  // remove a file from it.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::unlinkat(descriptor, name.c_str(), 0);
  ::close(descriptor);
#endif
}

}  // namespace quelbar
