#include "run/platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

#include "run/errors.h"

namespace quelbar {

#if defined(_WIN32)
const char kPathSeparator = '\\';
const PathStyle kHostPathStyle = PathStyle::Windows;
const std::string_view kPluginLineEnd = "\r\n";
#else
const char kPathSeparator = '/';
const PathStyle kHostPathStyle = PathStyle::Posix;
const std::string_view kPluginLineEnd = "\n";
#endif

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

std::FILE* OpenExistingFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return std::fopen(path.c_str(), "r+b");
}

bool CutOpenFile(std::FILE* file, long length) {
  if (std::fflush(file) != 0) return false;
#if defined(_WIN32)
  return _chsize_s(_fileno(file), length) == 0;
#else
  return ::ftruncate(::fileno(file), length) == 0;
#endif
}

}  // namespace

const FileOverwrite kHostFileOverwrite{OpenExistingFile, CutOpenFile};

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

#if !defined(_WIN32)
namespace {

// A closed standard descriptor would be handed to the next file or socket the
// probe opens: the document would go into the trace file or to the controller,
// and the run would end as a success. /dev/null holds its place instead.
// True when the descriptor was closed.
bool HoldIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  const int placeholder = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (placeholder >= 0 && placeholder != fd) {
    ::dup2(placeholder, fd);
    ::close(placeholder);
  }
  return true;
}

}  // namespace
#endif

SystemHost::SystemHost() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#else
  stdoutClosed_ = HoldIfClosed(STDOUT_FILENO);
  HoldIfClosed(STDERR_FILENO);
  // Every piece of output is flushed as it is written: without a buffer of
  // its own, standard output hands each piece to the system in one write.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#endif
}

void SystemHost::WriteStdout(std::string_view bytes) {
  // A write to a closed standard output fails, as it would have without the placeholder.
  if (stdoutClosed_) throw OutputError("cannot write standard output: it is closed");
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    const int error = errno;
    std::clearerr(stdout);
    throw OutputError(std::string("cannot write standard output: ") +
                      (error != 0 ? std::strerror(error) : "write failed"));
  }
}

TimeOfDay SystemHost::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

std::int64_t SystemHost::MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemHost::Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::string SystemHost::CurrentDirectory() {
  char buffer[4096];
#if defined(_WIN32)
  if (_getcwd(buffer, sizeof buffer) == nullptr) return ".";
#else
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
#endif
  return buffer;
}

void IgnoreBrokenPipes() {
#if !defined(_WIN32)
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace quelbar
