#include "run/health.h"

#include <cstdio>

#include "plc/s7/health_records.h"
#include "plc/s7/requests.h"
#include "run/channel_names.h"
#include "run/outcome_check.h"
#include "run/prtg_lookups.h"
#include "run/restart_health.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/date_time.h"
#include "text/text.h"

namespace quelbar {

namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

std::optional<Range> RangeOf(const char* text) {
  std::string problem;
  return ParseRange(text, problem);
}

Channel CountChannel(std::string name, std::int64_t value, std::string unit) {
  Channel channel;
  channel.name = std::move(name);
  channel.unit = std::move(unit);
  channel.kind = ChannelKind::Count;
  channel.integer = value;
  return channel;
}

Channel MillisecondsChannel(std::string name, std::int64_t value) {
  Channel channel = CountChannel(std::move(name), value, "ms");
  channel.kind = ChannelKind::Timing;
  return channel;
}

Finding HealthFinding(const char* item) {
  Finding finding;
  finding.topic = Finding::Topic::Health;
  finding.label = std::string("Health ") + item;
  return finding;
}

}  // namespace

std::optional<SzlView> ReadHealthList(Run& run, const char* item, SzlId list, SzlAnswer& answer) {
  Reply<SzlAnswer> reply = ReadSzl(*run.client, run, list.id, list.index);
  Finding finding = HealthFinding(item);
  if (NotOffered(reply)) {
    const std::string why = Trim(reply.text);
    run.TraceStep(finding.label, "not offered: " + why);
    finding.status = Finding::Status::NotOffered;
    finding.detail = why;
    run.Output().AddFinding(std::move(finding));
    return std::nullopt;
  }
  if ((finding.failure = Judge(run, reply, finding.label))) {
    finding.status = Finding::Status::Failed;
    finding.detail = Trim(reply.text);
    run.Output().AddFinding(std::move(finding));
    return std::nullopt;
  }
  answer = std::move(reply.data);
  return answer.View();
}

void AddItemMalformed(Run& run, const char* item, const std::string& why) {
  Finding finding = HealthFinding(item);
  run.TraceStep(finding.label, "malformed answer: " + why);
  finding.status = Finding::Status::Malformed;
  finding.detail = why;
  finding.failure = Failure::Plain(finding.label + ": malformed answer: " + why);
  run.Output().AddFinding(std::move(finding));
}

void AddHealthRead(Run& run, const char* item, std::vector<Channel> channels, std::string detail, std::string wrong) {
  Finding finding = HealthFinding(item);
  for (Channel& channel : channels) channel.role = ChannelRole::Health;
  finding.channels = std::move(channels);
  finding.detail = std::move(detail);
  finding.wrong = std::move(wrong);
  run.Output().AddFinding(std::move(finding));
}

namespace {

// An answer that does not hold what the list promises: reported like a
// refused request.
template <typename T>
bool GoodOrReported(Run& run, const char* item, const Decoded<T>& decoded) {
  if (decoded.ok()) return true;
  AddItemMalformed(run, item, decoded.problem);
  return false;
}

// One item: read, judged and decoded; empty when it is left out.
template <typename T>
std::optional<T> ReadDecoded(Run& run, const char* item, SzlId list, Decoded<T> (*decode)(const SzlView&)) {
  SzlAnswer answer;
  const auto view = ReadHealthList(run, item, list, answer);
  if (!view) return std::nullopt;
  const Decoded<T> decoded = decode(*view);
  if (!GoodOrReported(run, item, decoded)) return std::nullopt;
  return decoded.value;
}

void AddRead(Run& run, const char* item, std::vector<Channel> channels, std::string detail, std::string wrong = {}) {
  AddHealthRead(run, item, std::move(channels), std::move(detail), std::move(wrong));
}

Channel RunChannel(const CpuMode& mode, bool lookup) {
  Channel channel = CountChannel(kCpuRunChannel, mode.running() ? 1 : 0, "");
  channel.error = RangeOf("1:");
  // PRTG keeps the message it got when it created the channel: a running CPU
  // names no mode.
  channel.errorMessage = mode.running() ? "CPU not in RUN" : "CPU not in RUN (" + ModeName(mode.current) + ")";
  if (lookup) channel.lookup = kCpuRunLookup;
  return channel;
}

// The mode itself, judged as its lookup's states say: a CPU starting up
// warns, one stopped, held, defect or in a mode no list names is an error.
// PRTG takes a channel's lookup or its limits, never both: with the lookups
// on, the lookup alone judges it there; else its limits do.
Channel ModeChannel(const CpuMode& mode, bool forPrtg, bool lookups) {
  Channel channel = CountChannel(kCpuModeChannel, mode.current, "");
  if (forPrtg && lookups) {
    channel.lookup = kCpuModeLookup;
    return channel;
  }
  channel.warning = RangeOf("8:9");  // anything but RUN and RUN-REDUNDANT
  channel.error = RangeOf("5:9");    // anything but those and the three STARTUP modes
  // PRTG keeps the messages it got when it created the channel: those name
  // no mode. The other forms take them from each scan.
  const std::string now = "CPU in " + ModeDescription(mode.current);
  const bool warns = Alerts(*channel.warning, mode.current);
  const bool errs = Alerts(*channel.error, mode.current);
  channel.warningMessage = warns && !errs && !forPrtg ? now : "CPU starting up";
  channel.errorMessage = errs && !forPrtg ? now : "CPU not running";
  return channel;
}

// The State and Mode items, from one read of the mode.
void ReadState(Run& run, const HealthChoice& choice) {
  const char* item = choice.state ? "State" : "Mode";
  const auto decoded = ReadDecoded(run, item, kSzlCpuMode, DecodeCpuMode);
  if (!decoded) return;
  AddStateRead(run, choice, *decoded);
}

void ReadCycle(Run& run) {
  const auto decoded = ReadDecoded(run, "Cycle", kSzlOb1StartInfo, DecodeCycleTimes);
  if (!decoded) return;
  AddCycleRead(run, decoded->lastMs, decoded->longestMs,
               "last " + std::to_string(decoded->lastMs) + " ms, longest " + std::to_string(decoded->longestMs) + " ms");
}

void ReadLeds(Run& run) {
  const auto decoded = ReadDecoded(run, "LEDs", kSzlLeds, DecodeSzlFaultLeds);
  if (!decoded) return;
  AddLedsRead(run, *decoded);
}

void ReadConnections(Run& run) {
  const auto decoded = ReadDecoded(run, "Connections", kSzlCommunicationStatus, DecodeFreeConnections);
  if (!decoded) return;
  Channel channel = CountChannel(kFreeConnectionsChannel, *decoded, "#");
  channel.warning = RangeOf("1:");
  channel.warningMessage = "No free connection left";
  AddRead(run, "Connections", {channel}, std::to_string(*decoded) + " free", *decoded < 1 ? "no free connection" : "");
}

void ReadDiagnostics(Run& run) {
  const auto decoded = ReadDecoded(run, "Diagnostics", kSzlNewestDiagnostics, DecodeDiagnosticEntries);
  if (!decoded) return;
  const std::vector<DiagnosticEntry>& entries = *decoded;
  const std::optional<int> recent = CountRecentEntries(entries, run.plcClock);
  if (!recent) {
    // Without the controller's clock no entry can be placed in time.
    Finding finding = HealthFinding("Diagnostics");
    run.TraceStep(finding.label, "no controller clock to compare the entries with");
    finding.status = Finding::Status::Unshowable;
    finding.detail = "no controller clock";
    run.Output().AddFinding(std::move(finding));
    return;
  }
  std::string newest;
  if (!entries.empty()) {
    newest = "event 0x" + Hex4(entries.front().eventId);
    if (entries.front().stamp) {
      newest += " at " + FormatDate(*entries.front().stamp) + " " + FormatTime(*entries.front().stamp);
    }
  }
  AddDiagnosticsRead(run, *recent, newest);
}

}  // namespace

void AddStateRead(Run& run, const HealthChoice& choice, const CpuMode& mode) {
  const char* item = choice.state ? "State" : "Mode";
  std::vector<Channel> channels;
  if (choice.state) channels.push_back(RunChannel(mode, run.profile.PrtgLookups));
  if (choice.mode) channels.push_back(ModeChannel(mode, ReadByPrtg(run.flavour), run.profile.PrtgLookups));
  AddRead(run, item, channels, ModeDescription(mode.current),
          mode.running() ? "" : "CPU in " + ModeDescription(mode.current));
}

void AddCycleRead(Run& run, std::int64_t lastMs, std::int64_t longestMs, std::string detail) {
  AddRead(run, "Cycle", {MillisecondsChannel(kCycleTimeChannel, lastMs), MillisecondsChannel(kCycleTimeMaxChannel, longestMs)},
          std::move(detail));
}

void AddLedsRead(Run& run, const FaultLeds& leds) {
  Channel channel = CountChannel(kFaultLedsChannel, leds.count(), "#");
  channel.error = RangeOf("~:0");
  channel.errorMessage = leds.lit.empty() ? "Fault LED lit" : "Fault LEDs lit: " + Joined(leds.lit);
  AddRead(run, "LEDs", {channel}, leds.lit.empty() ? "no fault LED lit" : "lit: " + Joined(leds.lit),
          leds.lit.empty() ? "" : "fault LEDs " + Joined(leds.lit));
}

void AddDiagnosticsRead(Run& run, int recent, const std::string& newest) {
  AddRead(run, "Diagnostics", {CountChannel(kDiagnosticEventsChannel, recent, "#")},
          std::to_string(recent) + " in the last " + std::to_string(kRecentDiagnosticMinutes) + " minutes" +
              (newest.empty() ? "" : "; newest " + newest),
          recent > 0 ? "newest diagnostic " + newest : "");
}

void AddLoadRead(Run& run, std::optional<std::int64_t> cpuPercent, std::optional<std::int64_t> communicationPercent) {
  std::vector<Channel> channels;
  std::string detail;
  if (cpuPercent) {
    channels.push_back(CountChannel(kCpuLoadChannel, *cpuPercent, "%"));
    detail = "CPU " + std::to_string(*cpuPercent) + " %";
  }
  if (communicationPercent) {
    channels.push_back(CountChannel(kCommunicationLoadChannel, *communicationPercent, "%"));
    detail += (detail.empty() ? "" : ", ") + std::string("communication ") + std::to_string(*communicationPercent) + " %";
  }
  AddRead(run, "Load", std::move(channels), std::move(detail));
}

void AddItemNotOffered(Run& run, const char* item, const std::string& why) {
  Finding finding = HealthFinding(item);
  run.TraceStep(finding.label, "not offered: " + why);
  finding.status = Finding::Status::NotOffered;
  finding.detail = why;
  run.Output().AddFinding(std::move(finding));
}

void AddItemFailed(Run& run, const char* item, Finding::Status status, const std::string& why) {
  Finding finding = HealthFinding(item);
  run.TraceStep(finding.label, why);
  finding.status = status;
  finding.detail = why;
  finding.failure = Failure::Plain(finding.label + ": " + why);
  run.Output().AddFinding(std::move(finding));
}

void ReadHealth(Run& run, const HealthChoice& choice) {
  if (choice.state || choice.mode) ReadState(run, choice);
  if (choice.cycle) ReadCycle(run);
  if (choice.leds) ReadLeds(run);
  if (choice.connections) ReadConnections(run);
  if (choice.diagnostics) ReadDiagnostics(run);
  if (choice.load) AddItemNotOffered(run, "Load", "only the Web API offers it");
  if (choice.restarts) ReadRestarts(run);
  if (choice.changes || choice.protection) ReadProtectionAndChanges(run, choice);
}

int HealthChannelCount(const HealthChoice& choice) {
  return (choice.state ? 1 : 0) + (choice.mode ? 1 : 0) + (choice.cycle ? 2 : 0) + (choice.leds ? 1 : 0) +
         (choice.connections ? 1 : 0) + (choice.diagnostics ? 1 : 0) + (choice.load ? 2 : 0) +
         (choice.restarts ? 2 : 0) + (choice.changes ? 2 : 0) + (choice.protection ? 2 : 0);
}

std::string ClosingText(const std::string& description, const std::vector<std::string>& wrong,
                        const std::vector<std::string>& failures, const std::vector<std::string>& cautions) {
  std::vector<std::string> parts = wrong;
  if (!failures.empty()) {
    // Short: the first few failures; the document lists every one of them.
    constexpr std::size_t kNamed = 3;
    std::string named = std::to_string(failures.size()) + (failures.size() == 1 ? " failure: " : " failures: ");
    for (std::size_t i = 0; i < failures.size() && i < kNamed; ++i) named += (i > 0 ? "; " : "") + Trim(failures[i]);
    if (failures.size() > kNamed) named += " (and " + std::to_string(failures.size() - kNamed) + " more)";
    parts.push_back(named);
  }
  for (const std::string& caution : cautions) parts.push_back(Trim(caution));
  if (parts.empty()) return "(SPS) " + description + ": System Informations / Responses";
  std::string text = "(SPS) " + description + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "; " : "") + parts[i];
  return text;
}

}  // namespace quelbar
