/*
 * Gathers what the Web API tells about itself, the session and the controller, and adds each fact
 * to the run as a request line. Diagnose puts its own calls and those of the health items and
 * values into one plan, asks them together and finds each answer by its index. Most answers pass
 * through CheckAnswer, which gives either a decoded value or the reason to show in its place. Only
 * the identification needs a second request, because its call takes a hardware id from the first.
 * JudgeScan then turns the same answers into the findings for health items and values.
 */
#include "run/webapi_check.h"

#include <algorithm>

#include "run/findings.h"
#include "run/run_state.h"
#include "run/webapi_items.h"
#include "run/webapi_scan.h"
#include "text/decoded.h"

namespace quelbar {

// The order matters: accepting any certificate outranks pins, and a pin of either kind outranks
// the CA file.
std::string TrustWord(const ProfileSettings& profile) {
  if (profile.Trust.acceptAny) return "any certificate accepted (SPS-CertPin: Any)";
  if (!profile.Trust.pins.empty() || !profile.Trust.keyPins.empty()) return "pinned";
  return "chains to " + profile.Trust.caFile;
}

namespace {

using webapi::CallAnswer;

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The methods a scan uses, by what the firmware offers.
constexpr const char* kScanMethods[] = {"Plc.ReadOperatingMode", "Plc.ReadRuntimeInformation", "DiagnosticBuffer.Browse",
                                        "Plc.ReadSystemTime", "Modules.ReadLeds", "PlcProgram.Read"};

// The count covers all offered methods, while the two lists hold just those of kScanMethods, in
// that table's order.
std::string MethodsLine(const std::vector<std::string>& methods) {
  std::vector<std::string> used;
  std::vector<std::string> missing;
  for (const char* method : kScanMethods) (Contains(methods, method) ? used : missing).push_back(method);
  std::string line = std::to_string(methods.size()) + " offered; used by a scan: " + (used.empty() ? "none" : Joined(used));
  if (!missing.empty()) line += "; not offered: " + Joined(missing);
  return line;
}

// Shows the rights as given, then what they mean for a scan: with read_value alone the bracket
// says "health items: no, needs read_diagnostics; values: yes".
std::string RightsLine(const std::vector<std::string>& rights) {
  const bool health = Contains(rights, "read_diagnostics");
  const bool values = Contains(rights, "read_value");
  std::string line = rights.empty() ? "none" : Joined(rights);
  line += std::string(" (health items: ") + (health ? "yes" : "no, needs read_diagnostics") +
          "; values: " + (values ? "yes" : "no, needs read_value") + ")";
  return line;
}

// A "/Check" line's value from its answer, or why there is none: the
// refusal, a method the firmware lacks, or a malformed answer.
template <typename T>
Decoded<T> CheckAnswer(const CallAnswer& answer, Decoded<T> (*decode)(const webapi::CallResult&)) {
  if (!answer.ok()) {
    return Rejected{answer.kind == CallAnswer::Kind::Error && answer.errorCode == webapi::kMethodNotFound
                        ? "not in this firmware's Web API"
                        : RefusalText(answer, "read_diagnostics")};
  }
  Decoded<T> decoded = decode(answer.result);
  // The prefix is added here, so callers can show the problem as it stands, whether refused or
  // malformed.
  if (!decoded.ok()) decoded.problem = "malformed answer: " + decoded.problem;
  return decoded;
}

// The show function runs only on a decoded value; otherwise the problem becomes the line's text
// and the line is marked as failed.
template <typename T, typename Show>
void CheckLine(Run& run, const std::string& label, const CallAnswer& answer, Decoded<T> (*decode)(const webapi::CallResult&),
               Show show) {
  const Decoded<T> decoded = CheckAnswer(answer, decode);
  AddRequestLine(run, label, decoded.ok() ? show(*decoded.value) : decoded.problem, decoded.ok());
}

}  // namespace

void Diagnose(Run& run, WebScan& scan, const HealthChoice& choice, const std::vector<ValueDefinition>& values) {
  Plan plan;
  // Each index is the call's place in plan.calls. Calls are not merged: with State chosen,
  // PlanHealth adds Plc.ReadOperatingMode again at index 7, and plan.mode points there while mode
  // below stays 4.
  const int version = plan.Add("Api.Version");
  const int browse = plan.Add("Api.Browse");
  const int rights = plan.Add("Api.GetPermissions");
  const int limits = plan.Add("Api.GetQuantityStructures");
  const int mode = plan.Add("Plc.ReadOperatingMode");
  const int cpuType = plan.Add("Plc.ReadCpuType");
  const int modules = plan.Add("Modules.Browse");
  // With a kept hardware id the LEDs are asked in this request; without one PlanHealth adds a
  // Modules.Browse of its own, and JudgeScan asks for the LEDs afterwards.
  PlanHealth(plan, choice, scan.KeptHwid());
  PlanValues(plan, values);
  const auto answers = scan.Ask(plan.calls);
  if (!answers) return;

  {
    // As the controller wrote the number: "2.00" stays "2.00".
    const CallAnswer& answer = AnswerAt(*answers, version);
    // DecodeVersion takes the whole answer, not its result as the other decoders do, so this line
    // cannot go through CheckLine and words its problems itself.
    const Decoded<std::string> text = answer.ok() ? webapi::DecodeVersion(answer) : Rejected{RefusalText(answer, "none")};
    AddRequestLine(run, "WebApi Version", text.ok() ? *text.value : answer.ok() ? "malformed answer: " + text.problem : text.problem,
                   text.ok());
  }
  CheckLine<std::vector<std::string>>(run, "WebApi Methods", AnswerAt(*answers, browse), webapi::DecodeNameList, MethodsLine);
  CheckLine<std::vector<std::string>>(run, "WebApi Rights", AnswerAt(*answers, rights), webapi::DecodeNameList, RightsLine);
  // Comes from the profile and the scan rather than from an answer, so it has no failed form.
  AddRequestLine(run, "WebApi User", run.profile.WebUser.empty() ? scan.SessionWord() : run.profile.WebUser + " (" + scan.SessionWord() + ")");
  CheckLine<std::int64_t>(run, "WebApi Sessions", AnswerAt(*answers, limits), webapi::DecodeSessionLimit,
                          [](std::int64_t most) { return "at most " + std::to_string(most) + " at a time"; });
  CheckLine<std::string>(run, "SPS-State", AnswerAt(*answers, mode), webapi::DecodeOperatingMode,
                         [](const std::string& word) { return webapi::ModeText(word); });
  // Kept in a variable because its order number is needed again below.
  const Decoded<webapi::CpuType> type = CheckAnswer(AnswerAt(*answers, cpuType), webapi::DecodeCpuType);
  AddRequestLine(run, "SPS CPU Type", type.ok() ? type.value->productName : type.problem, type.ok());

  // The firmware is in the CPU module's I&M0 record: one more POST.
  const Decoded<std::int64_t> hwid = CheckAnswer(AnswerAt(*answers, modules), webapi::DecodeCpuHwid);
  // Starts with the reason why there is no hardware id, which the order code and version lines
  // need when the second request is not made.
  Decoded<webapi::Identification> identity = Rejected{hwid.problem};
  if (hwid.ok()) {
    scan.Hwid() = hwid.value;
    const auto more = scan.Ask({webapi::IdentificationCall(*hwid.value)});
    if (more) identity = CheckAnswer(AnswerAt(*more, 0), webapi::DecodeIdentification);
  }
  // The CPU type's order number stands in when the identification failed, so the order code can be
  // shown while the version line still gives a problem.
  const std::string order = identity.ok() ? identity.value->orderNumber : type.ok() ? type.value->orderNumber : std::string();
  AddRequestLine(run, "SPS Order Code", order.empty() ? identity.problem : order, !order.empty());
  AddRequestLine(run, "SPS Version", identity.ok() ? identity.value->firmware : identity.problem, identity.ok());

  // The plan's indexes fit the first request's answers only, never those of the identification
  // request.
  JudgeScan(run, scan, choice, plan, *answers, values);
}

}  // namespace quelbar
