// Which health items the profile chooses (SPS-Health.: State, Cycle, LEDs,
// Connections, Diagnostics, or All for these five; Mode; Load, which only
// the Web API offers; Restarts, Changes, Protection): read by the profile and
// the command line, and by both roads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelbar {

struct HealthChoice {
  bool state = false;
  bool cycle = false;
  bool leds = false;
  bool connections = false;
  bool diagnostics = false;
  // The mode as a number for PRTG's lookup: not part of All, which keeps
  // the channels it always had.
  bool mode = false;
  // CPU and communication load: only the Web API offers them.
  bool load = false;
  // Startups within the window and the time since the last one; the
  // program's and hardware configuration's changes; the mode selector and
  // protection level. None of them is part of All.
  bool restarts = false;
  bool changes = false;
  bool protection = false;
  // All was among the words: on the Web API road it takes the load too.
  bool all = false;
  bool Any() const {
    return state || cycle || leds || connections || diagnostics || mode || load || restarts || changes || protection;
  }
};

// The words of an SPS-Health.: value, separated by blanks or commas, in any
// case. Words that name no item are handed back in `unknown`.
HealthChoice ParseHealthWords(std::string_view text, std::vector<std::string>& unknown);
// The words ParseHealthWords knows, as a message lists them.
extern const char kHealthWordList[];

}  // namespace quelbar
