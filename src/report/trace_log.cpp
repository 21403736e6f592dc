#include "report/trace_log.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "report/errors.h"

namespace quelbar {

namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

// A new trace file is the probe's user's alone: it holds what the controller
// said, whatever the umask of the monitor that started the probe.
std::FILE* CreateEmpty(const std::string& path) {
#if defined(_WIN32)
  return std::fopen(path.c_str(), "wb");
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
#endif
}

}  // namespace

TraceLog::~TraceLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TraceLog::Open(const std::string& path, const FileOverwrite* overwrite) {
  if (file_ != nullptr) std::fclose(file_);
  path_ = path;
  file_ = overwrite != nullptr ? overwrite->openExisting(path) : nullptr;
  overwriting_ = file_ != nullptr ? overwrite : nullptr;
  errno = 0;
  if (file_ == nullptr) file_ = CreateEmpty(path);
  lastError_ = file_ != nullptr ? "" : Reason(errno);
  return file_ != nullptr;
}

bool TraceLog::Put(std::string_view text) {
  errno = 0;
  return std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fwrite("\r\n", 1, 2, file_) == 2 &&
         std::fflush(file_) == 0;
}

// Where the file cannot be cut, it is made anew after all.
bool TraceLog::CutAfterFirstLine(std::string_view firstLine) {
  const FileOverwrite* overwrite = overwriting_;
  overwriting_ = nullptr;
  const long length = std::ftell(file_);
  if (length >= 0 && overwrite->cut(file_, length)) return true;
  std::fclose(file_);
  errno = 0;
  file_ = CreateEmpty(path_);
  return file_ != nullptr && Put(firstLine);
}

void TraceLog::WriteLine(std::string_view text) {
  if (file_ == nullptr) return;
  const bool written = Put(text) && (overwriting_ == nullptr || CutAfterFirstLine(text));
  if (!written) throw TraceError("cannot write the trace file " + path_ + ": " + Reason(errno));
}

void TraceLog::Close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  file_ = nullptr;
  // A run that traced nothing leaves an empty file, not the earlier run's lines.
  if (overwriting_ != nullptr) overwriting_->cut(file, 0);
  overwriting_ = nullptr;
  errno = 0;
  if (std::fclose(file) != 0) throw TraceError("cannot close the trace file " + path_ + ": " + Reason(errno));
}

}  // namespace quelbar
