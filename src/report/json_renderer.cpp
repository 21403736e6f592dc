// The Json form. Its keys, in the order written:
//   subject, state, exit_code, summary, up       the verdict, as the plugin form gives it
//   channels   [{name, value, unit, kind, state, and where set warning, critical,
//              warning_message, critical_message}]
//   failures   [{text, state}]
//   notes, hints   [text]
//   message    the closing text (PRTG's message), or the fatal end's text
// Every text is repaired to UTF-8 first (report/utf8_repair.h), so that the
// object is always valid JSON.
#include <nlohmann/json.hpp>

#include <string>

#include "report/json.h"
#include "report/utf8_repair.h"
#include "report/verdict.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

using Json = nlohmann::ordered_json;

std::string Text(std::string_view text) { return RepairUtf8(Trim(text)); }

const char* KindName(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Timing: return "timing";
    case ChannelKind::Count: return "count";
    case ChannelKind::Value: return "value";
  }
  return "value";
}

// The value as a JSON number: a float as the same shortest decimal the other
// forms write; null for a float that is no number.
Json Value(const Channel& channel) {
  if (!channel.isFloat) return channel.integer;
  if (const auto number = ParseDecimal(channel.ValueText())) return *number;
  return nullptr;
}

Json ChannelObject(const Channel& channel) {
  Json object;
  object["name"] = RepairUtf8(channel.name);
  object["value"] = Value(channel);
  object["unit"] = channel.kind == ChannelKind::Timing ? std::string("ms") : Text(channel.unit);
  object["kind"] = KindName(channel.kind);
  const std::optional<Problem> crossed = CrossedRange(channel);
  object["state"] = StateName(crossed ? crossed->state : State::Ok);
  if (channel.warning) object["warning"] = RepairUtf8(channel.warning->text);
  if (channel.error) object["critical"] = RepairUtf8(channel.error->text);
  if (!channel.warningMessage.empty()) object["warning_message"] = Text(channel.warningMessage);
  if (!channel.errorMessage.empty()) object["critical_message"] = Text(channel.errorMessage);
  return object;
}

class JsonRenderer : public Renderer {
 public:
  explicit JsonRenderer(OutputSink& sink) : sink_(sink) {}

  void Render(const Entry&) override {}

  void Finish(const ScanResult& result) override {
    const Verdict verdict = JudgeRun(result);
    Json object;
    object["subject"] = Text(result.Subject());
    object["state"] = StateName(verdict.state);
    object["exit_code"] = static_cast<int>(verdict.state);
    object["summary"] = Text(verdict.summary);
    object["up"] = Judged(result);
    object["channels"] = Json::array();
    for (const Channel& channel : result.Channels()) {
      if (channel.role != ChannelRole::Failures) object["channels"].push_back(ChannelObject(channel));
    }
    object["failures"] = Json::array();
    for (const Failure& failure : JudgedFailures(result)) {
      object["failures"].push_back(Json{{"text", RepairUtf8(failure.text)}, {"state", StateName(failure.state)}});
    }
    object["notes"] = Json::array();
    object["hints"] = Json::array();
    std::string message;
    for (const Entry& entry : result.Entries()) {
      if (entry.kind == Entry::Kind::Note) object["notes"].push_back(Text(entry.text));
      if (entry.kind == Entry::Kind::Hint) object["hints"].push_back(Text(entry.text));
      if (entry.kind == Entry::Kind::ClosingText || entry.kind == Entry::Kind::Fatal) message = Text(entry.text);
    }
    object["message"] = message;
    sink_.WriteStdout(object.dump() + "\n");
  }

 private:
  OutputSink& sink_;
};

}  // namespace

std::unique_ptr<Renderer> MakeJsonRenderer(OutputSink& sink) { return std::make_unique<JsonRenderer>(sink); }

}  // namespace quelbar
