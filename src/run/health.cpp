/*
 * Reads the chosen health items one after another and composes the run's closing line. For the
 * items read here, ReadDecoded fetches a list, decodes it and reports a malformed answer; when it
 * comes back empty the reader simply returns, and the next item is still tried. Decoded data goes
 * on to the builder for its item, such as AddCycleRead. Diagnostics are judged against
 * run.plcClock, so the clock has to be in place before ReadHealth is called.
 */
#include "run/health.h"

#include <cstdio>

#include "plc/s7/health_records.h"
#include "plc/s7/requests.h"
#include "run/health_list_read.h"
#include "run/restart_health.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/date_time.h"
#include "text/text.h"

namespace quelbar {

namespace {

// The mask keeps the text to four digits, which fit the buffer with their terminator: 0x1A gives
// "001A".
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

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
  // The answer stays in this frame until decoding is done, and only the decoded value leaves it,
  // so decode must not return anything that points into the view.
  SzlAnswer answer;
  const auto view = ReadHealthList(run, item, list, answer);
  if (!view) return std::nullopt;
  const Decoded<T> decoded = decode(*view);
  if (!GoodOrReported(run, item, decoded)) return std::nullopt;
  return decoded.value;
}

// The State and Mode items, from one read of the mode.
void ReadState(Run& run, const HealthChoice& choice) {
  // With both items chosen there is still one read, and a failure of it is reported once, under
  // "State".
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
  AddConnectionsRead(run, *decoded);
}

void ReadDiagnostics(Run& run) {
  const auto decoded = ReadDecoded(run, "Diagnostics", kSzlNewestDiagnostics, DecodeDiagnosticEntries);
  if (!decoded) return;
  const std::vector<DiagnosticEntry>& entries = *decoded;
  const std::optional<int> recent = CountRecentEntries(entries, run.plcClock);
  if (!recent) {
    // Without the controller's clock no entry can be placed in time.
    return AddItemUnjudged(run, "Diagnostics", "no controller clock", "no controller clock to compare the entries with");
  }
  std::string newest;
  if (!entries.empty()) {
    // The first entry is taken as the newest. Its stamp is optional, so the text may name the
    // event without a time; with no entries at all it stays empty.
    newest = "event 0x" + Hex4(entries.front().eventId);
    if (entries.front().stamp) {
      newest += " at " + FormatDate(*entries.front().stamp) + " " + FormatTime(*entries.front().stamp);
    }
  }
  AddDiagnosticsRead(run, *recent, newest);
}

}  // namespace

void ReadHealth(Run& run, const HealthChoice& choice) {
  if (choice.state || choice.mode) ReadState(run, choice);
  if (choice.cycle) ReadCycle(run);
  if (choice.leds) ReadLeds(run);
  if (choice.connections) ReadConnections(run);
  if (choice.diagnostics) ReadDiagnostics(run);
  // No request is made for this item; choosing it only yields the note that it is not offered.
  if (choice.load) AddItemNotOffered(run, "Load", "only the Web API offers it");
  if (choice.restarts) ReadRestarts(run);
  // One call serves both items and gets the whole choice, so choosing both does not run it twice.
  if (choice.changes || choice.protection) ReadProtectionAndChanges(run, choice);
}

// The parts keep a fixed order, what is wrong, then failures, then cautions, joined by "; ". All
// failures together form one part.
std::string ClosingText(const std::string& description, const std::vector<std::string>& wrong,
                        const std::vector<std::string>& failures, const std::vector<std::string>& cautions) {
  std::vector<std::string> parts = wrong;
  if (!failures.empty()) {
    // Short: the first few failures; the document lists every one of them.
    constexpr std::size_t kNamed = 3;
    std::string named = std::to_string(failures.size()) + (failures.size() == 1 ? " failure: " : " failures: ");
    // Five failures a to e give "5 failures: a; b; c (and 2 more)".
    for (std::size_t i = 0; i < failures.size() && i < kNamed; ++i) named += (i > 0 ? "; " : "") + Trim(failures[i]);
    if (failures.size() > kNamed) named += " (and " + std::to_string(failures.size() - kNamed) + " more)";
    parts.push_back(named);
  }
  for (const std::string& caution : cautions) parts.push_back(Trim(caution));
  // Only a run with nothing wrong, no failure and no caution gets this neutral text.
  if (parts.empty()) return "(SPS) " + description + ": System Informations / Responses";
  std::string text = "(SPS) " + description + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "; " : "") + parts[i];
  return text;
}

}  // namespace quelbar
