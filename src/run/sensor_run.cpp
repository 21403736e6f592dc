#include <cstdint>
#include <string>

#include "plc/connection.h"
#include "plc/requests.h"
#include "report/result_writer.h"
#include "run/run.h"
#include "run/runs.h"
#include "text/text.h"

namespace quelbar {

namespace {

constexpr const char* kUnit = " mSec";

struct KeywordRequest {
  const char* keyword;
  void (*request)(Run&);
};

// Tested and served in this order; each keyword begins with a blank.
constexpr KeywordRequest kKeywordRequests[] = {
    {" AgBlocks", QueryBlockList}, {" Catalog", QueryCatalog}, {" CPU-State", QueryCpuInfo},
    {" CP-Info", QueryCpInfo},     {" Szl-Listing", QuerySzlList},
};

// The second blank-separated word of the ParameterString names the channel.
std::string ChannelWord(const std::string& parameterString) {
  const std::size_t blank = parameterString.find(' ');
  if (blank == std::string::npos) return {};
  const std::string rest = CopyFrom(parameterString, blank + 2) + " ";
  return rest.substr(0, rest.find(' '));
}

class Timing {
 public:
  explicit Timing(Run& run) : run_(run) {}
  // The execution time of the request just made, added to the total.
  std::int32_t Take() {
    const std::int32_t time = run_.client->ExecTime();
    total_ += time;
    return time;
  }
  std::int32_t Total() const { return total_; }

 private:
  Run& run_;
  std::int32_t total_ = 0;
};

void WriteTimeChannel(Run& run, const std::string& name, std::int32_t milliseconds) {
  WriteChannel(run, name, std::to_string(milliseconds), kUnit);
}

void RunDefaultGroup(Run& run, Timing& timing) {
  const std::string& family = run.profile.PlcFamily;
  if (family == "LOGO!") {
    ReadArea(run, "DigitalInput");
    std::int32_t group = timing.Take();
    ReadArea(run, "DigitalOutput");
    group += timing.Take();
    WriteTimeChannel(run, "Get Digital In/Outputs", group);
    return;
  }
  QuerySzlList(run);
  std::int32_t group = timing.Take();
  if (family == "S7-1200") {
    WriteTimeChannel(run, "Get Szl-Listing", group);
    return;
  }
  QueryBlockList(run);
  group += timing.Take();
  WriteTimeChannel(run, "Get Szl/Block-Listing", group);
}

}  // namespace

bool SensorRun(Run& run) {
  Timing timing(run);
  WriteHeader(run);
  if (ConnectPlc(run)) {
    if (run.profile.PlcFamily != "LOGO!" && !ReadPlcClock(run)) {
      ReportFatal(run, "Error 1008: SPS Date/Time failed...");
      return false;
    }
    WriteTimeChannel(run, "Pdu Connection-Time", timing.Take());

    bool keywordServed = false;
    for (const KeywordRequest& entry : kKeywordRequests) {
      if (!run.Has(entry.keyword)) continue;
      entry.request(run);
      keywordServed = true;
    }
    if (keywordServed) {
      // Only the last keyword request is timed.
      WriteTimeChannel(run, "RespTime of " + ChannelWord(run.parameterString), timing.Take());
    } else {
      RunDefaultGroup(run, timing);
    }

    DisconnectPlc(run);
    WriteTimeChannel(run, "Pdu Disconnect-Time", timing.Take());
    WriteTimeChannel(run, "Pdu Response-Time", timing.Total());
  }
  WriteClosingText(run, "(SPS) " + run.profile.Description + ": System Informations / Responses");
  WriteFooter(run);
  return true;
}

}  // namespace quelbar
