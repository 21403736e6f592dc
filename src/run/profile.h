// The profile: one small text file per sensor that names the controller to
// reach. The probe only reads it.
#pragma once

#include <string_view>

namespace quelbar {

struct Run;
struct ProfileSettings;

// Reads the file at run.profilePath into run.profile. False when there is no
// such file or when address, rack or slot is missing: the run then ends
// silently. Throws ProfileError when the file cannot be read or rack or slot
// is not a whole number.
bool ReadProfile(Run& run);

// Applies one line of a profile to the settings (lines that are no setting
// change nothing). The line comes without its line end.
void ApplyProfileLine(ProfileSettings& settings, std::string_view line);

}  // namespace quelbar
