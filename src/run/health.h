// The controller's health in a scan: which items the profile chooses
// (SPS-Health.: State, Cycle, LEDs, Connections, Diagnostics, or All for
// these five; Mode; Load, which only the Web API offers; Restarts, Changes,
// Protection), and reading them as channels with their alarm limits already
// set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <cstdint>
#include <optional>

#include "plc/health_records.h"
#include "plc/requests.h"
#include "report/channel.h"
#include "report/scan_result.h"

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

// Reads the chosen items from the connected controller, each one request
// under the run's deadline, and adds a finding for each to the run's output
// (with its channels when it was read). An item the controller does not
// offer is traced and left out; an answer that cannot be decoded, or a
// request that fails otherwise, is reported like a refused request.
void ReadHealth(Run& run, const HealthChoice& choice);

// A health item read on either road, as its finding with its channels.
void AddStateRead(Run& run, const HealthChoice& choice, const CpuMode& mode);
void AddCycleRead(Run& run, std::int64_t lastMs, std::int64_t longestMs, std::string detail);
void AddLedsRead(Run& run, const FaultLeds& leds);
void AddDiagnosticsRead(Run& run, int recent, const std::string& newest);
void AddLoadRead(Run& run, std::optional<std::int64_t> cpuPercent, std::optional<std::int64_t> communicationPercent);
// One list read for an item, judged: empty when the item is left out (not
// offered, or failed: its finding says which).
std::optional<SzlView> ReadHealthList(Run& run, const char* item, SzlId list, plc::SzlAnswer& answer);
// An answer that does not hold what the list promises: reported like a refused request.
void AddItemMalformed(Run& run, const char* item, const std::string& why);
// A health item read: its channels, its detail for "/Check", and what is wrong.
void AddHealthRead(Run& run, const char* item, std::vector<Channel> channels, std::string detail,
                   std::string wrong = {});
// An item the controller does not offer: traced, and left out of the documents.
void AddItemNotOffered(Run& run, const char* item, const std::string& why);
// An item whose request failed or whose answer makes no sense: a failure of the run.
void AddItemFailed(Run& run, const char* item, Finding::Status status, const std::string& why);

// How many channels the chosen items give at most.
int HealthChannelCount(const HealthChoice& choice);

// The closing text of a sensor run: today's text, or when health items tell
// that something is wrong, what it is; the failures named, when given; and
// last the cautions, which no reader may miss.
std::string ClosingText(const std::string& description, const std::vector<std::string>& wrong,
                        const std::vector<std::string>& failures, const std::vector<std::string>& cautions);

}  // namespace quelbar
