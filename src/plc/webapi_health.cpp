// The health answers: cycle times and loads, the diagnostic buffer, the
// clock and the fault LEDs.
#include <cmath>
#include <string>
#include <vector>

#include "plc/webapi_fields.h"
#include "plc/webapi_protocol.h"
#include "text/peer_text.h"

namespace quelbar::webapi {

namespace {

// The member at a path of object keys; nothing where any step is missing.
const Json* Path(const Json& root, std::initializer_list<const char*> keys) {
  const Json* at = &root;
  for (const char* key : keys) {
    // Member also returns nothing when the current value is no object, so a number or a list
    // halfway along the path ends the walk like a missing key.
    at = Member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

// A missing step, a value that is no string and a text that is no duration all come back as
// nothing, so the caller cannot tell them apart.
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
  // The range is tested before llround, whose result is unspecified for a number that does not
  // fit. Values above 100 pass; 12.6 becomes 13.
  if (!std::isfinite(number) || number < 0 || number > 1e6) return std::nullopt;
  return std::llround(number);
}

// Returns true when the decoder must give up. Each decoder below calls it first, which also clears
// a problem left over from an earlier call, so `problem` stays empty on success.
bool NotAnObject(const Json& result, std::string& problem, const char* what) {
  problem.clear();
  if (result.is_object()) return false;
  problem = std::string(what) + " is JSON " + result.type_name() + ", not an object";
  return true;
}

}  // namespace

// Only a result that is no object is rejected. A member that is missing or of the wrong type
// leaves its field unset, so even an empty object gives a valid answer with nothing in it.
std::optional<RuntimeInformation> DecodeRuntimeInformation(const Json& result, std::string& problem) {
  if (NotAnObject(result, problem, "runtime information")) return std::nullopt;
  RuntimeInformation info;
  info.cycleCurrentMs = DurationAt(result, {"cycle_time", "actual", "current"});
  info.cycleLongestMs = DurationAt(result, {"cycle_time", "actual", "longest"});
  // Each part is rounded before the two are added: 10.4 and 5.4 give 10 + 5 = 15, although their
  // exact sum would round to 16.
  const auto cyclic = PercentAt(result, {"load", "actual", "program_load_cyclic_program_obs_percentage"});
  const auto highPriority = PercentAt(result, {"load", "actual", "program_load_high_priority_obs_percentage"});
  // Half of the program load would read as a load that is too low: both or none.
  if (cyclic && highPriority) info.cpuLoadPercent = *cyclic + *highPriority;
  info.communicationLoadPercent = PercentAt(result, {"load", "actual", "current_communication_load_percentage"});
  return info;
}

std::optional<RecentDiagnostics> DecodeRecentDiagnostics(const Json& result, std::int64_t sinceSeconds,
                                                         std::string& problem) {
  if (NotAnObject(result, problem, "diagnostic buffer")) return std::nullopt;
  RecentDiagnostics recent;
  const Json* entries = Member(result, "entries");
  if (!entries || entries->is_null()) return recent;  // left out when there are none
  if (!entries->is_array()) {
    problem = "diagnostic entries are JSON " + std::string(entries->type_name()) + ", not a list";
    return std::nullopt;
  }
  // The order of the entries is not known for sure: the newest is the one
  // with the latest time, the first listed among equals.
  bool anyReadable = false;
  std::optional<Instant> newest;
  // With sinceSeconds 100 and entries at 99, 105 and 103, the count is 2 and the text is that of
  // 105.
  for (const Json& entry : *entries) {
    const std::optional<std::string> timestamp = StringMember(entry, "timestamp");
    const std::optional<Instant> when = timestamp ? IsoInstant(*timestamp) : std::nullopt;
    if (!when) continue;
    // Set before the age test, so a buffer that holds only old entries gives a count of 0 and not
    // a problem.
    anyReadable = true;
    // Whole seconds decide here, and an entry within the very second of `sinceSeconds` counts; the
    // nanoseconds matter only for finding the newest.
    if (when->seconds < sinceSeconds) continue;
    ++recent.count;
    if (!newest || *newest < *when) {
      newest = when;
      // An entry without a short text still replaces the text of an older one, so the text never
      // belongs to a different entry than the newest.
      recent.newestText = PeerText(StringMember(entry, "short_text").value_or(""));
    }
  }
  // One readable time is enough to accept the list; the unreadable entries beside it are left out
  // of the count. An empty list is a valid answer with a count of 0.
  if (!entries->empty() && !anyReadable) {
    problem = "no diagnostic entry with a readable time";
    return std::nullopt;
  }
  return recent;
}

std::optional<std::int64_t> DecodeSystemTime(const Json& result, std::string& problem) {
  if (NotAnObject(result, problem, "system time")) return std::nullopt;
  const std::optional<std::string> timestamp = StringMember(result, "timestamp");
  if (!timestamp) {
    problem = "no timestamp in the system time";
    return std::nullopt;
  }
  const std::optional<std::int64_t> seconds = IsoTimestampSeconds(*timestamp);
  // The empty optional is returned below together with this problem.
  if (!seconds) problem = "unreadable time \"" + PeerText(*timestamp) + "\"";
  return seconds;
}

std::optional<std::vector<std::string>> DecodeFaultLeds(const Json& result, std::string& problem) {
  if (NotAnObject(result, problem, "LED states")) return std::nullopt;
  const Json* leds = Member(result, "leds");
  if (!leds || !leds->is_array()) {
    problem = "no list of LEDs";
    return std::nullopt;
  }
  // Flags rather than a list, so that several lit LEDs of one type give one name, and ERROR comes
  // before MAINTENANCE whatever the order in the answer.
  bool error = false;
  bool maintenance = false;
  for (const Json& led : *leds) {
    // An element that is no object, or lacks a member, yields an empty word here and is passed
    // over without failing the whole answer.
    const std::string type = LowerWord(StringMember(led, "type").value_or(""));
    const std::string status = LowerWord(StringMember(led, "status").value_or(""));
    if (status != "on" && status != "flashing") continue;
    error = error || type == "error";
    maintenance = maintenance || type == "maintenance";
  }
  std::vector<std::string> lit;
  if (error) lit.emplace_back("ERROR");
  if (maintenance) lit.emplace_back("MAINTENANCE");
  // An empty list means that no fault LED is lit, unlike the empty optional of an unusable answer.
  return lit;
}

}  // namespace quelbar::webapi
