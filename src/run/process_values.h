// Process values as channels: the profile's SPS-Value..: lines, read after
// the timed requests (and the health items) in as few multi-read calls as fit.
#pragma once

#include <string>
#include <vector>

#include "report/channel.h"
#include "run/value_line.h"

namespace quelbar {

struct Run;
struct ProfileSettings;

// Checks the profile's value lines: the good ones become its values, each bad
// one a problem of the profile that names the line and what is wrong.
void AcceptValueLines(ProfileSettings& settings);

struct ValuesReport {
  std::vector<Channel> channels;  // "Get Values" first, then each value read, in the profile's order
  std::vector<std::string> checkLines;  // one line per value, for "/Check"
};

// Reads the profile's values from the connected controller. A value the
// controller refuses, or that cannot be shown, is reported with its channel's
// name and left out; the others are still read and written.
ValuesReport ReadProcessValues(Run& run);

}  // namespace quelbar
