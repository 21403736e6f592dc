// The JSON-RPC 2.0 of a controller's Web API: the bodies a scan posts, and
// decoders for the answers, one per method. Decoders take a call's result and
// return values or say what is wrong; they never throw and never trust a
// field's presence or type. Tested from answer tables and fuzzed without a
// server. The JSON itself stays inside this folder (webapi_json.h): callers
// see calls, results and typed values only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/value_type.h"
#include "text/decoded.h"
#include "text/secret.h"

namespace quelbar::webapi {

// One call of a bulk request. `params` is the JSON object of its params as
// the call builders below write it, or empty for none (the member is then
// left out).
struct Call {
  std::string method;
  std::string params;
};

// PlcProgram.Read for a name as the profile writes it.
Call ReadCall(const std::string& name);
// Modules.ReadLeds of the module with the hardware id.
Call ReadLedsCall(std::int64_t hwid);
// Modules.ReadIdentificationMaintenance: the module's actual I&M0 record.
Call IdentificationCall(std::int64_t hwid);
// DiagnosticBuffer.Browse: the newest `count` entries, their short texts in
// the language ("en-US").
Call BrowseDiagnosticsCall(std::string_view language, int count);

// A JSON array of the calls, their ids 1, 2, ... in order.
std::string BulkBody(const std::vector<Call>& calls);

struct ResultJson;

// A call's result as the controller sent it, read by the decoders below; a
// copy is a copy of the whole. Null where there was none.
class CallResult {
 public:
  CallResult();
  CallResult(const CallResult& other);
  CallResult(CallResult&& other) noexcept;
  CallResult& operator=(const CallResult& other);
  CallResult& operator=(CallResult&& other) noexcept;
  ~CallResult();

  // The JSON inside, for this folder's own code (webapi_json.h).
  const ResultJson* Inside() const { return inside_.get(); }
  ResultJson& Inside();

 private:
  std::unique_ptr<ResultJson> inside_;
};

// The answer to one call of a bulk request.
struct CallAnswer {
  enum class Kind { Missing, Result, Error };
  Kind kind = Kind::Missing;
  CallResult result;
  int errorCode = 0;
  std::string errorMessage;
  // The result's own text when it is a floating-point number ("2.00874"), as
  // the body wrote it.
  std::string resultNumberText;
  bool ok() const { return kind == Kind::Result; }
};

// JSON-RPC error codes a scan acts on.
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kPermissionDenied = 2;
inline constexpr int kNoResources = 4;
inline constexpr int kLoginFailed = 100;

struct BulkAnswer {
  std::vector<CallAnswer> answers;  // one per call, in the calls' order
  std::string problem;              // set when the body is no JSON-RPC answer at all
  bool ok() const { return problem.empty(); }
};

// Matches the answers of a body to `callCount` calls: by id where the ids are
// the calls' own and unique, else by position. A single error object without
// a usable id (a parse error, a refused batch) is every call's answer. Calls
// without an answer are Missing.
BulkAnswer DecodeBulk(std::string_view body, std::size_t callCount);

// "error 200 (Address does not exist)": the code, and the controller's message
// where it gave one (cleaned and cut, each of the secrets in it masked); also
// names the codes a scan acts on in our words.
std::string ErrorText(const CallAnswer& answer, const std::vector<std::string_view>& secrets = {});

// Each secret masked in the answers' error messages and in every string of
// their results, before any decoder reads them: a server that echoes the
// session's token has it shown nowhere.
void MaskSecrets(std::vector<CallAnswer>& answers, const std::vector<std::string_view>& secrets);

// The bulk body of Api.Login with user and password, as BulkBody would
// write it, built in the secret itself: the password is never in a JSON value.
Secret LoginBody(std::string_view user, const Secret& password);
// Whether the text can be a session token: it goes back in a header line,
// so only printable ASCII without blanks, of a sane length (1 to 1024).
bool IsTokenText(std::string_view text);
// The token of a login's result, taken out of it: the result's copy is
// wiped. Nothing when it is no string fit for a header line.
std::optional<Secret> TakeToken(CallResult& result);

// ISO 8601 durations as the API writes them ("PT0.000973S", "PT1M2.5S",
// "PT30M", "PT0H") in milliseconds.
std::optional<double> IsoDurationMs(std::string_view text);
// "2022-03-01T17:02:04.23829595Z" (UTC, any number of fraction digits, or
// an offset "+01:00") as seconds since 1970.
std::optional<std::int64_t> IsoTimestampSeconds(std::string_view text);

// Plc.ReadOperatingMode: the mode word ("run", "stop", ...), in lower case
// whatever case it came in. The words `none` and `unknown`, and any word that
// is not a mode, are a problem.
Decoded<std::string> DecodeOperatingMode(const CallResult& result);
// RUN and RUN-redundant count as run.
bool IsRunMode(std::string_view mode);
// The mode as the S7 protocol numbers it (8 RUN, 4 STOP, ...), so that "CPU
// Mode" means the same on both roads; 0 for a word without a number.
int S7ModeNumber(std::string_view mode);

// Plc.ReadModeSelectorState (firmware 3.1): {"mode_selector":"run"}. The
// position as the S7 lists number it, so that "Mode Selector" means the same
// on both roads: 1 RUN, 3 STOP, 0 unknown (the word "unknown", and any word
// this probe does not know, which `word` keeps); `present` is false for a CPU
// without a selector ("no_switch").
struct ModeSelector {
  bool present = true;
  int s7Position = 0;
  std::string word;  // as sent, in lower case, cleaned
};
Decoded<ModeSelector> DecodeModeSelector(const CallResult& result);
// "RUN", "STOP (firmware update)", "RUN-REDUNDANT", ...: for texts.
std::string ModeText(std::string_view mode);

// Plc.ReadRuntimeInformation (cycle times, loads). Each member is present
// only when the answer holds it in the right type.
struct RuntimeInformation {
  std::optional<double> cycleCurrentMs;
  std::optional<double> cycleLongestMs;
  std::optional<std::int64_t> cpuLoadPercent;  // cyclic plus high-priority program load
  std::optional<std::int64_t> communicationLoadPercent;
};
Decoded<RuntimeInformation> DecodeRuntimeInformation(const CallResult& result);

// DiagnosticBuffer.Browse: how many entries are at or after `sinceSeconds`
// (seconds since 1970, UTC), and the short text of the newest of them.
struct RecentDiagnostics {
  int count = 0;
  std::string newestText;
};
Decoded<RecentDiagnostics> DecodeRecentDiagnostics(const CallResult& result, std::int64_t sinceSeconds);

// Plc.ReadSystemTime: the controller's UTC clock, seconds since 1970.
Decoded<std::int64_t> DecodeSystemTime(const CallResult& result);

// Modules.ReadLeds: the fault LEDs lit (type error or maintenance, on or
// flashing), as upper-case names ("ERROR", "MAINTENANCE").
Decoded<std::vector<std::string>> DecodeModuleLeds(const CallResult& result);

// Modules.Browse: the hardware id of the CPU module.
Decoded<std::int64_t> DecodeCpuHwid(const CallResult& result);

// Api.Ping: the CPU's id, which a restart renews.
Decoded<std::string> DecodeCpuId(const CallResult& result);

// Api.Browse and Api.GetPermissions: the names of a [{"name": ...}] list.
Decoded<std::vector<std::string>> DecodeNameList(const CallResult& result);

// Api.Version: the number as the controller wrote it ("2.00874").
Decoded<std::string> DecodeVersion(const CallResult& result);
// The same from the whole answer, keeping the number's digits as written
// ("2.00" stays "2.00").
Decoded<std::string> DecodeVersion(const CallAnswer& answer);

// Plc.ReadCpuType.
struct CpuType {
  std::string productName;
  std::string orderNumber;
};
Decoded<CpuType> DecodeCpuType(const CallResult& result);

// Modules.ReadIdentificationMaintenance, I&M0: order number (trimmed) and
// firmware ("V4.1.0").
struct Identification {
  std::string orderNumber;
  std::string firmware;
};
Decoded<Identification> DecodeIdentification(const CallResult& result);

// Api.GetQuantityStructures: the most sessions the controller keeps.
Decoded<std::int64_t> DecodeSessionLimit(const CallResult& result);

// PlcProgram.Read in its simple mode, typed by the value line: a whole
// number within the type's range, or a floating-point number for REAL.
// BOOL gives 0 or 1, S5TIME milliseconds, CHAR its code.
struct ReadValue {
  bool isFloat = false;
  std::int64_t integer = 0;
  double real = 0;
};
Decoded<ReadValue> DecodeReadValue(const CallResult& result, ValueType type);

}  // namespace quelbar::webapi
