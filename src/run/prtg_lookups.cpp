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
  if (health && profile.Health.mode) used.emplace_back(kCpuModeLookup);
  if (health && profile.Health.state && profile.PrtgLookups) used.emplace_back(kCpuRunLookup);
  const auto takesBool = [&profile](const ValueDefinition& value) { return TakesBoolLookup(profile, value); };
  if (std::any_of(profile.Values.begin(), profile.Values.end(), takesBool)) used.emplace_back(kBoolLookup);
  return used;
}

}  // namespace quelbar
