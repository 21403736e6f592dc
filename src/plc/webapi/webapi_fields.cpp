/*
 * Reads members and numbers out of parsed JSON, where a wrong type, a missing key or an unsuitable
 * number gives a null pointer or an empty optional. Member does the lookup and the typed readers
 * build on it, so a caller can chain steps and test once at the end.
 */
#include "plc/webapi/webapi_fields.h"

#include <cmath>
#include <limits>

#include "text/text.h"

namespace quelbar::webapi {

const Json* Member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  // The pointer leads into `value` itself and holds only while that lives unchanged.
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::int64_t> WholeNumber(const Json& value) {
  // Asked first because is_number_integer is also true for unsigned values: 2^63 would then come
  // back as a negative number instead of being refused.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 2^63 itself is out of range; every double below it in magnitude converts.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::int64_t> WholeMember(const Json& object, const char* key) {
  const Json* member = Member(object, key);
  return member ? WholeNumber(*member) : std::nullopt;
}

std::optional<std::string> StringMember(const Json& object, const char* key) {
  const Json* member = Member(object, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::string LowerWord(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace quelbar::webapi
