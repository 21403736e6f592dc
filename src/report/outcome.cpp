/*
 * Turns a request's result code into a trace line and, on failure, into the run's error flag and
 * one message whose form depends on the check mode.
 */
#include "report/outcome.h"

#include <string>

#include "plc/s7_client.h"
#include "report/result_writer.h"
#include "report/trace_log.h"
#include "run/run.h"
#include "text/text.h"

namespace quelbar {

bool CheckOutcome(Run& run, int code, std::string_view name) {
  const std::string nameText(name);
  if (code == 0) {
    Trace(run, "SPS " + nameText + ": OK");
    return true;
  }
  // Negative codes come from the library's own bookkeeping, not from the controller.
  const std::string failure = code < 0 ? "SPS Library Error (-1)" : "SPS " + Trim(ErrorText(code));
  const std::string trimmedName = Trim(name);
  Trace(run, "SPx " + trimmedName + " --> " + failure);
  run.errorFlag = true;
  if (run.CheckMode()) {
    run.WriteLine("* SPS Function.......:  " + nameText + " failed...");
  } else {
    ReportFailure(run, trimmedName + ": " + failure);
  }
  return false;
}

}  // namespace quelbar
