// The optional trace file "Profiler.Trc": one time-stamped line per step of a
// run, written only when the run was asked for it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quelbar {

// What the host offers to write a file over in place: opening an existing
// regular file for update without losing its bytes (nullptr when there is
// none or it cannot), and cutting an open file to a length.
struct FileOverwrite {
  std::FILE* (*openExisting)(const std::string& path);
  bool (*cut)(std::FILE* file, long length);
};

// Owns the open trace file. Each line is handed to the system at once, so a
// killed run leaves every line traced so far, and a failing disk is noticed
// at the line that fails.
class TraceLog {
 public:
  TraceLog() = default;
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Opens the file for a new trace, an existing one losing its lines; false
  // when that fails, and LastError() says why in the system's words. With
  // `overwrite`, an earlier trace file is written over in place and cut after
  // the first line: truncating it at once makes the file system free and
  // allocate its blocks again, which costs a sensor run more than all of its
  // trace lines, the most on a busy disk.
  bool Open(const std::string& path, const FileOverwrite* overwrite = nullptr);
  const std::string& LastError() const { return lastError_; }
  bool IsOpen() const { return file_ != nullptr; }
  // Appends text and CR LF; throws TraceError when the file does not take it.
  void WriteLine(std::string_view text);
  // Closes the file if open; throws TraceError when the last lines cannot be kept.
  void Close();

 private:
  bool Put(std::string_view text);
  bool CutAfterFirstLine(std::string_view firstLine);

  std::FILE* file_ = nullptr;
  // Set while an earlier file is written over and not yet cut after this
  // run's first line.
  const FileOverwrite* overwriting_ = nullptr;
  std::string path_;
  std::string lastError_;
};

}  // namespace quelbar
