#include "plc/s7/requests.h"
#include "run/outcome_check.h"
#include "run/run_kinds.h"
#include "run/run_state.h"
#include "run/tracing.h"

namespace quelbar {

bool ReadPlcClock(Run& run, int& execTime) {
  Reply<double> reply;
  try {
    // A refused read leaves the clock as it was; only an error that the
    // request raises ends the run.
    reply = GetPlcDateTime(*run.client, run, run.plcClock);
  } catch (const DeadlineReached&) {
    throw;
  } catch (...) {
    return false;
  }
  run.plcClock = reply.data;
  execTime = reply.execTime;
  Trace(run, "PDU Date/Time: " + FormatDate(run.plcClock) + " " + FormatTime(run.plcClock).substr(0, 5));
  return true;
}

}  // namespace quelbar
