// The controller's health in a scan: which items the profile chooses
// (SPS-Health.: State, Cycle, LEDs, Connections, Diagnostics, or All), and
// reading them as channels with their alarm limits already set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/channel.h"

namespace quelbar {

struct Run;

struct HealthChoice {
  bool state = false;
  bool cycle = false;
  bool leds = false;
  bool connections = false;
  bool diagnostics = false;
  bool Any() const { return state || cycle || leds || connections || diagnostics; }
};

// The words of an SPS-Health.: value, separated by blanks or commas, in any
// case. Words that name no item are handed back in `unknown`.
HealthChoice ParseHealthWords(std::string_view text, std::vector<std::string>& unknown);

// What the health reads of one run came to.
struct HealthReport {
  std::vector<Channel> channels;  // in the order of the items
  std::vector<std::string> wrong;  // what is wrong, in a few words each, for the closing text
  std::vector<std::string> checkLines;  // one line per item, for "/Check"
};

// Reads the chosen items from the connected controller, each one request
// under the run's deadline. An item the controller does not offer is traced
// and left out; an answer that cannot be decoded, or a request that fails
// otherwise, is reported like a refused request.
HealthReport ReadHealth(Run& run, const HealthChoice& choice);

// The closing text of a sensor run: today's text, or when health items tell
// that something is wrong, what it is.
std::string ClosingText(const std::string& description, const std::vector<std::string>& wrong);

}  // namespace quelbar
