#include <cstdint>
#include <string>

#include "run/controller_requests.h"
#include "report/range.h"
#include "run/channel_names.h"
#include "run/health.h"
#include "run/process_values.h"
#include "run/outcome_check.h"
#include "run/run_kinds.h"
#include "run/run_state.h"
#include "run/sensor_document.h"
#include "text/text.h"

namespace quelbar {

namespace {

// The S7 road's own timing channels before the values: connection, group,
// disconnect, response time and "Get Values".
constexpr int kS7RoadChannels = 5;

struct KeywordRequest {
  const char* keyword;
  Outcome (*request)(Run&);
};

// Tested and served in this order; each keyword begins with a blank.
constexpr KeywordRequest kKeywordRequests[] = {
    {" AgBlocks", QueryBlockList}, {" Catalog", QueryCatalog}, {" CPU-State", QueryCpuInfo},
    {" CP-Info", QueryCpInfo},     {" Szl-Listing", QuerySzlList},
};

// The second blank-separated word of run.parameterString names the channel.
std::string ChannelWord(const std::string& parameterString) {
  const std::size_t blank = parameterString.find(' ');
  if (blank == std::string::npos) return {};
  const std::string rest = CopyFrom(parameterString, blank + 2) + " ";
  return rest.substr(0, rest.find(' '));
}

void RunDefaultGroup(Run& run, Timing& timing) {
  if (run.profile.IsLogo()) {
    std::int64_t group = QueryArea(run, "DigitalInput").execTime;
    group += QueryArea(run, "DigitalOutput").execTime;
    timing.Write(kDigitalInOutChannel, group);
    return;
  }
  std::int64_t group = QuerySzlList(run).execTime;
  if (run.profile.Family == ControllerFamily::S7_1200) {
    timing.Write(kSzlListingChannel, group);
    return;
  }
  group += QueryBlockList(run).execTime;
  timing.Write(kSzlBlockListingChannel, group);
}

// The requests of a connected run and their channels. False when the clock
// read raised and the run has ended through its fatal document.
bool MeasureConnected(Run& run, Timing& timing, int connectionTime, bool& connected) {
  int firstTime = connectionTime;  // a LOGO! has no clock: its connection is timed
  if (!run.profile.IsLogo() && !ReadPlcClock(run, firstTime)) {
    ReportFatal(run, "Error 1008: SPS Date/Time failed...");
    return false;
  }
  timing.Write(kConnectionTimeChannel, firstTime);

  bool keywordServed = false;
  int lastTime = 0;
  for (const KeywordRequest& entry : kKeywordRequests) {
    if (!run.Has(entry.keyword)) continue;
    lastTime = entry.request(run).execTime;
    keywordServed = true;
  }
  if (keywordServed) {
    // Only the last keyword request is timed.
    timing.Write("RespTime of " + ChannelWord(run.parameterString), lastTime);
  } else {
    RunDefaultGroup(run, timing);
  }

  // The health and value reads are no timed requests: their channels follow the sum.
  if (run.profile.Health.Any() && !run.profile.IsLogo()) ReadHealth(run, run.profile.Health);
  std::int64_t valuesTime = 0;
  if (!run.profile.Values.empty()) valuesTime = ReadProcessValues(run, RoomForValues(run, kS7RoadChannels, run.profile.IsLogo() ? HealthChoice{} : run.profile.Health));

  connected = false;
  timing.Write(kDisconnectTimeChannel, DisconnectPlc(run).execTime);
  timing.WriteTotal(run.profile, kResponseTimeChannel);
  PlaceFindingChannels(run, run.profile.Values.empty() ? std::nullopt : std::optional<std::int64_t>(valuesTime));
  return true;
}

}  // namespace

bool SensorRun(Run& run) {
  ScanResult& output = run.Output();
  output.Begin();
  ReportProfileProblems(run);
  ReportHealthForLogo(run);
  Timing timing(run);
  bool connected = false;
  bool ended = false;
  UntilDeadline([&] {
    if (const std::optional<int> connectionTime = ConnectPlc(run)) {
      connected = true;
      ended = !MeasureConnected(run, timing, *connectionTime, connected);
    }
  });
  if (ended) return false;
  // Where the deadline cut the requests short, the connection still ends cleanly.
  if (connected) DisconnectPlc(run);
  EndSensorDocument(run);
  return true;
}

}  // namespace quelbar
