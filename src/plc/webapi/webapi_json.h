// The JSON of the Web API, private to this folder (and its tests): the
// JSON inside a call's result, the decoders on the JSON itself, and careful
// access to the members of an answer, shared by the decoders: nothing here
// throws, whatever the JSON holds. The layer check keeps the JSON library
// out of every other header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plc/webapi/webapi_protocol.h"

namespace quelbar::webapi {

using Json = nlohmann::json;

struct ResultJson {
  Json value;
};

// The JSON of a result; null where it holds none.
const Json& JsonOf(const CallResult& result);
Json& JsonOf(CallResult& result);
CallResult ResultOf(Json value);

// The decoders of webapi_protocol.h on the JSON of a result.
Decoded<std::string> DecodeOperatingMode(const Json& result);
Decoded<ModeSelector> DecodeModeSelector(const Json& result);
Decoded<RuntimeInformation> DecodeRuntimeInformation(const Json& result);
Decoded<RecentDiagnostics> DecodeRecentDiagnostics(const Json& result, std::int64_t sinceSeconds);
Decoded<std::int64_t> DecodeSystemTime(const Json& result);
Decoded<std::vector<std::string>> DecodeModuleLeds(const Json& result);
Decoded<std::int64_t> DecodeCpuHwid(const Json& result);
Decoded<std::string> DecodeCpuId(const Json& result);
Decoded<std::vector<std::string>> DecodeNameList(const Json& result);
Decoded<std::string> DecodeVersion(const Json& result);
Decoded<CpuType> DecodeCpuType(const Json& result);
Decoded<Identification> DecodeIdentification(const Json& result);
Decoded<std::int64_t> DecodeSessionLimit(const Json& result);
Decoded<ReadValue> DecodeReadValue(const Json& result, ValueType type);
std::optional<Secret> TakeToken(Json& result);

// A call's params as Call carries them: compact, invalid UTF-8 replaced.
std::string CompactJson(const Json& value);

// The member `key` of an object; nothing when `value` is no object or lacks it.
const Json* Member(const Json& value, const char* key);

// A whole number: a JSON integer within 64 bits, or a floating-point number
// without a fraction (some writers send 42.0).
std::optional<std::int64_t> WholeNumber(const Json& value);
// The same for a member; nothing when it is missing or not whole.
std::optional<std::int64_t> WholeMember(const Json& object, const char* key);
// A string member; nothing when it is missing or not a string.
std::optional<std::string> StringMember(const Json& object, const char* key);

// The word in lower case, for comparing the API's enumerations in any case.
std::string LowerWord(std::string_view word);

// A point in time to the nanosecond, as the diagnostic entries carry it.
struct Instant {
  std::int64_t seconds = 0;  // since 1970, UTC
  std::int32_t nanoseconds = 0;
  bool operator<(const Instant& other) const {
    return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
  }
};
std::optional<Instant> IsoInstant(std::string_view text);

}  // namespace quelbar::webapi
