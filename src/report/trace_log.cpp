#include "report/trace_log.h"

#include <cerrno>
#include <cstring>

#include "report/errors.h"

namespace quelbar {

namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

}  // namespace

TraceLog::~TraceLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TraceLog::Open(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  path_ = path;
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
  lastError_ = file_ != nullptr ? "" : Reason(errno);
  return file_ != nullptr;
}

void TraceLog::WriteLine(std::string_view text) {
  if (file_ == nullptr) return;
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
                       std::fwrite("\r\n", 1, 2, file_) == 2 && std::fflush(file_) == 0;
  if (!written) throw TraceError("cannot write the trace file " + path_ + ": " + Reason(errno));
}

void TraceLog::Close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(file) != 0) throw TraceError("cannot close the trace file " + path_ + ": " + Reason(errno));
}

}  // namespace quelbar
