#include "run/health.h"

#include <cctype>
#include <cstdio>

#include "plc/health_records.h"
#include "plc/requests.h"
#include "run/outcome_check.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/date_time.h"

namespace quelbar {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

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

// The label of an item's line in "/Check", 25 characters like the others.
std::string CheckLabel(const std::string& item) {
  std::string label = "* Health " + item;
  label.resize(23, '.');
  return label + ":  ";
}

// One health read: the SZL, judged. Empty when the item is left out: not
// offered by the controller (traced), or a failure (reported).
std::optional<SzlView> ReadItem(Run& run, const char* item, SzlId list, plc::SzlAnswer& answer,
                                HealthReport& report) {
  Reply<plc::SzlAnswer> reply = plc::ReadSzl(*run.client, run, list.id, list.index);
  if (reply.notMade) ReportDeadline(run);
  const std::string name = std::string("Health ") + item;
  if (plc::NotOffered(reply)) {
    const std::string why = Trim(reply.text);
    Trace(run, "SPx " + name + " --> not offered: " + why);
    report.checkLines.push_back(CheckLabel(item) + "not offered (" + why + ")");
    return std::nullopt;
  }
  if (!CheckOutcome(run, reply, name)) {
    report.checkLines.push_back(CheckLabel(item) + "failed (" + Trim(reply.text) + ")");
    return std::nullopt;
  }
  answer = std::move(reply.data);
  return SzlView(static_cast<std::uint16_t>(answer.recordLength), static_cast<std::uint16_t>(answer.recordCount),
                 answer.data.data(), answer.data.size());
}

// An answer that does not hold what the list promises: reported like a
// refused request.
template <typename T>
bool Decoded(Run& run, const char* item, const SzlDecoded<T>& decoded, HealthReport& report) {
  if (decoded.ok()) return true;
  const std::string name = std::string("Health ") + item;
  Trace(run, "SPx " + name + " --> malformed answer: " + decoded.malformed);
  ReportFailure(run, name + ": malformed answer: " + decoded.malformed);
  report.checkLines.push_back(CheckLabel(item) + "malformed answer (" + decoded.malformed + ")");
  return false;
}

// One item: read, judged and decoded; empty when it is left out.
template <typename T>
std::optional<T> ReadDecoded(Run& run, const char* item, SzlId list, SzlDecoded<T> (*decode)(const SzlView&),
                             HealthReport& report) {
  plc::SzlAnswer answer;
  const auto view = ReadItem(run, item, list, answer, report);
  if (!view) return std::nullopt;
  const SzlDecoded<T> decoded = decode(*view);
  if (!Decoded(run, item, decoded, report)) return std::nullopt;
  return decoded.value;
}

void ReadState(Run& run, HealthReport& report) {
  const auto decoded = ReadDecoded(run, "State", kSzlCpuMode, DecodeCpuMode, report);
  if (!decoded) return;
  const CpuMode mode = *decoded;
  Channel channel = CountChannel("CPU Run", mode.running() ? 1 : 0, "");
  channel.error = RangeOf("1:");
  // PRTG keeps the message it got when it created the channel: a running CPU
  // names no mode.
  channel.errorMessage = mode.running() ? "CPU not in RUN" : "CPU not in RUN (" + ModeName(mode.current) + ")";
  report.channels.push_back(channel);
  if (!mode.running()) report.wrong.push_back("CPU in " + ModeDescription(mode.current));
  report.checkLines.push_back(CheckLabel("State") + ModeDescription(mode.current));
}

void ReadCycle(Run& run, HealthReport& report) {
  const auto decoded = ReadDecoded(run, "Cycle", kSzlOb1StartInfo, DecodeCycleTimes, report);
  if (!decoded) return;
  report.channels.push_back(MillisecondsChannel("Cycle Time", decoded->lastMs));
  report.channels.push_back(MillisecondsChannel("Cycle Time Max", decoded->longestMs));
  report.checkLines.push_back(CheckLabel("Cycle") + "last " + std::to_string(decoded->lastMs) +
                              " ms, longest " + std::to_string(decoded->longestMs) + " ms");
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

void ReadLeds(Run& run, HealthReport& report) {
  const auto decoded = ReadDecoded(run, "LEDs", kSzlLeds, DecodeFaultLeds, report);
  if (!decoded) return;
  const FaultLeds& leds = *decoded;
  Channel channel = CountChannel("Fault LEDs", leds.count(), "#");
  channel.error = RangeOf("~:0");
  channel.errorMessage = leds.lit.empty() ? "Fault LED lit" : "Fault LEDs lit: " + Joined(leds.lit);
  report.channels.push_back(channel);
  if (!leds.lit.empty()) report.wrong.push_back("fault LEDs " + Joined(leds.lit));
  report.checkLines.push_back(CheckLabel("LEDs") + (leds.lit.empty() ? "no fault LED lit" : "lit: " + Joined(leds.lit)));
}

void ReadConnections(Run& run, HealthReport& report) {
  const auto decoded = ReadDecoded(run, "Connections", kSzlCommunicationStatus, DecodeFreeConnections, report);
  if (!decoded) return;
  Channel channel = CountChannel("Free Connections", *decoded, "#");
  channel.warning = RangeOf("1:");
  channel.warningMessage = "No free connection left";
  report.channels.push_back(channel);
  if (*decoded < 1) report.wrong.push_back("no free connection");
  report.checkLines.push_back(CheckLabel("Connections") + std::to_string(*decoded) + " free");
}

void ReadDiagnostics(Run& run, HealthReport& report) {
  const auto decoded = ReadDecoded(run, "Diagnostics", kSzlNewestDiagnostics, DecodeDiagnosticEntries, report);
  if (!decoded) return;
  const std::vector<DiagnosticEntry>& entries = *decoded;
  const std::optional<int> recent = CountRecentEntries(entries, run.plcClock);
  if (!recent) {
    // Without the controller's clock no entry can be placed in time.
    Trace(run, "SPx Health Diagnostics --> no controller clock to compare the entries with");
    report.checkLines.push_back(CheckLabel("Diagnostics") + "not counted (no controller clock)");
    return;
  }
  report.channels.push_back(CountChannel("Diagnostic Events", *recent, "#"));
  std::string newest;
  if (!entries.empty()) {
    newest = "event 0x" + Hex4(entries.front().eventId);
    if (entries.front().stamp) {
      newest += " at " + FormatDate(*entries.front().stamp) + " " + FormatTime(*entries.front().stamp);
    }
  }
  if (*recent > 0) report.wrong.push_back("newest diagnostic " + newest);
  report.checkLines.push_back(CheckLabel("Diagnostics") + std::to_string(*recent) + " in the last " +
                              std::to_string(kRecentDiagnosticMinutes) + " minutes" +
                              (newest.empty() ? "" : "; newest " + newest));
}

}  // namespace

HealthChoice ParseHealthWords(std::string_view text, std::vector<std::string>& unknown) {
  HealthChoice choice;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(" ,\t", start);
    const std::string_view word = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (word.empty()) continue;
    const std::string lower = Lower(word);
    if (lower == "state") {
      choice.state = true;
    } else if (lower == "cycle") {
      choice.cycle = true;
    } else if (lower == "leds") {
      choice.leds = true;
    } else if (lower == "connections") {
      choice.connections = true;
    } else if (lower == "diagnostics") {
      choice.diagnostics = true;
    } else if (lower == "all") {
      choice = HealthChoice{true, true, true, true, true};
    } else {
      unknown.emplace_back(word);
    }
  }
  return choice;
}

HealthReport ReadHealth(Run& run, const HealthChoice& choice) {
  HealthReport report;
  if (choice.state) ReadState(run, report);
  if (choice.cycle) ReadCycle(run, report);
  if (choice.leds) ReadLeds(run, report);
  if (choice.connections) ReadConnections(run, report);
  if (choice.diagnostics) ReadDiagnostics(run, report);
  return report;
}

std::string ClosingText(const std::string& description, const std::vector<std::string>& wrong) {
  if (wrong.empty()) return "(SPS) " + description + ": System Informations / Responses";
  std::string text = "(SPS) " + description + ": ";
  for (std::size_t i = 0; i < wrong.size(); ++i) text += (i > 0 ? "; " : "") + wrong[i];
  return text;
}

}  // namespace quelbar
