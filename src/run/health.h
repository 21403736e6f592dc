// The controller's health in a scan: reading the items the profile chooses
// (run/health_words.h) as channels with their alarm limits already set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <cstdint>
#include <optional>

#include "plc/s7/health_records.h"
#include "plc/s7/requests.h"
#include "report/channel.h"
#include "report/scan_result.h"
#include "run/health_words.h"

namespace quelbar {

struct Run;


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
std::optional<SzlView> ReadHealthList(Run& run, const char* item, SzlId list, SzlAnswer& answer);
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
