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
#include <csignal>
#include <unistd.h>
#endif

#include "run/errors.h"

namespace quelbar {

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

SystemHost::SystemHost() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void SystemHost::WriteStdout(std::string_view bytes) {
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
