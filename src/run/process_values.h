// Process values as channels: the profile's SPS-Value..: lines, read after
// the timed requests (and the health items) in as few multi-read calls as
// fit; their findings are built in run/findings.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "plc/s7/value_decoding.h"
#include "report/channel.h"
#include "report/scan_result.h"
#include "run/findings.h"
#include "run/value_line.h"

namespace quelbar {

struct Run;
struct ProfileSettings;

// Checks the profile's value lines: the good ones become its values, each bad
// one a problem of the profile that names the line and what is wrong.
void AcceptValueLines(ProfileSettings& settings);

// Reads the first `room` of the profile's values (a PRTG sensor has room for
// only so many channels) from the connected controller and adds a finding for each to the run's output (with its
// channel when it was read); the values beyond the room are reported by name
// and left out. A value the controller refuses, or that cannot be shown, is
// reported with its channel's name and left out; the others are still read.
// Answers the time the reads took ("Get Values").
std::int64_t ReadProcessValues(Run& run, std::size_t room = SIZE_MAX);

}  // namespace quelbar
