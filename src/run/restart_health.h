// The health items that tell what happened to a controller between scans:
// Restarts (startups in the diagnostic buffer within the window, and the
// time since the last one), Changes (the user program's and the hardware
// configuration's identifications, compared with those the last scan kept)
// and Protection (the mode selector and the protection level). Their
// findings are built in run/health_findings.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quelbar {

struct Run;
struct HealthChoice;
struct ProfileSettings;

// A window as a profile or command line gives it: a whole number of seconds,
// or one followed by s, m, h or d; from 1 s to 366 d. Empty when it is none.
std::optional<std::int64_t> ParseWindow(const std::string& text);
// The window in the shortest of those forms: "24h", "90s".
std::string WindowText(std::int64_t seconds);
// SPS-Window.: taken into the settings; a text that is no window is reported
// and leaves the day.
void AcceptWindow(ProfileSettings& settings);
// SPS-Switch.: and SPS-Protect: taken into their ranges; a text that holds
// no range is reported and leaves the channel without one.
void AcceptSwitchLimits(ProfileSettings& settings);

void ReadRestarts(Run& run);
// The Web API road's Restarts: a CPU gets a new id (Api.Ping's answer) at
// every restart; the id is kept between scans like the identifications, and
// a new one counts for the window from the scan that saw it, at
// `unixSeconds` (the CPU's clock where it tells it). The first scan records.
void AddRestartsByCpuId(Run& run, const std::string& cpuId, std::int64_t unixSeconds);
// Changes and Protection come from one record, read once for both.
void ReadProtectionAndChanges(Run& run, const HealthChoice& choice);

// The folder where the identifications are kept: SPS-KeepDir: as given, or
// the default state folder; empty when none can be kept (Off, or a host
// without one).
std::string IdentificationsFolder(const ProfileSettings& settings);

}  // namespace quelbar
