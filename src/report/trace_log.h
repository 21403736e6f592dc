// The optional trace file "Profiler.Trc": one time-stamped line per step of a
// run, written only when the run was asked for it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quelbar {

// Owns the open trace file. Each line is handed to the system at once, so a
// killed run leaves every line traced so far, and a failing disk is noticed
// at the line that fails.
class TraceLog {
 public:
  TraceLog() = default;
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Creates the file anew (an existing one is replaced); false when that
  // fails, and LastError() says why in the system's words.
  bool Open(const std::string& path);
  const std::string& LastError() const { return lastError_; }
  bool IsOpen() const { return file_ != nullptr; }
  // Appends text and CR LF; throws TraceError when the file does not take it.
  void WriteLine(std::string_view text);
  // Closes the file if open; throws TraceError when the last lines cannot be kept.
  void Close();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string lastError_;
};

}  // namespace quelbar
