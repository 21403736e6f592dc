// The run's trace file "Profiler.Trc" in run.baseDirectory.
#pragma once

#include <string_view>

namespace quelbar {

struct Run;

// Opens "Profiler.Trc" in run.baseDirectory and switches tracing on; false when
// the file cannot be created.
bool OpenTrace(Run& run);
// "hh:mm:ss " + message as one line, while tracing is on; nothing otherwise.
void Trace(Run& run, std::string_view message);
void CloseTrace(Run& run);

}  // namespace quelbar
