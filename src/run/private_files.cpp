#include "run/private_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "run/platform.h"
#include "text/small_file.h"

namespace quelbar {

namespace {

std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

#if !defined(_WIN32)
// Owned by the user the probe runs as, and closed to group and others.
std::string OpenToOthers(const struct stat& status, const std::string& path, bool folder) {
  if (status.st_uid != geteuid()) return path + " belongs to another user";
  if ((status.st_mode & 077) != 0) {
    return path + " can be read or written by others (chmod " + (folder ? "700 " : "600 ") + path + ")";
  }
  return {};
}
#endif

}  // namespace

#if !defined(_WIN32)

std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& problem) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    problem = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  std::string content;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = path + " is no regular file";
  } else if (std::string why = OpenToOthers(status, path, false); !why.empty()) {
    problem = why;
  } else {
    char buffer[4096];
    ssize_t count = 0;
    // A password file is a line; more than a few KiB is not one.
    while (content.size() < 65536 && (count = read(descriptor, buffer, sizeof buffer)) > 0) content.append(buffer, count);
    if (count < 0) problem = "cannot read " + path + ": " + std::strerror(errno);
  }
  close(descriptor);
  if (!problem.empty()) return std::nullopt;
  return FirstLine(content);
}

std::string DefaultStateFolder() {
  const std::string state = EnvironmentValue("XDG_STATE_HOME");
  if (!state.empty() && state[0] == '/') return state + "/quelbar";
  const std::string home = EnvironmentValue("HOME");
  if (home.empty() || home[0] != '/') return {};
  return home + "/.local/state/quelbar";
}

bool PreparePrivateFolder(const std::string& folder, std::string& problem) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    // Parents as the user's umask has them; the folder itself for the owner alone.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
      mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      problem = "cannot make the state folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    if (stat(folder.c_str(), &status) != 0) {
      problem = "cannot use the state folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(status.st_mode)) {
    problem = "the state folder " + folder + " is no folder";
    return false;
  }
  problem = OpenToOthers(status, folder, true);
  return problem.empty();
}

bool WritePrivateFile(const std::string& path, const std::string& content, std::string& problem) {
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const int descriptor = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    problem = "cannot write " + fresh + ": " + std::strerror(errno);
    return false;
  }
  const bool written = write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const bool closed = close(descriptor) == 0;
  if (!written || !closed || rename(fresh.c_str(), path.c_str()) != 0) {
    problem = "cannot write " + path + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

void RemovePrivateFile(const std::string& path) { unlink(path.c_str()); }

bool TokensCanBeKept() { return true; }

#else

std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& problem) {
  const std::optional<std::string> content = ReadSmallFile(path, 65536);
  if (!content) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return FirstLine(*content);
}

std::string DefaultStateFolder() { return {}; }

bool PreparePrivateFolder(const std::string&, std::string& problem) {
  problem = "tokens are not kept on Windows";
  return false;
}

bool WritePrivateFile(const std::string&, const std::string&, std::string& problem) {
  problem = "tokens are not kept on Windows";
  return false;
}

void RemovePrivateFile(const std::string& path) { std::remove(path.c_str()); }

bool TokensCanBeKept() { return false; }

#endif

}  // namespace quelbar
