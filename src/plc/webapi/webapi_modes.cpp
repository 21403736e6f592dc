// The operating modes of Plc.ReadOperatingMode, and what they mean on the S7
// road's "CPU Mode" channel.
#include <string>
#include <string_view>

#include "plc/webapi/webapi_json.h"
#include "plc/webapi/webapi_protocol.h"
#include "text/peer_text.h"

namespace quelbar::webapi {

namespace {

struct Mode {
  std::string_view word;
  int s7Number;  // as the S7 protocol's mode byte writes it; 0 where it has none
  std::string_view text;
};

// `none` and `unknown` are no modes: the API's own clients reject them.
constexpr Mode kModes[] = {
    {"stop", 4, "STOP"},
    {"startup", 6, "STARTUP"},
    {"run", 8, "RUN"},
    {"hold", 10, "HOLD"},
    {"stop_fwupdate", 1, "STOP (firmware update)"},
    {"run_redundant", 9, "RUN-REDUNDANT"},
    // Redundant systems only: the S7 mode byte has no number for these.
    {"syncup", 0, "SYNCUP"},
    {"run_syncup", 0, "RUN-SYNCUP"},
    {"remote_unknown", 0, "PARTNER UNKNOWN"},
};

const Mode* FindMode(std::string_view word) {
  const std::string lower = LowerWord(word);
  for (const Mode& mode : kModes) {
    if (mode.word == lower) return &mode;
  }
  return nullptr;
}

}  // namespace

Decoded<std::string> DecodeOperatingMode(const Json& result) {
  if (!result.is_string()) {
    return Rejected{"mode is JSON " + std::string(result.type_name()) + ", not a word"};
  }
  const auto& word = result.get_ref<const std::string&>();
  if (const Mode* mode = FindMode(word)) return std::string(mode->word);
  return Rejected{"no mode: \"" + PeerText(word) + "\""};
}

Decoded<std::string> DecodeOperatingMode(const CallResult& result) { return DecodeOperatingMode(JsonOf(result)); }

bool IsRunMode(std::string_view mode) {
  const Mode* found = FindMode(mode);
  return found && (found->word == "run" || found->word == "run_redundant");
}

int S7ModeNumber(std::string_view mode) {
  const Mode* found = FindMode(mode);
  return found ? found->s7Number : 0;
}

Decoded<ModeSelector> DecodeModeSelector(const Json& result) {
  const std::optional<std::string> word = StringMember(result, "mode_selector");
  if (!word) return Rejected{"no mode_selector word"};
  ModeSelector selector;
  selector.word = PeerText(LowerWord(*word));
  if (selector.word == "run") selector.s7Position = 1;
  if (selector.word == "stop") selector.s7Position = 3;
  selector.present = selector.word != "no_switch";
  return selector;
}

Decoded<ModeSelector> DecodeModeSelector(const CallResult& result) { return DecodeModeSelector(JsonOf(result)); }

std::string ModeText(std::string_view mode) {
  if (const Mode* found = FindMode(mode)) return std::string(found->text);
  return "mode \"" + PeerText(mode) + "\"";
}

}  // namespace quelbar::webapi
