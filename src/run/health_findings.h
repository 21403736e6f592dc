// The health items' findings as both roads give them: each item read as its
// channels with their alarm limits set, its detail for "/Check" and what is
// wrong; an item left out with its reason and, where it is one, the run's
// failure. Each road reads in its own way (the S7 road in run/health.cpp and
// run/restart_health.cpp, the Web API road in run/webapi_items.cpp) and hands
// what it read here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plc/s7/health_records.h"
#include "plc/s7/startup_records.h"
#include "report/channel.h"
#include "report/scan_result.h"
#include "run/health_words.h"

namespace quelbar {

struct Run;

// "Health State": the item's label in its finding, its trace and its failure.
std::string HealthLabel(const char* item);

// A health item read: its channels, its detail for "/Check", and what is wrong.
void AddHealthRead(Run& run, const char* item, std::vector<Channel> channels, std::string detail,
                   std::string wrong = {});
void AddStateRead(Run& run, const HealthChoice& choice, const CpuMode& mode);
void AddCycleRead(Run& run, std::int64_t lastMs, std::int64_t longestMs, std::string detail);
void AddLedsRead(Run& run, const FaultLeds& leds);
void AddConnectionsRead(Run& run, int free);
void AddDiagnosticsRead(Run& run, int recent, const std::string& newest);
void AddLoadRead(Run& run, std::optional<std::int64_t> cpuPercent, std::optional<std::int64_t> communicationPercent);
// Protection: the mode selector and the protection level, with the
// profile's ranges on them.
void AddProtectionRead(Run& run, const ProtectionRecord& record);
// Protection where only the mode selector's position is known (the Web API
// road): the "Mode Selector" channel as the S7 road gives it, with `detail`
// for /Check.
void AddModeSelectorRead(Run& run, int position, const std::string& detail);

// An item the controller does not offer: traced, and left out of the documents.
void AddItemNotOffered(Run& run, const char* item, const std::string& why);
// An item whose request failed or whose answer makes no sense: a failure of the run.
void AddItemFailed(Run& run, const char* item, Finding::Status status, const std::string& why);
// An item whose request failed as a step, judged already: the line gives
// `detail`, the failure names the step.
void AddItemFailed(Run& run, const char* item, std::string detail, Failure failure);
// An answer that does not hold what the item's request promises: reported
// like a refused request.
void AddItemMalformed(Run& run, const char* item, const std::string& why);
// An item read that cannot be judged (no clock to place it in time): no
// channels, no failure. The trace says `traced` where it is given, else `why`.
void AddItemUnjudged(Run& run, const char* item, const std::string& why, const std::string& traced = {});

// How many channels the chosen items give at most.
int HealthChannelCount(const HealthChoice& choice);

}  // namespace quelbar
