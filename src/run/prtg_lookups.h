// PRTG value lookups: files installed in PRTG's lookups\custom folder that
// show a channel's value as a word with a state. The document names a
// channel's lookup; PRTG takes it when it creates the channel. The files are
// in prtg/lookups/, one per id.
#pragma once

#include <string>
#include <vector>

namespace quelbar {

struct ProfileSettings;
struct ValueDefinition;

// The operating mode, each by name: RUN and RUN-REDUNDANT Ok, STARTUP
// Warning, STOP, HOLD, DEFECT and unknown modes Error ("CPU Mode").
inline constexpr const char* kCpuModeLookup = "quelbar.s7.mode";
// 1 RUN Ok, 0 not in RUN Error ("CPU Run").
inline constexpr const char* kCpuRunLookup = "quelbar.s7.run";
// The mode selector: 0 unknown, 1 RUN, 2 RUN-P, 3 STOP, 4 MRES; and the
// protection level that applies, 1 to 3. Neither has a state of its own
// ("Mode Selector", "Protection Level").
inline constexpr const char* kModeSelectorLookup = "quelbar.s7.selector";
inline constexpr const char* kProtectionLevelLookup = "quelbar.s7.protection";
// 0 false, 1 true, with no state of their own (BOOL values).
inline constexpr const char* kBoolLookup = "quelbar.bool";

// A BOOL value shows its lookup when the profile asks for lookups and the
// value has no range: PRTG may judge a channel by its lookup's states alone,
// and this lookup has none, so a range stays with the limits.
bool TakesBoolLookup(const ProfileSettings& profile, const ValueDefinition& value);

// The lookups that the profile's channels name, in the order above.
std::vector<std::string> PrtgLookupsUsed(const ProfileSettings& profile);

// "/Check" in the Xml form names the lookups the profile's channels use:
// PRTG shows them only once their files are installed.
struct Run;
void ReportPrtgLookups(Run& run);

}  // namespace quelbar
