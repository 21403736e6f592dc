#include "report/trace_log.h"
#include "run/run.h"
#include "run/runs.h"

namespace quelbar {

bool ReadPlcClock(Run& run) {
  try {
    // A refused read leaves the clock as it was; only an error that the
    // request raises ends the run.
    run.client->GetPlcDateTime(run.plcClock);
  } catch (...) {
    return false;
  }
  Trace(run, "PDU Date/Time: " + FormatDate(run.plcClock) + " " + FormatTime(run.plcClock).substr(0, 5));
  return true;
}

}  // namespace quelbar
