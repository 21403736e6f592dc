#include "run/tracing.h"

#include <string>

#include "run/platform.h"
#include "run/run_state.h"

namespace quelbar {

std::string TracePath(const Run& run) {
  if (!run.traceFile.empty()) return run.traceFile;
  return run.baseDirectory + kPathSeparator + "Profiler" + ".Trc";
}

bool OpenTrace(Run& run) { return run.trace.Open(TracePath(run), &kHostFileOverwrite); }

void Trace(Run& run, std::string_view message) {
  if (!run.trace.IsOpen()) return;
  std::string line = FormatTime(run.host.Now());
  line.append(" ").append(message);
  run.trace.WriteLine(line);
}

void CloseTrace(Run& run) { run.trace.Close(); }

// The run's own way to the trace, kept with the trace so that the run's state
// needs nothing of it.
void Run::Trace(std::string_view line) { quelbar::Trace(*this, line); }

}  // namespace quelbar
