#include "run/webapi_items.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "plc/s7/health_records.h"
#include "plc/s7/startup_records.h"
#include "run/findings.h"
#include "run/health_findings.h"
#include "run/restart_health.h"
#include "run/run_state.h"
#include "run/sensor_document.h"
#include "run/webapi_scan.h"
#include "text/decoded.h"
#include "text/text.h"

namespace quelbar {

namespace {

using webapi::CallAnswer;

// Diagnostic entries asked for: more than a healthy controller writes in an hour.
constexpr int kDiagnosticEntriesAsked = 50;
constexpr const char* kLanguage = "en-US";

// "0.973", "12", "2009.973": milliseconds as engineers read them.
std::string MsText(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

std::int64_t RoundedMs(double ms) { return static_cast<std::int64_t>(std::llround(std::max(0.0, ms))); }

}  // namespace

HealthChoice WebHealth(const HealthChoice& chosen) {
  HealthChoice choice = chosen;
  // All takes the load too, which only this road offers.
  if (choice.all) choice.load = true;
  // Restarts come from Api.Ping's CPU id, Protection's mode selector from
  // Plc.ReadModeSelectorState; the Web API names no checksum of the program,
  // so Changes is left out.
  choice.changes = false;
  return choice;
}

// The calls of the health items; the LEDs need the CPU's hardware id, which
// a first scan learns from Modules.Browse.
void PlanHealth(Plan& plan, const HealthChoice& choice, const std::optional<std::int64_t>& hwid) {
  if (choice.state || choice.mode) plan.mode = plan.Add("Plc.ReadOperatingMode");
  if (choice.cycle || choice.load) plan.runtime = plan.Add("Plc.ReadRuntimeInformation");
  if (choice.diagnostics) {
    plan.diagnostics = plan.Add(webapi::BrowseDiagnosticsCall(kLanguage, kDiagnosticEntriesAsked));
    plan.clock = plan.Add("Plc.ReadSystemTime");
  }
  if (choice.restarts) {
    plan.ping = plan.Add("Api.Ping");
    if (plan.clock < 0) plan.clock = plan.Add("Plc.ReadSystemTime");
  }
  if (choice.protection) plan.selector = plan.Add("Plc.ReadModeSelectorState");
  if (choice.leds) {
    if (hwid) {
      plan.leds = plan.Add(webapi::ReadLedsCall(*hwid));
    } else {
      plan.browse = plan.Add("Modules.Browse");
    }
  }
}

void PlanValues(Plan& plan, const std::vector<ValueDefinition>& values) {
  for (const ValueDefinition& value : values) plan.values.push_back(plan.Add(webapi::ReadCall(value.addressText)));
}

const CallAnswer& AnswerAt(const std::vector<CallAnswer>& answers, int index) {
  static const CallAnswer kMissing;
  return index >= 0 && static_cast<std::size_t>(index) < answers.size() ? answers[index] : kMissing;
}

// What the road's words for a refused call add: the right it needs.
std::string RefusalText(const CallAnswer& answer, const char* right) {
  std::string text = answer.kind == CallAnswer::Kind::Missing ? "no answer to its call" : webapi::ErrorText(answer);
  if (answer.kind == CallAnswer::Kind::Error && answer.errorCode == webapi::kPermissionDenied) {
    text += std::string("; the user needs the right ") + right;
  }
  return text;
}

namespace {

// False when the item has no result; its finding says why.
bool ItemAnswered(Run& run, const char* item, const CallAnswer& answer) {
  if (answer.ok()) return true;
  if (answer.kind == CallAnswer::Kind::Error && answer.errorCode == webapi::kMethodNotFound) {
    AddItemNotOffered(run, item, "not in this firmware's Web API");
  } else {
    AddItemFailed(run, item, Finding::Status::Failed, RefusalText(answer, "read_diagnostics"));
  }
  return false;
}

void JudgeState(Run& run, const HealthChoice& choice, const CallAnswer& answer) {
  const char* item = choice.state ? "State" : "Mode";
  // Every firmware's Web API has Plc.ReadOperatingMode: a server that does
  // not know it tells no state, which is a failure, not an item not offered.
  if (answer.kind == CallAnswer::Kind::Error && answer.errorCode == webapi::kMethodNotFound) {
    return AddItemFailed(run, item, Finding::Status::Failed, RefusalText(answer, "read_diagnostics"));
  }
  if (!ItemAnswered(run, item, answer)) return;
  const Decoded<std::string> mode = webapi::DecodeOperatingMode(answer.result);
  if (!mode.ok()) return AddItemMalformed(run, item, mode.problem);
  CpuMode cpu;
  cpu.current = webapi::S7ModeNumber(*mode.value);
  AddStateRead(run, choice, cpu);
}

void JudgeRuntime(Run& run, const HealthChoice& choice, const CallAnswer& answer) {
  if (choice.cycle && !ItemAnswered(run, "Cycle", answer)) {
    if (choice.load) ItemAnswered(run, "Load", answer);
    return;
  }
  if (!choice.cycle && !ItemAnswered(run, "Load", answer)) return;
  const Decoded<webapi::RuntimeInformation> decoded = webapi::DecodeRuntimeInformation(answer.result);
  const std::optional<webapi::RuntimeInformation>& info = decoded.value;
  const std::string& problem = decoded.problem;
  if (choice.cycle) {
    if (!info || !info->cycleCurrentMs || !info->cycleLongestMs) {
      AddItemMalformed(run, "Cycle", info ? "no cycle times" : problem);
    } else {
      AddCycleRead(run, RoundedMs(*info->cycleCurrentMs), RoundedMs(*info->cycleLongestMs),
                   "last " + MsText(*info->cycleCurrentMs) + " ms, longest " + MsText(*info->cycleLongestMs) + " ms");
    }
  }
  if (choice.load) {
    if (!info || (!info->cpuLoadPercent && !info->communicationLoadPercent)) {
      AddItemMalformed(run, "Load", info ? "no load figures" : problem);
    } else {
      AddLoadRead(run, info->cpuLoadPercent, info->communicationLoadPercent);
    }
  }
}

// The controller's clock where it tells it (firmware 3.0 and later), else
// this machine's: both are UTC.
std::int64_t ControllerNow(const CallAnswer& clock) {
  if (clock.ok()) {
    if (const Decoded<std::int64_t> now = webapi::DecodeSystemTime(clock.result); now.ok()) return *now.value;
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

void JudgeDiagnostics(Run& run, const CallAnswer& answer, const CallAnswer& clock) {
  if (!ItemAnswered(run, "Diagnostics", answer)) return;
  const std::int64_t now = ControllerNow(clock);
  const Decoded<webapi::RecentDiagnostics> decoded =
      webapi::DecodeRecentDiagnostics(answer.result, now - kRecentDiagnosticMinutes * 60);
  if (!decoded.ok()) return AddItemMalformed(run, "Diagnostics", decoded.problem);
  const webapi::RecentDiagnostics& recent = *decoded.value;
  AddDiagnosticsRead(run, recent.count, recent.count > 0 ? "\"" + Trim(recent.newestText) + "\"" : "");
}

// A restart gives the CPU a new id: the id kept from the last scan tells.
void JudgeRestarts(Run& run, const CallAnswer& answer, const CallAnswer& clock) {
  if (!ItemAnswered(run, "Restarts", answer)) return;
  const Decoded<std::string> id = webapi::DecodeCpuId(answer.result);
  if (!id.ok()) return AddItemMalformed(run, "Restarts", id.problem);
  AddRestartsByCpuId(run, *id.value, ControllerNow(clock));
}

// The mode selector's position; the Web API tells no protection level.
void JudgeSelector(Run& run, const CallAnswer& answer) {
  if (!ItemAnswered(run, "Protection", answer)) return;
  const Decoded<webapi::ModeSelector> selector = webapi::DecodeModeSelector(answer.result);
  if (!selector.ok()) return AddItemMalformed(run, "Protection", selector.problem);
  if (!selector.value->present) return AddItemNotOffered(run, "Protection", "the CPU has no mode selector");
  std::string detail = "mode selector " + SelectorName(selector.value->s7Position);
  if (selector.value->s7Position == 0) detail += " (\"" + selector.value->word + "\")";
  AddModeSelectorRead(run, selector.value->s7Position, detail + "; the Web API tells no protection level");
}

void JudgeLeds(Run& run, const CallAnswer& answer) {
  if (!ItemAnswered(run, "LEDs", answer)) return;
  const Decoded<std::vector<std::string>> lit = webapi::DecodeModuleLeds(answer.result);
  if (!lit.ok()) return AddItemMalformed(run, "LEDs", lit.problem);
  FaultLeds leds;
  leds.lit = *lit.value;
  AddLedsRead(run, leds);
}

void JudgeValues(Run& run, const std::vector<ValueDefinition>& values, const Plan& plan,
                 const std::vector<CallAnswer>& answers) {
  for (std::size_t i = 0; i < values.size() && i < plan.values.size(); ++i) {
    const ValueDefinition& definition = values[i];
    const CallAnswer& answer = AnswerAt(answers, plan.values[i]);
    if (!answer.ok()) {
      AddValueFailed(run, definition, RefusalText(answer, "read_value"));
      continue;
    }
    const Decoded<webapi::ReadValue> read = webapi::DecodeReadValue(answer.result, definition.type);
    std::optional<PlcValue> value;
    if (read.ok()) value = PlcValue{read.value->isFloat, read.value->integer, static_cast<float>(read.value->real)};
    AddValueRead(run, definition, value, read.problem);
  }
}

// The LEDs of a scan that has just learned the CPU's hardware id: one more
// POST, this once; later scans keep the id. Nothing when the modules name no
// CPU: the item's finding says so already.
std::optional<CallAnswer> LedsAfterBrowse(Run& run, WebScan& scan, const CallAnswer& browse) {
  if (!browse.ok()) return browse;
  const Decoded<std::int64_t> hwid = webapi::DecodeCpuHwid(browse.result);
  if (!hwid.ok()) {
    AddItemMalformed(run, "LEDs", "no CPU among the modules: " + hwid.problem);
    return std::nullopt;
  }
  scan.Hwid() = hwid.value;
  const auto answers = scan.Ask({webapi::ReadLedsCall(*hwid.value)});
  return answers ? AnswerAt(*answers, 0) : CallAnswer{};
}

}  // namespace

// The health items and values of a scan from their answers.
void JudgeScan(Run& run, WebScan& scan, const HealthChoice& choice, const Plan& plan,
               const std::vector<CallAnswer>& answers, const std::vector<ValueDefinition>& values) {
  if (choice.state || choice.mode) JudgeState(run, choice, AnswerAt(answers, plan.mode));
  if (choice.cycle || choice.load) JudgeRuntime(run, choice, AnswerAt(answers, plan.runtime));
  if (choice.restarts) JudgeRestarts(run, AnswerAt(answers, plan.ping), AnswerAt(answers, plan.clock));
  if (choice.leds) {
    if (plan.browse >= 0) {
      if (const auto leds = LedsAfterBrowse(run, scan, AnswerAt(answers, plan.browse))) JudgeLeds(run, *leds);
    } else {
      const CallAnswer& leds = AnswerAt(answers, plan.leds);
      // A kept hardware id the controller no longer knows is learned anew next scan.
      if (!leds.ok() && leds.kind == CallAnswer::Kind::Error && leds.errorCode != webapi::kMethodNotFound) scan.Hwid().reset();
      JudgeLeds(run, leds);
    }
  }
  if (choice.protection) JudgeSelector(run, AnswerAt(answers, plan.selector));
  if (choice.connections) AddItemNotOffered(run, "Connections", "the Web API has no connection count");
  if (choice.diagnostics) JudgeDiagnostics(run, AnswerAt(answers, plan.diagnostics), AnswerAt(answers, plan.clock));
  JudgeValues(run, values, plan, answers);
}

// The values a PRTG sensor has room for after the road's channels:
// connection, login, request, logout and response time.
std::vector<ValueDefinition> ValuesWithRoom(Run& run, const HealthChoice& choice) {
  return ValuesInRoom(run, RoomForValues(run, 5, choice));
}

// The scan's calls, asked and judged. False when no answer came.
bool AskAndJudge(Run& run, WebScan& scan, const HealthChoice& choice, Plan& plan,
                 const std::vector<ValueDefinition>& values) {
  const auto answers = scan.Ask(plan.calls);
  if (!answers) return false;
  JudgeScan(run, scan, choice, plan, *answers, values);
  return true;
}


}  // namespace quelbar
