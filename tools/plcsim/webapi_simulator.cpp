/*
 * Answers JSON-RPC bodies the way a controller's Web API would, from fixed station data and the
 * given settings. Handle drops idle sessions, matches the token to a session, parses the body and
 * passes each call to Answer, which checks its form and lets Call choose the method. Failures
 * inside a call are thrown as CallError and become that call's error object in Answer, so one
 * failing call does not stop the rest of a batch. Sessions are the state that calls change, and
 * nothing here locks them: the user of the class must make its calls one at a time.
 */
#include "webapi_simulator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <utility>

namespace plcsim {

namespace {

using SystemClock = std::chrono::system_clock;

// A call's error: thrown inside the simulator, answered as the call's "error".
struct CallError {
  int code;
  // Points to a string literal, so copies made by throwing stay valid.
  const char* message;
};

// The codes below -32000 are JSON-RPC's own; the positive ones belong to the Web API.
const CallError kInvalidRequest{-32600, "Invalid Request"};
const CallError kMethodNotFound{-32601, "Method not found"};
const CallError kInvalidParams{-32602, "Invalid Params"};
const CallError kPermissionDenied{2, "Permission denied"};
const CallError kNoResources{4, "No Resources"};
const CallError kNotAccepted{6, "Not accepted"};
const CallError kLoginFailed{100, "Login Failed"};
const CallError kAlreadyAuthenticated{101, "Already authenticated"};
const CallError kAddressDoesNotExist{200, "Address does not exist"};
const CallError kInvalidAddress{201, "Invalid address"};
const CallError kInvalidHwid{1100, "Invalid HWID"};
const CallError kInvalidImIndex{1101, "Invalid I&M index"};
const CallError kImNotSupported{1103, "I&M not supported"};

// What a call needs: the firmware that brought it and the right it asks for
// (empty: none).
struct MethodRule {
  const char* name;
  // Compared with <=, so the enumerators of WebApiFirmware must rise from the oldest to the
  // newest.
  WebApiFirmware since;
  const char* right;
};

constexpr char kReadDiagnostics[] = "read_diagnostics";
// Both the gate in Call and the answer to Api.Browse. A new row also needs a branch in Call;
// without one the method is listed but answered with "Method not found".
constexpr MethodRule kMethods[] = {
    {"Api.Browse", WebApiFirmware::V2_9, ""},
    {"Api.GetPermissions", WebApiFirmware::V2_9, ""},
    {"Api.Login", WebApiFirmware::V2_9, ""},
    {"Api.Logout", WebApiFirmware::V2_9, ""},
    {"Api.Ping", WebApiFirmware::V2_9, ""},
    {"Api.Version", WebApiFirmware::V2_9, ""},
    {"Plc.ReadOperatingMode", WebApiFirmware::V2_9, kReadDiagnostics},
    {"PlcProgram.Read", WebApiFirmware::V2_9, "read_value"},
    {"Plc.ReadSystemTime", WebApiFirmware::V3_0, kReadDiagnostics},
    {"Api.GetQuantityStructures", WebApiFirmware::V3_1, ""},
    {"DiagnosticBuffer.Browse", WebApiFirmware::V3_1, kReadDiagnostics},
    {"Plc.ReadModeSelectorState", WebApiFirmware::V3_1, kReadDiagnostics},
    {"Api.GetSessionInfo", WebApiFirmware::V4_0, ""},
    {"Plc.ReadCpuType", WebApiFirmware::V4_0, kReadDiagnostics},
    {"Modules.Browse", WebApiFirmware::V4_1, kReadDiagnostics},
    {"Modules.ReadIdentificationMaintenance", WebApiFirmware::V4_1, kReadDiagnostics},
    {"Modules.ReadLeds", WebApiFirmware::V4_1, kReadDiagnostics},
    {"Plc.ReadRuntimeInformation", WebApiFirmware::V4_1, kReadDiagnostics},
};

// What a logged-in user may do: read everything, change nothing.
const std::vector<std::string> kUserRights = {"read_diagnostics", "read_file", "read_syslog", "read_value",
                                              "read_watch_table_value"};

// 64 characters, so each one drawn adds 6 bits and a token of 28 holds 168.
constexpr char kTokenAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+";
constexpr std::size_t kTokenLength = 28;
constexpr char kAnonymous[] = "Anonymous";

// The station as the module calls see it.
constexpr int kDeviceHwid = 33;
// The CPU sits below the device: ModulesBrowse gives 49 as the only child of 33.
constexpr int kCpuHwid = 49;
constexpr char kStationName[] = "PLC_7";
constexpr char kProductName[] = "CPU 1516-3 PN/DP";
constexpr char kOrderNumber[] = "6ES7 516-3AN02-0AB0";
constexpr char kEnglish[] = "en-US";

struct Firmware {
  const char* text;
  WebApiFirmware firmware;
  double apiVersion;  // Api.Version counts releases, not firmware
  // Repeats the digit after the point in text as a number; the major number is taken from the
  // first character of text.
  int minor;
};

// Needs a row for each WebApiFirmware value, because FirmwareOf dereferences what it finds without
// a test for the end.
constexpr Firmware kFirmwares[] = {{"2.9", WebApiFirmware::V2_9, 2.01, 9},
                                   {"3.0", WebApiFirmware::V3_0, 2.1, 0},
                                   {"3.1", WebApiFirmware::V3_1, 2.21, 1},
                                   {"4.0", WebApiFirmware::V4_0, 3.02, 0},
                                   {"4.1", WebApiFirmware::V4_1, 3.14, 1}};

const Firmware& FirmwareOf(WebApiFirmware firmware) {
  return *std::find_if(std::begin(kFirmwares), std::end(kFirmwares),
                       [&](const Firmware& known) { return known.firmware == firmware; });
}

// "PT0.004S" for 4 ms; "PT150S" for whole seconds.
std::string DurationText(long long ms) {
  char text[48];
  // The fraction appears only when there is one, always with three digits: 1500 gives "PT1.500S",
  // 0 gives "PT0S".
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "PT%lldS", ms / 1000);
  } else {
    std::snprintf(text, sizeof text, "PT%lld.%03lldS", ms / 1000, ms % 1000);
  }
  return text;
}

// UTC with nanoseconds, as the controller stamps: "2026-05-04T10:11:12.123456789Z".
std::string StampText(SystemClock::time_point at) {
  const auto sinceEpoch = at.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count();
  // duration_cast cuts toward zero, so a time before 1970 leaves a negative rest. One second is
  // borrowed: -0.25 s is first 0 s and -250000000 ns, then -1 s and 750000000 ns.
  if (nanos < 0) {
    nanos += 1000000000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  // tm counts years from 1900 and months from 0. The nanoseconds are padded to nine digits, or 5
  // ns would read as half a second.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(nanos));
  return text;
}

// A params member that must be an object or absent; its keys must be among `allowed`.
const WebJson& ParamsObject(const WebJson& params, std::initializer_list<const char*> allowed) {
  // Static, because a reference to it is returned. An absent params and an explicit null are
  // treated alike.
  static const WebJson kNone = WebJson::object();
  if (params.is_null()) return kNone;
  if (!params.is_object()) throw kInvalidParams;
  // A misspelt or too new key fails the whole call instead of being ignored: {"hwid": 49, "x": 1}
  // gives -32602 where only hwid is allowed.
  for (const auto& item : params.items()) {
    const bool known =
        std::any_of(allowed.begin(), allowed.end(), [&](const char* name) { return item.key() == name; });
    if (!known) throw kInvalidParams;
  }
  return params;
}

// The pointer leads into object and lasts only as long as it does. A member that is present but
// null gives a pointer, not nullptr, so callers can tell it from an absent one.
const WebJson* Member(const WebJson& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The default stands in only for an absent member; null or a number in its place is an error even
// when the member is optional.
std::string StringParam(const WebJson& object, const char* name, bool required, const std::string& otherwise = "") {
  const WebJson* value = Member(object, name);
  if (value == nullptr) {
    if (required) throw kInvalidParams;
    return otherwise;
  }
  if (!value->is_string()) throw kInvalidParams;
  return value->get<std::string>();
}

std::optional<long long> IntegerParam(const WebJson& object, const char* name) {
  const WebJson* value = Member(object, name);
  if (value == nullptr) return std::nullopt;
  // 49 passes, 49.0 does not: the parser keeps it as a floating-point number.
  if (!value->is_number_integer()) throw kInvalidParams;
  return value->get<long long>();
}

// The texts of the S7 event IDs the simulated controller knows.
std::string EventText(unsigned id) {
  static const std::map<unsigned, const char*> kTexts = {
      {0x4301, "Operating mode change from STOP to STARTUP"},
      {0x4302, "Operating mode change from STARTUP to RUN"},
      {0x4304, "STOP requested by the engineering station"},
      {0x4357, "STOP at the mode switch"},
      {0x4562, "STOP: programming error in the user program"},
      {0x39C4, "Distributed I/O station lost"},
      {0x38C4, "Distributed I/O station back"},
      {0x6523, "Memory card removed"},
  };
  const auto found = kTexts.find(id);
  if (found != kTexts.end()) return found->second;
  char text[32];
  // Unknown IDs are padded to four hex digits: 0x1A2 becomes "Event 16#01A2".
  std::snprintf(text, sizeof text, "Event 16#%04X", id);
  return text;
}

struct BufferEntry {
  unsigned eventId;
  SystemClock::time_point stamp;
};

// Two entries from the controller's last power-up, older than any the
// options give in practice.
std::vector<BufferEntry> BuiltInEntries() {
  // The 317 ms give these stamps a fraction, which the events from the settings, kept in whole
  // seconds, lack.
  const auto at = [](std::time_t seconds) { return SystemClock::from_time_t(seconds) + std::chrono::milliseconds(317); };
  // RUN is stamped two seconds after STARTUP and so comes first, in the newest-first order of the
  // buffer.
  return {{0x4302, at(1704096000 + 7 * 3600)}, {0x4301, at(1704096000 + 7 * 3600 - 2)}};
}

// The id is null where the call's own id could not be read or was not valid.
WebJson ErrorAnswer(const WebJson& id, const CallError& error) {
  WebJson answer = {{"jsonrpc", "2.0"}, {"id", id}};
  answer["error"] = {{"code", error.code}, {"message", error.message}};
  return answer;
}

// JSON-RPC allows no booleans, arrays or objects as an id.
bool ValidId(const WebJson& id) { return id.is_string() || id.is_number() || id.is_null(); }

}  // namespace

std::optional<WebApiFirmware> ParseWebApiFirmware(const std::string& text) {
  for (const Firmware& known : kFirmwares) {
    // Only the exact text matches: "4.1" is known, while "V4.1" and "4" give nothing.
    if (text == known.text) return known.firmware;
  }
  return std::nullopt;
}

std::string OperatingModeWord(int modeByte) {
  // Only the low four bits count, so 0x18 is "run" just as 0x08 is. Values without a case, such as
  // 0x03, count as "stop". Leds tests for the same spellings.
  switch (modeByte & 0x0F) {
    case 0x00: return "unknown";
    case 0x05:
    case 0x06:
    case 0x07: return "startup";
    case 0x08: return "run";
    case 0x0A: return "hold";
    default: return "stop";
  }
}

const std::vector<std::string>& KnownRights() {
  // Built on the first call and then shared, so the returned reference stays valid. ParseRights
  // accepts nothing outside this list.
  static const std::vector<std::string> kRights = {
      "acknowledge_alarms", "backup_plc", "change_operating_mode", "change_time_settings",
      "change_webserver_default_page", "change_webserver_response_headers", "download_service_data",
      "failsafe_admin", "firmware_update", "flash_leds", "manage_user_pages", "open_user_pages",
      "read_diagnostics", "read_file", "read_syslog", "read_value", "read_watch_table_value", "restore_plc",
      "update_firmware", "write_file", "write_value", "write_watch_table_value"};
  return kRights;
}

// Returns an empty text on success, otherwise the reason; after a failure, rights still holds the
// names read before the bad one.
std::string ParseRights(const std::string& list, std::vector<std::string>& rights) {
  rights.clear();
  if (list == "none") return {};
  // The added comma makes getline yield a last empty word: "read_value," becomes "read_value" and
  // "", and the latter is refused. Without it, an empty list would pass as no rights, which must
  // be written "none".
  std::istringstream words(list + ",");
  for (std::string right; std::getline(words, right, ',');) {
    const auto& known = KnownRights();
    if (std::find(known.begin(), known.end(), right) == known.end()) return "unknown right \"" + right + "\"";
    // A right given twice is kept once, at its first place.
    if (std::find(rights.begin(), rights.end(), right) == rights.end()) rights.push_back(right);
  }
  return {};
}

// Brings the spellings of a tag to one key by dropping the quotes: "Data".Value[1] and
// Data.Value[1] both give Data.Value[1]. AddTag stores and ReadTag looks up by this key, so both
// must go through here. Anything that is not parts joined by dots, each with optional indexes,
// gives nothing.
std::optional<std::string> TagKey(const std::string& name) {
  std::string key;
  std::size_t at = 0;
  while (true) {
    std::string part;
    // Between quotes any character may stand, such as a space; outside them only letters, digits
    // and underscores do.
    if (at < name.size() && name[at] == '"') {
      const std::size_t close = name.find('"', at + 1);
      if (close == std::string::npos) return std::nullopt;
      part = name.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      while (at < name.size() && (std::isalnum(static_cast<unsigned char>(name[at])) || name[at] == '_')) {
        part += name[at++];
      }
    }
    // Catches an empty name, an empty pair of quotes, and a dot at the start, at the end or after
    // another dot.
    if (part.empty()) return std::nullopt;
    key += part;
    // Array indexes: [digits] or [digits,digits...], possibly several.
    while (at < name.size() && name[at] == '[') {
      const std::size_t close = name.find(']', at);
      if (close == std::string::npos) return std::nullopt;
      const std::string index = name.substr(at + 1, close - at - 1);
      std::istringstream numbers(index + ",");
      // The comma added above makes "1," read as "1" and "", so an index list with a gap is
      // refused. One leading minus is allowed per number: -1 passes, --1 does not, nor does a
      // space.
      bool wellFormed = !index.empty();
      for (std::string number; wellFormed && std::getline(numbers, number, ',');) {
        if (!number.empty() && number[0] == '-') number.erase(0, 1);
        wellFormed = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
      }
      if (!wellFormed) return std::nullopt;
      // Copied as written, not as a number, so [1] and [01] are different keys.
      key += name.substr(at, close - at + 1);
      at = close + 1;
    }
    // After a part and its indexes only the end or a dot may follow; a dot starts the next round,
    // which then demands a part.
    if (at == name.size()) return key;
    if (name[at] != '.') return std::nullopt;
    key += '.';
    ++at;
  }
}

// Returns an empty text on success, otherwise the reason, and then leaves the settings as they
// were.
std::string AddTag(const std::string& line, WebApiSettings& settings) {
  // The name ends at the first = outside quotes.
  bool quoted = false;
  std::size_t equals = std::string::npos;
  for (std::size_t i = 0; i < line.size() && equals == std::string::npos; ++i) {
    // Each quote flips the state, so in "a=b".c=5 the first = belongs to the name and the split
    // comes after c.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '=' && !quoted) equals = i;
  }
  if (equals == std::string::npos) return "\"" + line + "\" is not NAME=JSON";
  const std::string name = line.substr(0, equals);
  const std::optional<std::string> key = TagKey(name);
  if (!key) return "\"" + name + "\" is not a tag name";
  // With exceptions off, bad JSON comes back as a discarded value. Text needs its own quotes:
  // Mode="RUN" is accepted, Mode=RUN is not.
  WebJson value = WebJson::parse(line.substr(equals + 1), nullptr, false);
  if (value.is_discarded()) return "the value of " + name + " is not JSON";
  // Keyed by the normal form, so a later line for the same tag replaces the earlier one even if
  // only one of them used quotes.
  settings.tags[*key] = std::move(value);
  return {};
}

// Stops at the first bad line; the tags of the lines before it stay in the settings.
std::string AddTags(const std::string& text, WebApiSettings& settings) {
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counted before blank and # lines are skipped, so the number in a message is the line's place
    // in the text.
    ++number;
    // getline leaves the carriage return of a Windows line end, which would keep an otherwise
    // empty line from being skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (std::string problem = AddTag(line, settings); !problem.empty()) {
      return "line " + std::to_string(number) + ": " + problem;
    }
  }
  return {};
}

WebApiSimulator::WebApiSimulator(WebApiSettings settings, Clock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)), random_(std::random_device{}()) {
  // Drawn in the body because NewToken needs random_ to be set up. Api.Ping answers with this
  // value.
  cpuId_ = NewToken();
}

std::size_t WebApiSimulator::Sessions() {
  // Sessions expire only when somebody looks, so the idle ones must go before counting.
  DropIdleSessions();
  return sessions_.size();
}

std::string WebApiSimulator::NewToken() {
  // Both bounds are included. sizeof gives 65 with the closing null, so the highest index is 63,
  // the last real character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kTokenAlphabet - 2);
  std::string token;
  for (std::size_t i = 0; i < kTokenLength; ++i) token += kTokenAlphabet[pick(random_)];
  return token;
}

void WebApiSimulator::DropIdleSessions() {
  const auto now = clock_();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // The limit itself is already too long: with 150 seconds, a session last used exactly 150
    // seconds ago is dropped.
    if (now - it->second.lastUse >= std::chrono::seconds(settings_.sessionSeconds)) {
      // erase gives the next element; advancing the erased iterator instead would be undefined.
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

const std::vector<std::string>& WebApiSimulator::RightsOf(const Caller& caller) const {
  static const std::vector<std::string> kNone;
  // A token that matches no session gets no rights at all, not even the anonymous ones that a
  // request without a token has.
  if (caller.badToken) return kNone;
  return caller.session != nullptr ? caller.session->rights : settings_.anonymousRights;
}

WebApiReply WebApiSimulator::Handle(const std::string& body, const std::string& token) {
  // Must come before the token is looked up, or an expired session would be found and its lastUse
  // renewed.
  DropIdleSessions();
  Caller caller;
  if (!token.empty()) {
    const auto found = sessions_.find(token);
    if (found == sessions_.end()) {
      // Not refused here: calls that ask for no right, such as Api.Ping, are still answered, and
      // so is a new Api.Login.
      caller.badToken = true;
    } else {
      caller.session = &found->second;
      // Renewed for the whole request before the body is parsed, so even a body that is not JSON
      // keeps the session alive.
      caller.session->lastUse = clock_();
    }
  }

  WebApiReply reply;
  const WebJson request = WebJson::parse(body, nullptr, false);
  if (request.is_discarded()) {
    reply.body = ErrorAnswer(nullptr, {-32700, "Parse error"}).dump();
    return reply;
  }
  if (!request.is_array()) {
    std::string method;
    reply.body = request.is_object() ? Answer(request, caller, token, method).dump()
                                     : ErrorAnswer(nullptr, kInvalidRequest).dump();
    if (!method.empty()) reply.methods.push_back(method);
    // Answer gives JSON null for a notification, which dumps as "null"; an answered call is an
    // object and cannot look like that.
    if (reply.body == "null") reply.body.clear();
    return reply;
  }
  // An empty batch gets a single error object, not an array.
  if (request.empty()) {
    reply.body = ErrorAnswer(nullptr, kInvalidRequest).dump();
    return reply;
  }
  WebJson answers = WebJson::array();
  // Calls run in their order and share one caller, so a logout affects those after it. A login
  // does not: its token counts only once a request sends it.
  for (const WebJson& call : request) {
    std::string method;
    // An element that is no object gets its own error, so [1, 2] is answered with two of them.
    WebJson answer = call.is_object() ? Answer(call, caller, token, method) : ErrorAnswer(nullptr, kInvalidRequest);
    if (!method.empty()) reply.methods.push_back(method);
    if (!answer.is_null()) answers.push_back(std::move(answer));
  }
  if (!answers.empty()) reply.body = answers.dump();
  return reply;
}

// One call object; null for a notification (a call without id), which gets
// no answer.
WebJson WebApiSimulator::Answer(const WebJson& call, Caller& caller, const std::string& token, std::string& method) {
  const WebJson* id = Member(call, "id");
  // An id that is absent or of a wrong type becomes null here; the pointer id still tells an
  // absent one from an explicit null, which is answered.
  const WebJson answerId = id != nullptr && ValidId(*id) ? *id : WebJson();
  const WebJson* version = Member(call, "jsonrpc");
  const WebJson* name = Member(call, "method");
  // Checked before notifications are sorted out, so a malformed call without an id does get an
  // error, with id null.
  if (version == nullptr || *version != "2.0" || name == nullptr || !name->is_string() ||
      (id != nullptr && !ValidId(*id))) {
    return ErrorAnswer(answerId, kInvalidRequest);
  }
  // Set before the call runs, so methods that fail or do not exist also appear in the reply's
  // list.
  method = name->get<std::string>();
  const WebJson* params = Member(call, "params");
  try {
    // A notification runs in full, so its effects remain; only its result or error is thrown away.
    WebJson result = Call(method, params != nullptr ? *params : WebJson(), caller, token);
    if (id == nullptr) return nullptr;
    WebJson answer = {{"jsonrpc", "2.0"}, {"id", answerId}};
    answer["result"] = std::move(result);
    return answer;
  } catch (const CallError& error) {
    if (id == nullptr) return nullptr;
    return ErrorAnswer(answerId, error);
  }
}

WebJson WebApiSimulator::Call(const std::string& method, const WebJson& params, Caller& caller,
                              const std::string& token) {
  const MethodRule* rule = nullptr;
  for (const MethodRule& known : kMethods) {
    // A method newer than the firmware is treated like one that does not exist: Modules.Browse on
    // 4.0 gives -32601.
    if (method == known.name && known.since <= settings_.firmware) rule = &known;
  }
  if (rule == nullptr) throw kMethodNotFound;
  // Rights come before params, so a caller without the right learns nothing about whether the
  // params were good.
  if (*rule->right != '\0') {
    const auto& rights = RightsOf(caller);
    if (std::find(rights.begin(), rights.end(), rule->right) == rights.end()) throw kPermissionDenied;
  }
  // JSON-RPC also knows params by position, but these methods take them by name.
  // Api.GetSessionInfo depends on this test, since it does not look at its params.
  if (params.is_array()) throw kInvalidParams;

  if (method == "Api.Login") return Login(params, caller);
  if (method == "Api.Logout") {
    // Checked before the session is dropped, so a logout with a stray param leaves it open.
    ParamsObject(params, {});
    const WebJson result = Logout(token);
    // The session behind caller is gone now, so the pointer must not survive for later calls in
    // the batch. If a token was sent, they see it as a bad one.
    caller = Caller{nullptr, !token.empty()};
    return result;
  }
  if (method == "Api.GetSessionInfo") return SessionInfo(caller);
  if (method == "DiagnosticBuffer.Browse") return DiagnosticBuffer(params);
  if (method == "Modules.Browse") return ModulesBrowse(params);
  if (method == "Modules.ReadLeds") {
    const auto hwid = IntegerParam(ParamsObject(params, {"hwid"}), "hwid");
    if (!hwid) throw kInvalidParams;
    // Only the CPU has LEDs here; the device, 33, is refused like an unknown module.
    if (*hwid != kCpuHwid) throw kInvalidHwid;
    return Leds();
  }
  if (method == "Modules.ReadIdentificationMaintenance") return IdentificationMaintenance(params);
  if (method == "PlcProgram.Read") return ReadTag(params);

  // The rest take no params.
  ParamsObject(params, {});
  if (method == "Api.Ping") return cpuId_;
  if (method == "Api.Version") return FirmwareOf(settings_.firmware).apiVersion;
  if (method == "Api.Browse") {
    WebJson names = WebJson::array();
    // The same test as in the lookup above, so the list holds exactly the methods that pass it.
    for (const MethodRule& known : kMethods) {
      if (known.since <= settings_.firmware) names.push_back({{"name", known.name}});
    }
    return names;
  }
  if (method == "Api.GetPermissions") {
    WebJson names = WebJson::array();
    for (const std::string& right : RightsOf(caller)) names.push_back({{"name", right}});
    return names;
  }
  if (method == "Api.GetQuantityStructures") {
    return {{"webapi_max_http_request_body_size", 131072},
            {"webapi_max_parallel_requests", 4},
            {"webapi_max_parallel_user_sessions", settings_.sessionLimit}};
  }
  if (method == "Plc.ReadOperatingMode") return settings_.mode;
  if (method == "Plc.ReadModeSelectorState") return {{"mode_selector", settings_.modeSelector}};
  if (method == "Plc.ReadSystemTime") return {{"timestamp", StampText(clock_())}};
  if (method == "Plc.ReadCpuType") return {{"product_name", kProductName}, {"order_number", kOrderNumber}};
  if (method == "Plc.ReadRuntimeInformation") return RuntimeInformation();
  // Reached when a row in kMethods has no branch here.
  throw kMethodNotFound;
}

WebJson WebApiSimulator::Login(const WebJson& params, const Caller& caller) {
  const bool modes = settings_.firmware >= WebApiFirmware::V4_0;
  // Before 4.0 "mode" is an unknown key and gives -32602, whatever its value.
  const WebJson& given = modes ? ParamsObject(params, {"user", "password", "include_web_application_cookie", "mode"})
                               : ParamsObject(params, {"user", "password", "include_web_application_cookie"});
  const std::string user = StringParam(given, "user", true);
  const std::string password = StringParam(given, "password", true);
  const WebJson* cookie = Member(given, "include_web_application_cookie");
  if (cookie != nullptr && !cookie->is_boolean()) throw kInvalidParams;
  // An absent mode counts as "local", so this passes on older firmware too.
  if (StringParam(given, "mode", false, "local") != "local") throw kNotAccepted;
  // Only a live session blocks a login. It also means that no caller points into sessions_ when
  // the new one is added.
  if (caller.session != nullptr) throw kAlreadyAuthenticated;
  if (settings_.noResources) throw kNoResources;
  // Anonymous logs in with an empty password and needs no user in the settings.
  const bool anonymous = user == kAnonymous && password.empty();
  const bool known = !settings_.user.empty() && user == settings_.user && password == settings_.password;
  // loginFails refuses right credentials as well. This comes before the limit, so a wrong password
  // gives 100 even when all sessions are taken.
  if (settings_.loginFails || !(anonymous || known)) throw kLoginFailed;
  // Handle has already dropped the idle sessions, so only live ones take up places.
  if (sessions_.size() >= static_cast<std::size_t>(settings_.sessionLimit)) throw kNoResources;

  std::string token = NewToken();
  while (sessions_.count(token) != 0) token = NewToken();
  // The rights are copied at login and stay with the session. A real user gets kUserRights, an
  // anonymous one those of the settings.
  sessions_[token] = Session{user, anonymous ? settings_.anonymousRights : kUserRights, clock_()};
  WebJson result = {{"token", token}};
  // Only handed out, not stored: a session is found by its token alone.
  if (cookie != nullptr && cookie->get<bool>()) result["web_application_cookie"] = NewToken();
  // 1000LL makes the product a long long. 150 seconds become 150000 ms and then "PT150S".
  if (settings_.firmware >= WebApiFirmware::V3_1) result["runtime_timeout"] = DurationText(settings_.sessionSeconds * 1000LL);
  return result;
}

// True whatever the token: a controller does not tell which tokens exist.
WebJson WebApiSimulator::Logout(const std::string& token) {
  // Erasing an unknown or empty token does nothing, and the answer is the same.
  sessions_.erase(token);
  return true;
}

WebJson WebApiSimulator::SessionInfo(const Caller& caller) const {
  // A stale token is an error, while no token at all is answered as the anonymous user.
  if (caller.badToken) throw kPermissionDenied;
  if (caller.session == nullptr) return {{"authentication_mode", "none"}, {"username", kAnonymous}};
  return {{"authentication_mode", "local"},
          {"username", caller.session->user},
          {"runtime_timeout", DurationText(settings_.sessionSeconds * 1000LL)}};
}

WebJson WebApiSimulator::DiagnosticBuffer(const WebJson& params) const {
  const WebJson& given = ParamsObject(params, {"language", "count", "filters"});
  const std::string language = StringParam(given, "language", true);
  const long long count = IntegerParam(given, "count").value_or(50);
  // Zero is allowed and leaves out "entries" altogether; the counts and the last change are still
  // given.
  if (count < 0) throw kInvalidParams;
  // Which texts: all three unless filters say otherwise.
  std::vector<std::string> texts = {"short_text", "long_text", "help_text"};
  if (const WebJson* filters = Member(given, "filters")) {
    const WebJson& filter = ParamsObject(*filters, {"mode", "attributes"});
    const std::string mode = StringParam(filter, "mode", true);
    const WebJson* attributes = Member(filter, "attributes");
    if ((mode != "include" && mode != "exclude") || attributes == nullptr || !attributes->is_array()) {
      throw kInvalidParams;
    }
    std::vector<std::string> named;
    for (const WebJson& attribute : *attributes) {
      // texts still holds all three names at this point, so it serves as the list of allowed
      // attributes.
      if (!attribute.is_string() || std::find(texts.begin(), texts.end(), attribute) == texts.end()) {
        throw kInvalidParams;
      }
      named.push_back(attribute.get<std::string>());
    }
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [&](const std::string& text) {
                                 const bool isNamed = std::find(named.begin(), named.end(), text) != named.end();
                                 // Drops what is named under "exclude" and what is not named under
                                 // "include". With include and ["short_text"], short_text gives
                                 // true != true and stays, long_text gives false != true and goes.
                                 return isNamed != (mode == "include");
                               }),
                texts.end());
  }
  // Compared exactly; any other language gets the numbered texts below and "invalid" as its
  // language.
  const bool english = language == kEnglish;

  std::vector<BufferEntry> entries;
  for (const DiagnosticEvent& event : settings_.diagnostics) {
    entries.push_back({event.eventId, SystemClock::from_time_t(event.stamp)});
  }
  // These also keep the list from being empty, which entries.front() below relies on.
  for (const BufferEntry& entry : BuiltInEntries()) entries.push_back(entry);
  // Newest first; stable, so events with the same stamp keep the order of the settings.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BufferEntry& a, const BufferEntry& b) { return a.stamp > b.stamp; });

  WebJson result = WebJson::object();
  if (count > 0) {
    WebJson list = WebJson::array();
    // The cast is sound because count is above zero here; a count beyond the buffer just lists all
    // of it.
    for (std::size_t i = 0; i < entries.size() && i < static_cast<std::size_t>(count); ++i) {
      const BufferEntry& entry = entries[i];
      WebJson item = {{"timestamp", StampText(entry.stamp)}, {"status", "incoming"}};
      // Without a project text in the language asked for, the controller
      // answers with the text's list and number.
      const std::string shortText =
          english ? EventText(entry.eventId) : "#1, " + std::to_string(entry.eventId);
      const auto has = [&](const char* text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
      if (has("long_text")) item["long_text"] = english ? shortText + " (" + kStationName + " / CPU)" : shortText;
      if (has("short_text")) item["short_text"] = shortText;
      if (has("help_text")) item["help_text"] = english ? "No action needed." : shortText;
      // The same numbers as in the substitute text: event 0x4302 reads "#1, 17154" and has text_id
      // 17154.
      item["event"] = {{"textlist_id", 1}, {"text_id", entry.eventId}};
      list.push_back(std::move(item));
    }
    result["entries"] = std::move(list);
  }
  // Taken from the whole buffer, as is count_current: with three configured events and a count of
  // 2, two are listed but count_current is 5.
  result["last_modified"] = StampText(entries.front().stamp);
  result["count_current"] = entries.size();
  result["count_max"] = 2400;
  result["language"] = english ? kEnglish : "invalid";
  return result;
}

WebJson WebApiSimulator::ModulesBrowse(const WebJson& params) const {
  const WebJson& given = ParamsObject(params, {"hwid", "mode"});
  const std::optional<long long> hwid = IntegerParam(given, "hwid");
  const std::string mode = StringParam(given, "mode", false, "children");
  if (mode != "node" && mode != "children") throw kInvalidParams;

  const WebJson cpu = {{"hwid", kCpuHwid},
                       {"name", kStationName},
                       {"attributes", {"firmware_update"}},
                       {"type", "module"},
                       {"subtype", "cpu"}};
  WebJson device = {{"hwid", kDeviceHwid}, {"name", kStationName}, {"type", "device"}, {"subtype", "central_device"}};
  // Without hwid the whole tree is given, the CPU nested in the device; mode is checked but
  // changes nothing.
  if (!hwid) {
    device["children"] = WebJson::array({cpu});
    return {{"nodes", WebJson::array({device})}};
  }
  // Asked for by its hwid, the device comes without a "children" member, which is added only
  // above.
  if (*hwid == kDeviceHwid) return {{"nodes", mode == "node" ? WebJson::array({device}) : WebJson::array({cpu})}};
  // The CPU has nothing below it, so its children are an empty list, not an error.
  if (*hwid == kCpuHwid) return {{"nodes", mode == "node" ? WebJson::array({cpu}) : WebJson::array()}};
  throw kInvalidHwid;
}

WebJson WebApiSimulator::Leds() const {
  const bool running = settings_.mode == "run";
  // Run and stop are steady. Startup flashes green, and the remaining modes, such as hold, flash
  // yellow.
  const bool steady = settings_.mode == "run" || settings_.mode == "stop";
  WebJson runStop = {{"type", "run_stop"},
                     {"status", steady ? "on" : "flashing"},
                     {"colors", {running || settings_.mode == "startup" ? "green" : "yellow"}}};
  if (!steady) runStop["period"] = "PT0.500S";

  // One steady LED outweighs the flashing ones: a steady and a flashing entry together give "on".
  // With no entries the status is "off" and there are no colors.
  const bool lit = std::any_of(settings_.leds.begin(), settings_.leds.end(), [](const LitLed& led) { return !led.flashing; });
  const bool flashing = !lit && !settings_.leds.empty();
  WebJson error = {{"type", "error"}, {"status", lit ? "on" : flashing ? "flashing" : "off"}};
  if (lit || flashing) error["colors"] = {"red"};
  if (flashing) error["period"] = "PT0.500S";
  const WebJson maintenance = {{"type", "maintenance"}, {"status", "off"}};
  return {{"leds", {runStop, error, maintenance}}};
}

WebJson WebApiSimulator::IdentificationMaintenance(const WebJson& params) const {
  const WebJson& given = ParamsObject(params, {"hwid", "number", "type"});
  const auto hwid = IntegerParam(given, "hwid");
  const auto number = IntegerParam(given, "number");
  const std::string type = StringParam(given, "type", false, "actual");
  // The tests go from form to content, which decides the error: no number gives -32602, hwid 50
  // gives 1100, number 4 gives 1101.
  if (!hwid || !number || (type != "actual" && type != "configured")) throw kInvalidParams;
  if (*hwid != kCpuHwid && *hwid != kDeviceHwid) throw kInvalidHwid;
  if (*number < 0 || *number > 3) throw kInvalidImIndex;
  // Only number 0 of the CPU has data; 1 to 3, and all four on the device, are valid requests
  // without support. "configured" is accepted and gives the same data as "actual".
  if (*number != 0 || *hwid != kCpuHwid) throw kImNotSupported;
  const Firmware& firmware = FirmwareOf(settings_.firmware);
  WebJson data = {{"manufacturer_id", 42},
                  {"order_number", std::string(kOrderNumber) + " "},
                  {"serial_number", "S V-QBL71604 2025  "},
                  {"hardware_revision", 3}};
  // text[0] - '0' works for one-digit major numbers: "4.1" gives 4, with minor 1 and patch 2, so
  // V4.1.2.
  data["software_revision"] = {{"type", "V"}, {"major", firmware.text[0] - '0'}, {"minor", firmware.minor}, {"patch", 2}};
  data["revision_counter"] = 0;
  data["profile_id"] = 0;
  data["profile_specific_type"] = 0;
  data["im_version"] = {{"major", 1}, {"minor", 1}};
  data["im_supported"] = 14;
  return {{"data", data}};
}

WebJson WebApiSimulator::RuntimeInformation() const {
  WebJson load = {{"actual",
                   {{"program_load_cyclic_program_obs_percentage", settings_.cpuLoadPercent},
                    {"program_load_high_priority_obs_percentage", 0},
                    {"current_communication_load_percentage", settings_.communicationLoadPercent}}},
                  {"configured", {{"max_communication_load_percentage", 50}}}};
  // The settings hold no shortest time, so the smaller of the other two is used: 4 ms last and 12
  // ms longest give "PT0.004S", "PT0.004S" and "PT0.012S".
  WebJson cycle = {{"actual",
                    {{"shortest", DurationText(std::min(settings_.lastCycleMs, settings_.longestCycleMs))},
                     {"current", DurationText(settings_.lastCycleMs)},
                     {"longest", DurationText(settings_.longestCycleMs)}}},
                   {"configured", {{"min", "PT0S"}, {"max", "PT0.100S"}}}};
  return {{"load", load}, {"cycle_time", cycle}};
}

WebJson WebApiSimulator::ReadTag(const WebJson& params) const {
  const WebJson& given = ParamsObject(params, {"var", "mode"});
  const std::string name = StringParam(given, "var", true);
  // Raw bytes would need each tag's type: only the simple mode is simulated.
  if (StringParam(given, "mode", false, "simple") != "simple") throw kInvalidParams;
  const std::optional<std::string> key = TagKey(name);
  // A name that cannot be read as a tag gives 201; a well-formed one that is not in the settings
  // gives 200 below.
  if (!key) throw kInvalidAddress;
  const auto found = settings_.tags.find(*key);
  if (found == settings_.tags.end()) throw kAddressDoesNotExist;
  // The JSON value goes out as AddTag parsed it, so a tag set with Data.Speed=5 answers 5 for
  // "Data".Speed too.
  return found->second;
}

}  // namespace plcsim
