// The health answers: cycle times and loads, the diagnostic buffer, the
// clock and the fault LEDs.
#include <cmath>
#include <string>
#include <vector>

#include "plc/webapi/webapi_json.h"
#include "plc/webapi/webapi_protocol.h"
#include "text/peer_text.h"

namespace quelbar::webapi {

namespace {

// The member at a path of object keys; nothing where any step is missing.
const Json* Path(const Json& root, std::initializer_list<const char*> keys) {
  const Json* at = &root;
  for (const char* key : keys) {
    at = Member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

std::optional<double> DurationAt(const Json& root, std::initializer_list<const char*> keys) {
  const Json* value = Path(root, keys);
  if (!value || !value->is_string()) return std::nullopt;
  return IsoDurationMs(value->get_ref<const std::string&>());
}

// Percentages are unsigned integers; a writer that sends 12.0 is forgiven.
std::optional<std::int64_t> PercentAt(const Json& root, std::initializer_list<const char*> keys) {
  const Json* value = Path(root, keys);
  if (!value || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < 0 || number > 1e6) return std::nullopt;
  return std::llround(number);
}

// Why the result is no object; nothing when it is one.
std::optional<Rejected> NotAnObject(const Json& result, const char* what) {
  if (result.is_object()) return std::nullopt;
  return Rejected{std::string(what) + " is JSON " + result.type_name() + ", not an object"};
}

}  // namespace

Decoded<RuntimeInformation> DecodeRuntimeInformation(const Json& result) {
  if (auto rejected = NotAnObject(result, "runtime information")) return *rejected;
  RuntimeInformation info;
  info.cycleCurrentMs = DurationAt(result, {"cycle_time", "actual", "current"});
  info.cycleLongestMs = DurationAt(result, {"cycle_time", "actual", "longest"});
  const auto cyclic = PercentAt(result, {"load", "actual", "program_load_cyclic_program_obs_percentage"});
  const auto highPriority = PercentAt(result, {"load", "actual", "program_load_high_priority_obs_percentage"});
  // Half of the program load would read as a load that is too low: both or none.
  if (cyclic && highPriority) info.cpuLoadPercent = *cyclic + *highPriority;
  info.communicationLoadPercent = PercentAt(result, {"load", "actual", "current_communication_load_percentage"});
  return info;
}

Decoded<RecentDiagnostics> DecodeRecentDiagnostics(const Json& result, std::int64_t sinceSeconds) {
  if (auto rejected = NotAnObject(result, "diagnostic buffer")) return *rejected;
  RecentDiagnostics recent;
  const Json* entries = Member(result, "entries");
  if (!entries || entries->is_null()) return recent;  // left out when there are none
  if (!entries->is_array()) {
    return Rejected{"diagnostic entries are JSON " + std::string(entries->type_name()) + ", not a list"};
  }
  // The order of the entries is not known for sure: the newest is the one
  // with the latest time, the first listed among equals.
  bool anyReadable = false;
  std::optional<Instant> newest;
  for (const Json& entry : *entries) {
    const std::optional<std::string> timestamp = StringMember(entry, "timestamp");
    const std::optional<Instant> when = timestamp ? IsoInstant(*timestamp) : std::nullopt;
    if (!when) continue;
    anyReadable = true;
    if (when->seconds < sinceSeconds) continue;
    ++recent.count;
    if (!newest || *newest < *when) {
      newest = when;
      recent.newestText = PeerText(StringMember(entry, "short_text").value_or(""));
    }
  }
  if (!entries->empty() && !anyReadable) {
    return Rejected{"no diagnostic entry with a readable time"};
  }
  return recent;
}

Decoded<std::int64_t> DecodeSystemTime(const Json& result) {
  if (auto rejected = NotAnObject(result, "system time")) return *rejected;
  const std::optional<std::string> timestamp = StringMember(result, "timestamp");
  if (!timestamp) return Rejected{"no timestamp in the system time"};
  const std::optional<std::int64_t> seconds = IsoTimestampSeconds(*timestamp);
  if (!seconds) return Rejected{"unreadable time \"" + PeerText(*timestamp) + "\""};
  return *seconds;
}

Decoded<std::vector<std::string>> DecodeModuleLeds(const Json& result) {
  if (auto rejected = NotAnObject(result, "LED states")) return *rejected;
  const Json* leds = Member(result, "leds");
  if (!leds || !leds->is_array()) return Rejected{"no list of LEDs"};
  bool error = false;
  bool maintenance = false;
  for (const Json& led : *leds) {
    const std::string type = LowerWord(StringMember(led, "type").value_or(""));
    const std::string status = LowerWord(StringMember(led, "status").value_or(""));
    if (status != "on" && status != "flashing") continue;
    error = error || type == "error";
    maintenance = maintenance || type == "maintenance";
  }
  std::vector<std::string> lit;
  if (error) lit.emplace_back("ERROR");
  if (maintenance) lit.emplace_back("MAINTENANCE");
  return lit;
}

Decoded<RuntimeInformation> DecodeRuntimeInformation(const CallResult& result) {
  return DecodeRuntimeInformation(JsonOf(result));
}
Decoded<RecentDiagnostics> DecodeRecentDiagnostics(const CallResult& result, std::int64_t sinceSeconds) {
  return DecodeRecentDiagnostics(JsonOf(result), sinceSeconds);
}
Decoded<std::int64_t> DecodeSystemTime(const CallResult& result) { return DecodeSystemTime(JsonOf(result)); }
Decoded<std::vector<std::string>> DecodeModuleLeds(const CallResult& result) { return DecodeModuleLeds(JsonOf(result)); }

Call ReadLedsCall(std::int64_t hwid) { return Call{"Modules.ReadLeds", CompactJson({{"hwid", hwid}})}; }

// Only the entries' short texts: DecodeRecentDiagnostics reads no more.
Call BrowseDiagnosticsCall(std::string_view language, int count) {
  return Call{"DiagnosticBuffer.Browse",
              CompactJson({{"language", language},
                           {"count", count},
                           {"filters", {{"mode", "include"}, {"attributes", {"short_text"}}}}})};
}

}  // namespace quelbar::webapi
