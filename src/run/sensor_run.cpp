#include <cstdint>
#include <string>

#include "run/controller_requests.h"
#include "run/health.h"
#include "run/process_values.h"
#include "run/outcome_check.h"
#include "run/run_roads.h"
#include "run/run_state.h"
#include "text/text.h"

namespace quelbar {

namespace {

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

// The timing channels of a run, and their running total.
class Timing {
 public:
  explicit Timing(Run& run) : output_(run.Output()) {}
  void Write(const std::string& name, std::int64_t milliseconds) {
    total_ += milliseconds;
    output_.AddChannel(Channel::Timing(name, milliseconds));
  }
  // "Pdu Response-Time", the sum, with the profile's limits.
  void WriteTotal(const ProfileSettings& profile) {
    Channel channel = Channel::Timing("Pdu Response-Time", total_);
    channel.warning = profile.ResponseWarning;
    channel.error = profile.ResponseCritical;
    if (channel.warning) channel.warningMessage = "Response time outside the warning range " + channel.warning->text;
    if (channel.error) channel.errorMessage = "Response time outside the critical range " + channel.error->text;
    output_.AddChannel(channel);
  }

 private:
  ScanResult& output_;
  std::int64_t total_ = 0;
};

void RunDefaultGroup(Run& run, Timing& timing) {
  const std::string& family = run.profile.PlcFamily;
  if (family == "LOGO!") {
    std::int64_t group = ReadArea(run, "DigitalInput").execTime;
    group += ReadArea(run, "DigitalOutput").execTime;
    timing.Write("Get Digital In/Outputs", group);
    return;
  }
  std::int64_t group = QuerySzlList(run).execTime;
  if (family == "S7-1200") {
    timing.Write("Get Szl-Listing", group);
    return;
  }
  group += QueryBlockList(run).execTime;
  timing.Write("Get Szl/Block-Listing", group);
}

// The requests of a connected run and their channels. False when the clock
// read raised and the run has ended through its fatal document.
bool MeasureConnected(Run& run, Timing& timing, int connectionTime, bool& connected, HealthReport& health) {
  int firstTime = connectionTime;  // a LOGO! has no clock: its connection is timed
  if (run.profile.PlcFamily != "LOGO!" && !ReadPlcClock(run, firstTime)) {
    ReportFatal(run, "Error 1008: SPS Date/Time failed...");
    return false;
  }
  timing.Write("Pdu Connection-Time", firstTime);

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
  if (run.profile.Health.Any() && run.profile.PlcFamily != "LOGO!") health = ReadHealth(run, run.profile.Health);
  ValuesReport values;
  if (!run.profile.Values.empty()) values = ReadProcessValues(run);

  connected = false;
  timing.Write("Pdu Disconnect-Time", DisconnectPlc(run).execTime);
  timing.WriteTotal(run.profile);
  for (const Channel& channel : health.channels) run.Output().AddChannel(channel);
  for (const Channel& channel : values.channels) run.Output().AddChannel(channel);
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
  HealthReport health;
  try {
    if (const std::optional<int> connectionTime = ConnectPlc(run)) {
      connected = true;
      if (!MeasureConnected(run, timing, *connectionTime, connected, health)) return false;
    }
  } catch (const DeadlineReached&) {
    // The deadline is in the document already; the connection still ends
    // cleanly and so does the document.
    if (connected) DisconnectPlc(run);
  }
  output.AddClosingText(ClosingText(run.profile.Description, health.wrong));
  output.End();
  return true;
}

}  // namespace quelbar
