/*
 * Carries out one check: set-up reports first, then connecting and reading under the deadline,
 * then the disconnect. Two flags outside the deadline block tell the steps after it how far the
 * run came.
 */
#include <string>

#include "run/controller_requests.h"
#include "run/health.h"
#include "run/process_values.h"
#include "run/outcome_check.h"
#include "run/prtg_lookups.h"
#include "run/run_kinds.h"
#include "run/run_state.h"

namespace quelbar {

namespace {

struct AreaCheck {
  const char* areaWord;
  const char* label;
};

constexpr AreaCheck kAreaChecks[] = {
    {"DigitalInput", "SPS Digital-Input"},
    {"DigitalOutput", "SPS Digital-Output"},
    {"Merker(s)", "SPS Merker(s)"},
};

// The diagnosis of a connected controller. False when the clock read raised.
bool DiagnoseConnected(Run& run) {
  if (run.profile.IsLogo()) {
    // Every verdict speaks of its own area.
    for (const AreaCheck& check : kAreaChecks) ShowArea(run, check.areaWord, check.label);
  } else {
    int clockTime = 0;
    // Without the clock, the rest of the diagnosis is skipped, the process values included.
    if (!ReadPlcClock(run, clockTime)) return false;
    QueryCatalog(run);
    QueryCpuStatus(run);
    QueryCpInfo(run);
    if (run.profile.Health.Any()) ReadHealth(run, run.profile.Health);
  }
  if (!run.profile.Values.empty()) ReadProcessValues(run);
  return true;
}

}  // namespace

bool CheckRun(Run& run) {
  ReportProfileProblems(run);
  ReportHealthForLogo(run);
  ReportPrtgLookups(run);
  bool connected = false;
  bool ended = false;
  UntilDeadline([&] {
    if (!ConnectPlc(run)) return;
    // Set before the diagnosis, so it stays true when the reads are broken off.
    connected = true;
    if (!DiagnoseConnected(run)) {
      AbandonConnection(run);
      ended = true;
    }
  });
  // AbandonConnection has already taken the place of DisconnectPlc here. A failed connect, by
  // contrast, returns true.
  if (ended) return false;
  if (connected) DisconnectPlc(run);
  return true;
}

}  // namespace quelbar
