// The controller's health in a scan: which items the profile chooses
// (SPS-Health.: State, Cycle, LEDs, Connections, Diagnostics, or All for
// these five; and Mode), and reading them as channels with their alarm limits
// already set.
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
  // The mode as a number for PRTG's lookup: not part of All, which keeps
  // the channels it always had.
  bool mode = false;
  bool Any() const { return state || cycle || leds || connections || diagnostics || mode; }
};

// The words of an SPS-Health.: value, separated by blanks or commas, in any
// case. Words that name no item are handed back in `unknown`.
HealthChoice ParseHealthWords(std::string_view text, std::vector<std::string>& unknown);

// Reads the chosen items from the connected controller, each one request
// under the run's deadline, and adds a finding for each to the run's output
// (with its channels when it was read). An item the controller does not
// offer is traced and left out; an answer that cannot be decoded, or a
// request that fails otherwise, is reported like a refused request.
void ReadHealth(Run& run, const HealthChoice& choice);

// How many channels the chosen items give at most.
int HealthChannelCount(const HealthChoice& choice);

// The closing text of a sensor run: today's text, or when health items tell
// that something is wrong, what it is; and the failures named, when given.
std::string ClosingText(const std::string& description, const std::vector<std::string>& wrong,
                        const std::vector<std::string>& failures = {});

}  // namespace quelbar
