// Everything that differs between the probe's hosts (Windows above all,
// Linux too) lives behind this header and its one source file, except the
// network, which the controller access below the run owns (plc/network.h).
#pragma once

#include <string>
#include <string_view>

#include "report/trace_log.h"
#include "run/host.h"

namespace quelbar {

// How the host writes paths: where a path is absolute, and what separates its parts.
enum class PathStyle { Posix, Windows };
extern const char kPathSeparator;
extern const PathStyle kHostPathStyle;

// How a monitoring plugin ends its lines on the host: LF on Linux, where
// monitors split at LF alone and would keep a CR as text (Icinga 2 shows it
// as a blank line), CR LF on Windows.
extern const std::string_view kPluginLineEnd;

// True when something that is not a directory exists at the path.
bool FileExists(const std::string& path);

// Writing a file over in place, as the trace file is (see TraceLog).
extern const FileOverwrite kHostFileOverwrite;

// The value of an environment variable, empty when unset.
std::string EnvironmentValue(const char* name);

// The real console, clock and sleep of the machine.
class SystemHost : public Host {
 public:
  // Puts standard output into binary mode (lines end in exactly CR LF), and
  // keeps a closed standard output or error from being reused (see there).
  SystemHost();
  void WriteStdout(std::string_view bytes) override;
  TimeOfDay Now() override;
  std::int64_t MonotonicMs() override;
  void Pause(int milliseconds) override;
  std::string CurrentDirectory() override;

 private:
  bool stdoutClosed_ = false;
};

// Keeps a write to a closed pipe from killing the process, so that it becomes
// an output error with a diagnosis instead.
void IgnoreBrokenPipes();

}  // namespace quelbar
