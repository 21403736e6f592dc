#include "run/webapi_road.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plc/s7/health_records.h"
#include "plc/network/https_connection.h"
#include "plc/network/https_trust.h"
#include "plc/webapi/webapi_client.h"
#include "plc/webapi/webapi_protocol.h"
#include "report/flavour.h"
#include "run/channel_names.h"
#include "run/health.h"
#include "run/restart_health.h"
#include "run/outcome_check.h"
#include "run/private_files.h"
#include "run/prtg_lookups.h"
#include "run/process_values.h"
#include "run/run_state.h"
#include "run/sensor_document.h"
#include "run/session_store.h"
#include "run/tracing.h"
#include "text/text.h"
#include "text/peer_text.h"

namespace quelbar {

namespace {

using plc::HttpsStatus;
using plc::WebPosted;
using webapi::Call;
using webapi::CallAnswer;
using webapi::Json;

// Kept of the run's time for the logout of a session that cannot be kept:
// it must follow whatever happened before, the deadline included.
constexpr int kLogoutReserveMs = 1000;
// Diagnostic entries asked for: more than a healthy controller writes in an hour.
constexpr int kDiagnosticEntriesAsked = 50;
constexpr const char* kLanguage = "en-US";

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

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

// The calls of a scan and where each item's answer is.
struct Plan {
  std::vector<Call> calls;
  int mode = -1, runtime = -1, diagnostics = -1, clock = -1, leds = -1, browse = -1, ping = -1;
  std::vector<int> values;
  int Add(std::string method, Json params = nullptr) {
    calls.push_back(Call{std::move(method), std::move(params)});
    return static_cast<int>(calls.size()) - 1;
  }
};

HealthChoice WebHealth(const HealthChoice& chosen) {
  HealthChoice choice = chosen;
  // All takes the load too, which only this road offers.
  if (choice.all) choice.load = true;
  // Restarts come from Api.Ping's CPU id; the change and protection items
  // read S7 lists, which this road does not offer: it leaves them out.
  choice.changes = choice.protection = false;
  return choice;
}

// Room for a failed step's words: the probe's own and what the server said.
constexpr std::size_t kStepTextCharacters = 400;

// One HTTPS connection, the session, and the scan's posts.
class WebScan {
 public:
  explicit WebScan(Run& run) : run_(run), client_(Connection(run), run) {}

  // The connection, trusted. False when it failed; the failure is reported.
  bool Open() {
    Trace(run_, "SPS Web API https://" + Host() + ":" + std::to_string(run_.profile.WebApiPort));
    const plc::WebStep step = client_.Open({Host(), run_.profile.WebApiPort}, run_.profile.Trust);
    if (!step.ok()) {
      StepFailed("Https Connect", step.result);
      return false;
    }
    trusted_ = true;
    run_.TraceStep("Https Connect");
    if (run_.profile.Trust.acceptAny) run_.Output().AddCaution("certificate not checked (SPS-CertPin: Any)");
    // The handshake was made and judged: the controller is reached.
    reached_ = true;
    run_.Output().MarkConnected();
    return true;
  }

  // The password, a kept token or a login. False when no call can be made
  // as the user; the failure is reported.
  bool StartSession() {
    const ProfileSettings& profile = run_.profile;
    if (profile.Trust.acceptAny && !profile.StateFolder.empty()) {
      // A server taken on no trust is handed no kept token, and leaves none.
      const char* why = "not for a certificate taken unchecked (SPS-CertPin: Any)";
      run_.TraceStep("Session kept", why);
      if (!profile.WebUser.empty()) NotKept(why);
    } else if (!profile.StateFolder.empty()) {
      store_.emplace(profile.StateFolder, Host(), profile.WebApiPort, profile.WebUser, profile.Trust);
      std::string problem;
      if (store_->Prepare(problem)) {
        kept_ = store_->Load(problem);
        if (!problem.empty()) run_.TraceStep("Session kept", problem);
        hwid_ = kept_.cpuHwid;
      } else {
        run_.TraceStep("Session kept", problem);
        NotKept(problem);
        store_.reset();
      }
    }
    if (profile.WebUser.empty()) return true;
    // Where the session cannot be kept, the logout must follow in any case.
    if (!store_) client_.Reserve(kLogoutReserveMs);
    token_ = kept_.token.Clone();
    if (!token_.empty()) {
      sessionWord_ = "kept session";
      return true;
    }
    return Login();
  }

  // The calls in one POST; a kept token the controller refuses is replaced
  // by a login and the calls are posted once more. Nothing when no answer
  // came; the failure is reported.
  std::optional<std::vector<CallAnswer>> Ask(const std::vector<Call>& calls) {
    WebPosted posted = client_.Post(calls, token_);
    requestMs_ += posted.ms;
    ++requests_;
    if (TokenRefused(posted, calls) && !kept_.token.empty() && !loggedIn_) {
      run_.TraceStep("Session kept", "the controller refused the kept token");
      kept_.token.Wipe();
      token_.Wipe();
      if (!Login()) return std::nullopt;
      posted = client_.Post(calls, token_);
      requestMs_ += posted.ms;
    }
    if (!posted.ok()) {
      StepFailed("WebApi Request", posted.result);
      return std::nullopt;
    }
    if (!posted.answer.ok()) {
      StepFailed("WebApi Request", {HttpsStatus::BadAnswer, posted.answer.problem});
      return std::nullopt;
    }
    run_.TraceStep("WebApi Request");
    webapi::MaskSecrets(posted.answer.answers, {token_.Reveal()});
    return posted.answer.answers;
  }

  // Logs out where the session cannot be kept, keeps it where it can, and
  // closes the connection. Never ends the run.
  void End() {
    // Known since Open judged the certificate; said once the scan is done.
    if (!Peer().trustNote.empty()) run_.Output().AddNote(Peer().trustNote);
    bool keptForNext = false;
    if (store_) {
      KeptSession session;
      session.token = token_.Clone();
      session.cpuHwid = hwid_;
      std::string problem;
      switch (store_->Save(session, problem)) {
        case SessionSaved::Kept:
          keptForNext = true;
          break;
        case SessionSaved::Superseded:
          run_.TraceStep("Session kept", "another scan of this sensor kept its session; this scan's ends");
          break;
        case SessionSaved::Failed:
          run_.TraceStep("Session kept", problem);
          if (!run_.profile.WebUser.empty()) NotKept(problem);
          break;
      }
    }
    // A session that is not kept is ended: the controller's sessions are few.
    if (loggedIn_ && !keptForNext) {
      const WebPosted posted = client_.PostReserved({Call{"Api.Logout", nullptr}}, token_);
      logoutMs_ = posted.ms;
      run_.TraceStep("WebApi Logout", posted.ok() ? "" : PeerText(plc::StepText(posted.result), {token_.Reveal()}, kStepTextCharacters));
    }
    token_.Wipe();
    client_.Close();
  }

  // The timing channels of the steps made, and their sum.
  // None where the controller was never reached, as where Open failed.
  void WriteTiming(bool withTotal) {
    if (!reached_) return;
    Timing timing(run_);
    timing.Write(kHttpsConnectionChannel, client_.ConnectMs());
    if (loginMs_) timing.Write(kWebLoginChannel, *loginMs_);
    if (requests_ > 0) timing.Write(kWebRequestChannel, requestMs_);
    if (logoutMs_) timing.Write(kWebLogoutChannel, *logoutMs_);
    if (withTotal) timing.WriteTotal(run_.profile, kWebResponseChannel);
  }

  const plc::PeerCertificate& Peer() const { return client_.Peer(); }
  std::optional<std::int64_t>& Hwid() { return hwid_; }
  std::optional<std::int64_t> KeptHwid() const { return kept_.cpuHwid; }
  const std::string& SessionWord() const { return sessionWord_; }
  // No request was refused for its certificate.
  bool Trusted() const { return trusted_; }

 private:
  // A user's session that cannot be kept costs a login and a logout in
  // every scan, each an event in the CPU's diagnostic buffer: every form
  // says so where its reader looks. Without a user only the CPU's ids were
  // to be kept, and a note does.
  void NotKept(const std::string& problem) {
    const std::string text = "Web API session not kept between scans: " + problem;
    if (run_.profile.WebUser.empty()) {
      run_.Output().AddNote(text);
    } else {
      run_.Output().AddCaution(text);
    }
  }

  // The address without the S7 port an address line may carry: this road's
  // port is SPS-WebApi.:'s.
  std::string Host() const {
    const std::string& address = run_.profile.IpAddress;
    const std::size_t colon = address.find(':');
    return colon != std::string::npos && address.find(':', colon + 1) == std::string::npos ? address.substr(0, colon)
                                                                                          : address;
  }

  // The password from the password file, the environment variable or the
  // profile, in that order. Nothing, with the reason, when none can be used:
  // then no login is tried (a login with no password is a failed login in
  // the controller's log every scan).
  std::optional<Secret> Password(std::string& why) const {
    const ProfileSettings& profile = run_.profile;
    const std::string file = Trim(profile.WebPasswordFile);
    const std::string variable = Trim(profile.WebPasswordEnv);
    std::optional<Secret> password;
    std::string source;
    if (!file.empty()) {
      std::string problem;
      password = ReadPrivateSecret(file, problem);
      if (!password) {
        why = "password file: " + problem;
        return std::nullopt;
      }
      source = " (the password file " + file + " is empty)";
    } else if (!variable.empty()) {
      KeepSecretsOutOfDumps();
      const char* value = std::getenv(variable.c_str());
      if (value == nullptr) {
        why = "no password configured (the environment variable " + variable + " is not set)";
        return std::nullopt;
      }
      password.emplace(FirstLine(value));
      source = " (the environment variable " + variable + " is empty)";
    } else {
      if (!profile.WebPassword.empty() && !profile.ProfileOpenToOthers.empty()) {
        why = "the profile's password is not used: " + profile.ProfileOpenToOthers;
        return std::nullopt;
      }
      password = profile.WebPassword.Clone();
    }
    if (password->empty()) {
      why = "no password configured" + source;
      return std::nullopt;
    }
    return password;
  }

  bool Login() {
    const ProfileSettings& profile = run_.profile;
    std::string refused;
    std::optional<Secret> password = Password(refused);
    if (!password) {
      run_.TraceStep("WebApi Login", refused);
      run_.Output().AddFailure(Failure{"WebApi Login: " + refused, "WebApi Login", State::Critical});
      return false;
    }
    // The password stays, wiped when the login ends, to keep it out of whatever the answer echoes.
    const Secret body = webapi::LoginBody(profile.WebUser, *password);
    WebPosted posted = client_.PostLogin(body);
    loginMs_ = posted.ms + (loginMs_ ? *loginMs_ : 0);
    // Whatever answers may echo what it was sent: its words never show the password.
    if (!posted.ok()) {
      StepFailed("WebApi Login", posted.result, password->Reveal());
      return false;
    }
    if (!posted.answer.ok() || posted.answer.answers.empty()) {
      StepFailed("WebApi Login", {HttpsStatus::BadAnswer, posted.answer.problem}, password->Reveal());
      return false;
    }
    CallAnswer& answer = posted.answer.answers.front();
    std::optional<Secret> token;
    if (answer.ok()) token = webapi::TakeToken(answer.result);
    if (!token) {
      std::string why = answer.ok() ? "no token in the answer" : webapi::ErrorText(answer, {password->Reveal()});
      if (!answer.ok() && answer.errorCode == webapi::kLoginFailed) {
        why = "login failed for the user " + profile.WebUser + " (" + why + ")";
      }
      // The session limit: a new login would only be refused again, so none follows in this scan.
      if (!answer.ok() && answer.errorCode == webapi::kNoResources) {
        why = "no resources: the controller's session limit is reached (" + why + "); not retried in this scan";
      }
      why = PeerText(why, {password->Reveal(), token_.Reveal()}, std::string::npos);
      run_.TraceStep("WebApi Login", why);
      run_.Output().AddFailure(Failure{"WebApi Login: " + why, "WebApi Login", State::Critical});
      if (store_) store_->Forget();
      return false;
    }
    run_.TraceStep("WebApi Login");
    token_ = std::move(*token);
    loggedIn_ = true;
    sessionWord_ = "logged in";
    return true;
  }

  // A token the controller no longer knows: HTTP 401 or 403, or every call
  // that needs a right refused with "permission denied".
  static bool TokenRefused(const WebPosted& posted, const std::vector<Call>& calls) {
    if (posted.result.status == HttpsStatus::HttpError) return posted.httpStatus == 401 || posted.httpStatus == 403;
    if (!posted.Answered()) return false;
    bool anyNeedsRight = false;
    for (std::size_t i = 0; i < calls.size() && i < posted.answer.answers.size(); ++i) {
      if (StartsWith(calls[i].method, "Api.")) continue;
      anyNeedsRight = true;
      const CallAnswer& answer = posted.answer.answers[i];
      if (answer.ok() || answer.errorCode != webapi::kPermissionDenied) return false;
    }
    return anyNeedsRight;
  }

  // A step's failure; the server's words in it never show the session's
  // token, nor the password given.
  void StepFailed(const char* step, const plc::HttpsResult& result, std::string_view password = {}) {
    std::string text = PeerText(plc::StepText(result), {password, token_.Reveal()}, kStepTextCharacters);
    if (result.status == HttpsStatus::Untrusted) trusted_ = false;
    const plc::TrustSettings& trust = run_.profile.Trust;
    const bool pinsOrCa = !trust.pins.empty() || !trust.keyPins.empty() || !trust.caFile.empty();
    if (result.status == HttpsStatus::Untrusted && Peer().seen && pinsOrCa) {
      // What was pinned is not offered for pinning anew: that is the user's check to make.
      text = "the certificate of " + Host() + " is not trusted: " + result.text;
    } else if (result.status == HttpsStatus::Untrusted && Peer().seen) {
      const std::string fingerprint = plc::FingerprintText(Peer().leaf);
      text = "the certificate of " + Host() + " is not trusted (SHA-256 " + fingerprint +
             "); to trust it, add the line \"SPS-CertPin: " + fingerprint + "\" to the profile";
    }
    run_.TraceStep(step, text);
    run_.Output().AddFailure(Failure{std::string(step) + ": " + text, step, State::Critical});
  }

  static plc::HttpsConnection& Connection(Run& run) {
    if (!run.https) run.https = plc::MakeHttpsConnection();
    return *run.https;
  }

  Run& run_;
  plc::WebApiClient client_;
  std::optional<SessionStore> store_;
  KeptSession kept_;
  Secret token_;
  std::string sessionWord_ = "anonymous, no login";
  bool trusted_ = false;
  bool reached_ = false;
  bool loggedIn_ = false;
  std::optional<std::int64_t> hwid_;
  std::optional<std::int64_t> loginMs_;
  std::optional<std::int64_t> logoutMs_;
  std::int64_t requestMs_ = 0;
  int requests_ = 0;
};

// The calls of the health items; the LEDs need the CPU's hardware id, which
// a first scan learns from Modules.Browse.
void PlanHealth(Plan& plan, const HealthChoice& choice, const std::optional<std::int64_t>& hwid) {
  if (choice.state || choice.mode) plan.mode = plan.Add("Plc.ReadOperatingMode");
  if (choice.cycle || choice.load) plan.runtime = plan.Add("Plc.ReadRuntimeInformation");
  if (choice.diagnostics) {
    plan.diagnostics = plan.Add("DiagnosticBuffer.Browse",
                                {{"language", kLanguage},
                                 {"count", kDiagnosticEntriesAsked},
                                 {"filters", {{"mode", "include"}, {"attributes", {"short_text"}}}}});
    plan.clock = plan.Add("Plc.ReadSystemTime");
  }
  if (choice.restarts) {
    plan.ping = plan.Add("Api.Ping");
    if (plan.clock < 0) plan.clock = plan.Add("Plc.ReadSystemTime");
  }
  if (choice.leds) {
    if (hwid) {
      plan.leds = plan.Add("Modules.ReadLeds", {{"hwid", *hwid}});
    } else {
      plan.browse = plan.Add("Modules.Browse");
    }
  }
}

void PlanValues(Plan& plan, const std::vector<ValueDefinition>& values) {
  for (const ValueDefinition& value : values) plan.values.push_back(plan.Add("PlcProgram.Read", webapi::ReadParams(value.addressText)));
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
  if (!answer.result.is_string() || answer.result.get<std::string>().empty()) {
    return AddItemMalformed(run, "Restarts", "no CPU id");
  }
  AddRestartsByCpuId(run, answer.result.get<std::string>(), ControllerNow(clock));
}

void JudgeLeds(Run& run, const CallAnswer& answer) {
  if (!ItemAnswered(run, "LEDs", answer)) return;
  const Decoded<std::vector<std::string>> lit = webapi::DecodeFaultLeds(answer.result);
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
      Finding finding = ValueFinding(definition);
      finding.status = Finding::Status::Failed;
      finding.detail = RefusalText(answer, "read_value");
      run.TraceStep(finding.label, finding.detail);
      finding.failure = Failure::Plain(finding.label + ": " + finding.detail);
      run.Output().AddFinding(std::move(finding));
      continue;
    }
    const Decoded<webapi::ReadValue> read = webapi::DecodeValue(answer.result, definition.type);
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
  const auto answers = scan.Ask({Call{"Modules.ReadLeds", {{"hwid", *hwid.value}}}});
  return answers ? AnswerAt(*answers, 0) : CallAnswer{};
}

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

// ---- "/Check" ----

void AddRequestLine(Run& run, const std::string& label, const std::string& detail, bool read = true) {
  Finding finding;
  finding.topic = Finding::Topic::Request;
  finding.label = label;
  finding.detail = detail;
  finding.status = read ? Finding::Status::Read : Finding::Status::Failed;
  // The line itself gives the reason; the failure counts it in the summing-up.
  if (!read) finding.failure = Failure::Plain(label + ": " + detail, State::Warning, /*quiet=*/true);
  run.Output().AddFinding(std::move(finding));
}

std::string TrustWord(const ProfileSettings& profile) {
  if (profile.Trust.acceptAny) return "any certificate accepted (SPS-CertPin: Any)";
  if (!profile.Trust.pins.empty() || !profile.Trust.keyPins.empty()) return "pinned";
  return "chains to " + profile.Trust.caFile;
}

// The methods a scan uses, by what the firmware offers.
constexpr const char* kScanMethods[] = {"Plc.ReadOperatingMode", "Plc.ReadRuntimeInformation", "DiagnosticBuffer.Browse",
                                        "Plc.ReadSystemTime", "Modules.ReadLeds", "PlcProgram.Read"};

std::string MethodsLine(const std::vector<std::string>& methods) {
  std::vector<std::string> used;
  std::vector<std::string> missing;
  for (const char* method : kScanMethods) (Contains(methods, method) ? used : missing).push_back(method);
  std::string line = std::to_string(methods.size()) + " offered; used by a scan: " + (used.empty() ? "none" : Joined(used));
  if (!missing.empty()) line += "; not offered: " + Joined(missing);
  return line;
}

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
Decoded<T> CheckAnswer(const CallAnswer& answer, Decoded<T> (*decode)(const Json&)) {
  if (!answer.ok()) {
    return Rejected{answer.kind == CallAnswer::Kind::Error && answer.errorCode == webapi::kMethodNotFound
                        ? "not in this firmware's Web API"
                        : RefusalText(answer, "read_diagnostics")};
  }
  Decoded<T> decoded = decode(answer.result);
  if (!decoded.ok()) decoded.problem = "malformed answer: " + decoded.problem;
  return decoded;
}

template <typename T, typename Show>
void CheckLine(Run& run, const std::string& label, const CallAnswer& answer, Decoded<T> (*decode)(const Json&),
               Show show) {
  const Decoded<T> decoded = CheckAnswer(answer, decode);
  AddRequestLine(run, label, decoded.ok() ? show(*decoded.value) : decoded.problem, decoded.ok());
}

void Diagnose(Run& run, WebScan& scan, const HealthChoice& choice, const std::vector<ValueDefinition>& values) {
  Plan plan;
  const int version = plan.Add("Api.Version");
  const int browse = plan.Add("Api.Browse");
  const int rights = plan.Add("Api.GetPermissions");
  const int limits = plan.Add("Api.GetQuantityStructures");
  const int mode = plan.Add("Plc.ReadOperatingMode");
  const int cpuType = plan.Add("Plc.ReadCpuType");
  const int modules = plan.Add("Modules.Browse");
  PlanHealth(plan, choice, scan.KeptHwid());
  PlanValues(plan, values);
  const auto answers = scan.Ask(plan.calls);
  if (!answers) return;

  {
    // As the controller wrote the number: "2.00" stays "2.00".
    const CallAnswer& answer = AnswerAt(*answers, version);
    const Decoded<std::string> text = answer.ok() ? webapi::DecodeVersion(answer) : Rejected{RefusalText(answer, "none")};
    AddRequestLine(run, "WebApi Version", text.ok() ? *text.value : answer.ok() ? "malformed answer: " + text.problem : text.problem,
                   text.ok());
  }
  CheckLine<std::vector<std::string>>(run, "WebApi Methods", AnswerAt(*answers, browse), webapi::DecodeNameList, MethodsLine);
  CheckLine<std::vector<std::string>>(run, "WebApi Rights", AnswerAt(*answers, rights), webapi::DecodeNameList, RightsLine);
  AddRequestLine(run, "WebApi User", run.profile.WebUser.empty() ? scan.SessionWord() : run.profile.WebUser + " (" + scan.SessionWord() + ")");
  CheckLine<std::int64_t>(run, "WebApi Sessions", AnswerAt(*answers, limits), webapi::DecodeSessionLimit,
                          [](std::int64_t most) { return "at most " + std::to_string(most) + " at a time"; });
  CheckLine<std::string>(run, "SPS-State", AnswerAt(*answers, mode), webapi::DecodeOperatingMode,
                         [](const std::string& word) { return webapi::ModeText(word); });
  const Decoded<webapi::CpuType> type = CheckAnswer(AnswerAt(*answers, cpuType), webapi::DecodeCpuType);
  AddRequestLine(run, "SPS CPU Type", type.ok() ? type.value->productName : type.problem, type.ok());

  // The firmware is in the CPU module's I&M0 record: one more POST.
  const Decoded<std::int64_t> hwid = CheckAnswer(AnswerAt(*answers, modules), webapi::DecodeCpuHwid);
  Decoded<webapi::Identification> identity = Rejected{hwid.problem};
  if (hwid.ok()) {
    scan.Hwid() = hwid.value;
    const auto more = scan.Ask({Call{"Modules.ReadIdentificationMaintenance", {{"hwid", *hwid.value}, {"number", 0}, {"type", "actual"}}}});
    if (more) identity = CheckAnswer(AnswerAt(*more, 0), webapi::DecodeIdentification);
  }
  const std::string order = identity.ok() ? identity.value->orderNumber : type.ok() ? type.value->orderNumber : std::string();
  AddRequestLine(run, "SPS Order Code", order.empty() ? identity.problem : order, !order.empty());
  AddRequestLine(run, "SPS Version", identity.ok() ? identity.value->firmware : identity.problem, identity.ok());

  JudgeScan(run, scan, choice, plan, *answers, values);
}

}  // namespace

bool WebApiSensorRun(Run& run) {
  ScanResult& output = run.Output();
  output.Begin();
  ReportProfileProblems(run);
  const HealthChoice choice = WebHealth(run.profile.Health);
  WebScan scan(run);
  bool complete = false;
  try {
    if (scan.Open() && scan.StartSession()) {
      const std::vector<ValueDefinition> values = ValuesWithRoom(run, choice);
      Plan plan;
      PlanHealth(plan, choice, scan.KeptHwid());
      PlanValues(plan, values);
      // A scan without items still asks something: the controller's ID.
      if (plan.calls.empty()) plan.Add("Api.Ping");
      AskAndJudge(run, scan, choice, plan, values);
    }
    complete = true;
  } catch (const DeadlineReached&) {
    // The deadline is in the document already; the session still ends.
  }
  scan.End();
  scan.WriteTiming(complete);
  if (complete) PlaceFindingChannels(run, std::nullopt);
  EndSensorDocument(run);
  return true;
}

bool WebApiCheckRun(Run& run) {
  ReportProfileProblems(run);
  ReportPrtgLookups(run);
  const HealthChoice choice = WebHealth(run.profile.Health);
  WebScan scan(run);
  try {
    if (scan.Open() && scan.StartSession()) Diagnose(run, scan, choice, run.profile.Values);
  } catch (const DeadlineReached&) {
    // Reported already; the session still ends below.
  }
  // Last, after the session's own lines: the fingerprint to pin on first use.
  if (scan.Peer().seen) {
    AddRequestLine(run, "Https Certificate",
                   "SHA-256 " + plc::FingerprintText(scan.Peer().leaf) +
                       (scan.Trusted() ? "; " + TrustWord(run.profile) : "; not trusted"));
    // The pin that outlives a certificate renewed on the same key.
    AddRequestLine(run, "Https Key Pin", "SPS-CertPin: " + plc::KeyPinText(scan.Peer().leafKey));
  }
  scan.End();
  return true;
}

}  // namespace quelbar
