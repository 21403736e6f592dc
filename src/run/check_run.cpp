#include <string>

#include "plc/connection.h"
#include "plc/requests.h"
#include "run/run.h"
#include "run/runs.h"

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

}  // namespace

bool CheckRun(Run& run) {
  if (!ConnectPlc(run)) return true;

  if (run.profile.PlcFamily == "LOGO!") {
    for (const AreaCheck& check : kAreaChecks) {
      // Cleared before each read so that every verdict speaks of its own area.
      run.errorFlag = false;
      ReadArea(run, check.areaWord);
      run.WriteLine(std::string(check.label) + (run.errorFlag ? "Reading failed" : "Reading is OK"));
    }
  } else {
    if (!ReadPlcClock(run)) {
      AbandonConnection(run);
      return false;
    }
    QueryCatalog(run);
    QueryCpuStatus(run);
    QueryCpInfo(run);
  }

  DisconnectPlc(run);
  return true;
}

}  // namespace quelbar
