// A controller web server's answers on arbitrary bytes: the bulk decoder and
// every answer decoder over each result it finds, and the ISO duration and
// timestamp readers over the raw bytes. Nothing may throw or crash; each
// decoder gives a value exactly when it names no problem; texts handed on are
// short, trimmed and free of control characters; numbers stay in their bounds.
#include <cmath>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plc/webapi/webapi_protocol.h"
#include "text/peer_text.h"

namespace {

using fuzzing::Require;
namespace webapi = quelbar::webapi;

// Feeds the same bytes to two kinds of reader. DecodeBulk turns them into one answer per expected
// call; each answer must give an error text, and one that is ok goes to CheckDecoders, which tries
// the decoders on its result whatever its shape, and then to CheckValues for the value types. The
// duration and timestamp readers get the bytes directly. Checked stands between a decoder and the
// checks on its value, and passes the value on as an optional.
constexpr std::size_t kCalls = 4;
constexpr std::int64_t kFirstSecond = -62135596800 - 86400;  // 0001-01-01 less a day of offset
constexpr std::int64_t kLastSecond = 253402300799 + 86400;   // 9999-12-31 plus a day

// A peer's text as the probe shows it: at most so many characters (UTF-8
// sequences count once), one line, trimmed.
void CheckText(const std::string& text, const char* what) {
  std::size_t characters = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted: C3 A9 adds one
  // character, as 0xC3 & 0xC0 is 0xC0 but 0xA9 & 0xC0 is 0x80.
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  Require(characters <= quelbar::kPeerTextCharacters, what);
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would fail as
  // control characters.
  for (const char c : text) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, what);
  Require(text.empty() || (text.front() != ' ' && text.back() != ' '), what);
}

// Requires exactly one of value and problem before handing the value on, so an empty optional
// means a refusal with a reason. A call that drops the result, as for DecodeNameList, still makes
// this check.
template <typename T>
std::optional<T> Checked(const quelbar::Decoded<T>& decoded, const char* what) {
  Require(decoded.value.has_value() == decoded.problem.empty(), what);
  return decoded.value;
}

void CheckValues(const webapi::CallResult& result) {
  // Relies on kCounter being the last enumerator and on the values running from 0 without gaps; a
  // type added after it would not be tried.
  for (int t = 0; t <= static_cast<int>(quelbar::ValueType::kCounter); ++t) {
    const auto type = static_cast<quelbar::ValueType>(t);
    const auto value = Checked(webapi::DecodeReadValue(result, type), "value: value or problem");
    if (!value) continue;
    Require(value->isFloat == (type == quelbar::ValueType::kReal), "only REAL is floating-point");
    if (type == quelbar::ValueType::kBool) Require(value->integer == 0 || value->integer == 1, "BOOL is 0 or 1");
    if (type == quelbar::ValueType::kChar) Require(value->integer >= 0 && value->integer <= 255, "CHAR is a byte");
    // The upper bound is 999 units of 10 s, in milliseconds.
    if (type == quelbar::ValueType::kS5time) Require(value->integer >= 0 && value->integer <= 9990000, "S5TIME bounds");
    if (type == quelbar::ValueType::kCounter) Require(value->integer >= 0 && value->integer <= 999, "COUNTER bounds");
  }
}

void CheckDecoders(const webapi::CallAnswer& answer) {
  const webapi::CallResult& result = answer.result;
  if (const auto mode = Checked(webapi::DecodeOperatingMode(result), "mode: value or problem")) {
    Require(!webapi::ModeText(*mode).empty(), "a mode has a text");
    Require(*mode != "none" && *mode != "unknown", "none and unknown are no modes");
  }
  if (const auto selector = Checked(webapi::DecodeModeSelector(result), "mode selector")) {
    const int position = selector->s7Position;
    Require(position == 0 || position == 1 || position == 3, "a selector position as the S7 lists number it");
    // One direction only: a selector that is present may still report position 0.
    Require(selector->present || position == 0, "no position without a selector");
    CheckText(selector->word, "selector word");
  }
  if (const auto info = Checked(webapi::DecodeRuntimeInformation(result), "runtime")) {
    for (const auto& ms : {info->cycleCurrentMs, info->cycleLongestMs}) {
      Require(!ms || (std::isfinite(*ms) && *ms >= 0), "cycle times are finite and not negative");
    }
    for (const auto& percent : {info->cpuLoadPercent, info->communicationLoadPercent}) {
      Require(!percent || *percent >= 0, "loads are not negative");
    }
  }
  if (const auto recent = Checked(webapi::DecodeRecentDiagnostics(result, 0), "diagnostics")) {
    Require(recent->count >= 0, "a count is not negative");
    Require(recent->count > 0 || recent->newestText.empty(), "no text without an entry");
    CheckText(recent->newestText, "diagnostic text");
  }
  if (const auto seconds = Checked(webapi::DecodeSystemTime(result), "system time")) {
    Require(*seconds >= kFirstSecond && *seconds <= kLastSecond, "system time in bounds");
  }
  if (const auto leds = Checked(webapi::DecodeModuleLeds(result), "LEDs")) {
    Require(leds->size() <= 2, "at most the two fault LEDs");
  }
  if (const auto hwid = Checked(webapi::DecodeCpuHwid(result), "hwid")) {
    Require(*hwid >= 0, "a hardware id is not negative");
  }
  if (const auto id = Checked(webapi::DecodeCpuId(result), "CPU id")) Require(!id->empty(), "a CPU id is not empty");
  Checked(webapi::DecodeNameList(result), "names");
  if (const auto version = Checked(webapi::DecodeVersion(answer), "version")) {
    Require(!version->empty(), "a version has digits");
  }
  if (const auto type = Checked(webapi::DecodeCpuType(result), "CPU type")) {
    CheckText(type->productName, "product name");
    CheckText(type->orderNumber, "order number");
  }
  if (const auto id = Checked(webapi::DecodeIdentification(result), "identification")) {
    CheckText(id->orderNumber, "I&M order number");
    Require(id->firmware.empty() || id->firmware.find('.') != std::string::npos, "firmware has its dots");
  }
  if (const auto limit = Checked(webapi::DecodeSessionLimit(result), "session limit")) {
    Require(*limit > 0, "a session limit is positive");
  }
  // Working on a copy leaves result as it was for CheckValues below, whatever TakeToken does to
  // its argument.
  webapi::CallResult copy = result;
  if (const auto token = webapi::TakeToken(copy)) {
    // The range is 0x21 to 0x7E, so neither a blank nor a line break gets through. Bytes from 0x80
    // up fail the first half where char is signed and the second where it is not.
    for (const char c : token->Reveal()) Require(c > ' ' && c <= '~', "a token fits a header line");
  }
  CheckValues(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view bytes = fuzzing::Bytes(data, size);

  const webapi::BulkAnswer bulk = webapi::DecodeBulk(bytes, kCalls);
  // The number of answers follows the calls, not the body; a call that the body leaves out still
  // has its entry.
  Require(bulk.answers.size() == kCalls, "one answer per call");
  Require(webapi::DecodeBulk(bytes, 1).problem == bulk.problem, "the body's problem does not depend on the calls");
  for (const webapi::CallAnswer& answer : bulk.answers) {
    Require(bulk.ok() || answer.kind == webapi::CallAnswer::Kind::Missing, "a broken body answers no call");
    // Asked for ok answers too, so the text must not be empty even when there is no error.
    const std::string text = webapi::ErrorText(answer);
    Require(!text.empty(), "an error text is never empty");
    for (const char c : text) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "error text is one line");
    if (answer.ok()) CheckDecoders(answer);
  }

  if (const auto ms = webapi::IsoDurationMs(bytes)) Require(std::isfinite(*ms) && *ms >= 0, "durations are finite");
  if (const auto seconds = webapi::IsoTimestampSeconds(bytes)) {
    Require(*seconds >= kFirstSecond && *seconds <= kLastSecond, "timestamps in bounds");
  }
  return 0;
}
