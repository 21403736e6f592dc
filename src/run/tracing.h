// The run's trace file: "Profiler.Trc" in run.baseDirectory, or the file
// that the command line names.
#pragma once

#include <string>
#include <string_view>

namespace quelbar {

struct Run;

// "Profiler.Trc" in run.baseDirectory, or the file the command line names.
std::string TracePath(const Run& run);
// Opens the trace file and switches tracing on; false when the file cannot be
// created (run.trace.LastError() says why).
bool OpenTrace(Run& run);
// "hh:mm:ss " + message as one line, while tracing is on; nothing otherwise.
void Trace(Run& run, std::string_view message);
void CloseTrace(Run& run);

}  // namespace quelbar
