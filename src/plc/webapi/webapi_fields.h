// Careful access to the members of a Web API answer, shared by its decoders:
// nothing here throws, whatever the JSON holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plc/webapi/webapi_protocol.h"

namespace quelbar::webapi {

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
