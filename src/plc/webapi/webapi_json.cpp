/*
 * Keeps the JSON of a call's result behind CallResult and gives the decoders lenient access to it.
 * The JSON is created on first mutable access and copied in full with its owner, so two results
 * never share it. Member is the single lookup: WholeMember and StringMember build on it and return
 * nothing for a missing key, a non-object or a wrong type, so a decoder can handle all three cases
 * with one test.
 */
#include "plc/webapi/webapi_json.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "text/text.h"

namespace quelbar::webapi {

CallResult::CallResult() = default;
CallResult::CallResult(const CallResult& other)
    : inside_(other.inside_ ? std::make_unique<ResultJson>(*other.inside_) : nullptr) {}
CallResult::CallResult(CallResult&& other) noexcept = default;
CallResult& CallResult::operator=(const CallResult& other) {
  if (this != &other) inside_ = other.inside_ ? std::make_unique<ResultJson>(*other.inside_) : nullptr;
  return *this;
}
CallResult& CallResult::operator=(CallResult&& other) noexcept = default;
CallResult::~CallResult() = default;

ResultJson& CallResult::Inside() {
  if (!inside_) inside_ = std::make_unique<ResultJson>();
  return *inside_;
}

const Json& JsonOf(const CallResult& result) {
  // One lasting null, because the function returns a reference that must outlive the call.
  static const Json kNull;
  return result.Inside() ? result.Inside()->value : kNull;
}

Json& JsonOf(CallResult& result) { return result.Inside().value; }

CallResult ResultOf(Json value) {
  CallResult result;
  result.Inside().value = std::move(value);
  return result;
}

std::string CompactJson(const Json& value) {
  // Invalid UTF-8 in a text (a password, a name) is replaced, not thrown on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* Member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  // The pointer aims into `value` and is good only while that JSON lives unchanged.
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::int64_t> WholeNumber(const Json& value) {
  // Unsigned is tested first because is_number_integer also holds for it; 2^63 would otherwise
  // wrap to a negative number.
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
  // Only A to Z change, whatever the locale, so the bytes of UTF-8 characters stay intact.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace quelbar::webapi
