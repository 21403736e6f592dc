#include <string>

#include "run/controller_requests.h"
#include "run/health.h"
#include "run/process_values.h"
#include "run/outcome_check.h"
#include "run/run_roads.h"
#include "run/run_state.h"

namespace quelbar {

namespace {

struct AreaCheck {
  const char* areaWord;
  const char* label;
};

constexpr AreaCheck kAreaChecks[] = {
    {"DigitalInput", "* SPS Digital-Input....:  "},
    {"DigitalOutput", "* SPS Digital-Output.:  "},
    {"Merker(s)", "* SPS Merker(s)........:  "},
};

// One line per process value: what it reads, or why it cannot be read.
void CheckValues(Run& run) {
  if (run.profile.Values.empty()) return;
  for (const std::string& line : ReadProcessValues(run).checkLines) run.Output().AddLine(line);
}

// The diagnosis of a connected controller. False when the clock read raised.
bool DiagnoseConnected(Run& run) {
  if (run.profile.PlcFamily == "LOGO!") {
    for (const AreaCheck& check : kAreaChecks) {
      // Every verdict speaks of its own area.
      const bool read = ReadArea(run, check.areaWord).Ok();
      run.Output().AddLine(std::string(check.label) + (read ? "Reading is OK" : "Reading failed"));
    }
    CheckValues(run);
    return true;
  }
  int clockTime = 0;
  if (!ReadPlcClock(run, clockTime)) return false;
  QueryCatalog(run);
  QueryCpuStatus(run);
  QueryCpInfo(run);
  if (run.profile.Health.Any()) {
    for (const std::string& line : ReadHealth(run, run.profile.Health).checkLines) run.Output().AddLine(line);
  }
  CheckValues(run);
  return true;
}

}  // namespace

bool CheckRun(Run& run) {
  ReportProfileProblems(run);
  ReportHealthForLogo(run);
  bool connected = false;
  try {
    if (!ConnectPlc(run)) return true;
    connected = true;
    if (!DiagnoseConnected(run)) {
      AbandonConnection(run);
      return false;
    }
  } catch (const DeadlineReached&) {
    // Reported already; the connection still ends below.
  }
  if (connected) DisconnectPlc(run);
  return true;
}

}  // namespace quelbar
