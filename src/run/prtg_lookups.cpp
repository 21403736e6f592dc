#include "run/prtg_lookups.h"

#include <algorithm>

#include "run/run_state.h"

namespace quelbar {

bool TakesBoolLookup(const ProfileSettings& profile, const ValueDefinition& value) {
  return profile.PrtgLookups && value.type == ValueType::kBool && !value.warning && !value.error;
}

std::vector<std::string> PrtgLookupsUsed(const ProfileSettings& profile) {
  std::vector<std::string> used;
  // A LOGO! has no health items.
  const bool health = !profile.IsLogo();
  if (health && profile.Health.mode && profile.PrtgLookups) used.emplace_back(kCpuModeLookup);
  if (health && profile.Health.state && profile.PrtgLookups) used.emplace_back(kCpuRunLookup);
  // The Web API road gives the mode selector only.
  if (health && profile.Health.protection && profile.PrtgLookups) used.emplace_back(kModeSelectorLookup);
  if (health && profile.Health.protection && profile.PrtgLookups && !profile.WebApi) {
    used.emplace_back(kProtectionLevelLookup);
  }
  const auto takesBool = [&profile](const ValueDefinition& value) { return TakesBoolLookup(profile, value); };
  if (std::any_of(profile.Values.begin(), profile.Values.end(), takesBool)) used.emplace_back(kBoolLookup);
  return used;
}

// The lookups a PRTG sensor's channels name: PRTG shows them only once
// their files are installed, and takes a channel's lookup when it creates it.
void ReportPrtgLookups(Run& run) {
  if (!ReadByPrtg(run.flavour)) return;
  std::string ids;
  for (const std::string& id : PrtgLookupsUsed(run.profile)) ids += (ids.empty() ? "" : ", ") + id;
  if (ids.empty()) return;
  run.Output().AddNote("PRTG lookups: " + ids +
                       "; install their .ovl files in the lookups\\custom folder of the PRTG core server and load "
                       "them before the sensor's first scan");
}

}  // namespace quelbar
