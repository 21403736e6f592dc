/*
 * Takes one scan through Open, StartSession, Ask, End and WriteTiming, in that order: End measures
 * the logout that WriteTiming reports. The posts of Ask and the logout carry token_, which starts
 * as a clone of the kept token or comes from Login. store_ holds a value just while the session
 * may be kept, and loggedIn_ says that this scan made the session itself; End decides from the two
 * whether to save, log out or both. Connection results pass through Step, which words a failure,
 * hides the secrets in it and withdraws trusted_ when the certificate is refused.
 */
#include "run/webapi_scan.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plc/network/https_trust.h"
#include "report/flavour.h"
#include "run/channel_names.h"
#include "run/private_files.h"
#include "run/run_state.h"
#include "run/sensor_document.h"
#include "run/tracing.h"
#include "text/peer_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

using net::HttpsStatus;
using webapi::WebPosted;
using webapi::Call;
using webapi::CallAnswer;

// Kept of the run's time for the logout of a session that cannot be kept:
// it must follow whatever happened before, the deadline included.
constexpr int kLogoutReserveMs = 1000;

// Room for a failed step's words: the probe's own and what the server said.
constexpr std::size_t kStepTextCharacters = 400;

}  // namespace

// Starts from the cleaned general text and replaces it only for an untrusted certificate that was
// seen. Without a seen certificate there is no fingerprint to name, so the general text stays.
StepOutcome WebStepOutcome(const net::HttpsResult& result, const std::string& address,
                           const net::PeerCertificate& peer, const net::TrustSettings& trust,
                           const std::vector<std::string_view>& secrets) {
  std::string text = PeerText(webapi::StepText(result), secrets, kStepTextCharacters);
  const bool pinsOrCa = !trust.pins.empty() || !trust.keyPins.empty() || !trust.caFile.empty();
  if (result.status == HttpsStatus::Untrusted && peer.seen && pinsOrCa) {
    // What was pinned is not offered for pinning anew: that is the user's check to make.
    text = "the certificate of " + address + " is not trusted: " + result.text;
  } else if (result.status == HttpsStatus::Untrusted && peer.seen) {
    const std::string fingerprint = net::FingerprintText(peer.leaf);
    text = "the certificate of " + address + " is not trusted (SHA-256 " + fingerprint +
           "); to trust it, add the line \"SPS-CertPin: " + fingerprint + "\" to the profile";
  }
  return StepOutcome::Failed(std::move(text), State::Critical);
}

// Connection is static because it runs while the members are still being built. The client works
// on the connection held in the run, so the run must outlive the scan.
WebScan::WebScan(Run& run) : run_(run), client_(Connection(run), run) {}

bool WebScan::Open() {
  Trace(run_, "SPS Web API https://" + Address() + ":" + std::to_string(run_.profile.WebApiPort));
  const webapi::WebStep step = client_.Open({Address(), run_.profile.WebApiPort}, run_.profile.Trust);
  if (!Step("Https Connect", step.result)) return false;
  // Set only after Step has passed, since Step clears it for an untrusted result. A later post
  // that is refused for its certificate clears it again.
  trusted_ = true;
  if (run_.profile.Trust.acceptAny) run_.Output().AddCaution("certificate not checked (SPS-CertPin: Any)");
  // The handshake was made and judged: the controller is reached.
  reached_ = true;
  run_.Output().MarkConnected();
  return true;
}

// Leaves store_ set only where the folder could be prepared; the other ways through leave it
// empty. Without a user it succeeds with no token, and the store then serves the hardware id
// alone.
bool WebScan::StartSession() {
  const ProfileSettings& profile = run_.profile;
  if (profile.Trust.acceptAny && !profile.StateFolder.empty()) {
    // A server taken on no trust is handed no kept token, and leaves none.
    const char* why = "not for a certificate taken unchecked (SPS-CertPin: Any)";
    run_.TraceStep("Session kept", why);
    // Without a user there is no session to lose, so the trace line above is enough.
    if (!profile.WebUser.empty()) NotKept(why);
  } else if (!profile.StateFolder.empty()) {
    store_.emplace(profile.StateFolder, Address(), profile.WebApiPort, profile.WebUser, profile.Trust);
    std::string problem;
    if (store_->Prepare(problem)) {
      // A problem while loading is only traced: the scan goes on with whatever Load returned, and
      // an empty token leads to a login below.
      kept_ = store_->Load(problem);
      if (!problem.empty()) run_.TraceStep("Session kept", problem);
      // End saves hwid_, so it starts from the kept id; otherwise a scan that learns no new one
      // would save none.
      hwid_ = kept_.cpuHwid;
    } else {
      run_.TraceStep("Session kept", problem);
      NotKept(problem);
      // Emptying the store makes the code below reserve time for the logout, and makes End skip
      // the save.
      store_.reset();
    }
  }
  if (profile.WebUser.empty()) return true;
  // Where the session cannot be kept, the logout must follow in any case.
  if (!store_) client_.Reserve(kLogoutReserveMs);
  // A clone, because Ask later looks at kept_.token to tell whether the session came from an
  // earlier scan.
  token_ = kept_.token.Clone();
  // The kept token is not tried out here. Ask finds out with the first real calls, which saves a
  // request when the token still holds.
  if (!token_.empty()) {
    sessionWord_ = "kept session";
    return true;
  }
  return Login();
}

// Posts once, or twice when a kept token is refused. With a first post of 40 ms, a login of 120 ms
// and a second post of 50 ms, requestMs_ grows by 90, loginMs_ holds 120 and requests_ grows by
// one.
std::optional<std::vector<CallAnswer>> WebScan::Ask(const std::vector<Call>& calls) {
  WebPosted posted = client_.Post(calls, token_);
  requestMs_ += posted.ms;
  ++requests_;
  // Only a token from an earlier scan is worth replacing. After a login of this scan a refusal
  // means missing rights, and another login would not change that; loggedIn_ also keeps this from
  // repeating.
  if (TokenRefused(posted, calls) && !kept_.token.empty() && !loggedIn_) {
    run_.TraceStep("Session kept", "the controller refused the kept token");
    kept_.token.Wipe();
    // Wiped before the login, so that a failed one does not leave the refused token for End to
    // save.
    token_.Wipe();
    if (!Login()) return std::nullopt;
    posted = client_.Post(calls, token_);
    requestMs_ += posted.ms;
  }
  // An answer that holds no calls' answers fails the request as a broken connection does.
  const bool unreadable = posted.ok() && !posted.answer.ok();
  if (!Step("WebApi Request", unreadable ? net::HttpsResult{HttpsStatus::BadAnswer, posted.answer.problem} : posted.result)) {
    return std::nullopt;
  }
  // Done before the answers leave this class, as the callers show the server's words without
  // knowing the token.
  webapi::MaskSecrets(posted.answer.answers, {token_.Reveal()});
  return posted.answer.answers;
}

// Also runs after a failed Open or StartSession: with no store and no login it just wipes the
// token and closes.
void WebScan::End() {
  // Known since Open judged the certificate; said once the scan is done.
  if (!Peer().trustNote.empty()) run_.Output().AddNote(Peer().trustNote);
  bool keptForNext = false;
  if (store_) {
    KeptSession session;
    // A clone, since the logout below still needs token_ when the save does not succeed.
    session.token = token_.Clone();
    session.cpuHwid = hwid_;
    std::string problem;
    switch (store_->Save(session, problem)) {
      case SessionSaved::Kept:
        keptForNext = true;
        break;
      // keptForNext stays false here, so a session this scan logged in is logged out below, while
      // one taken over from an earlier scan is left alone.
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
    const WebPosted posted = client_.PostReserved({Call{"Api.Logout", {}}}, token_);
    logoutMs_ = posted.ms;
    // A failed logout is only traced and does not turn the scan's result into a failure. The token
    // must still be readable here to be masked, so it is wiped afterwards.
    run_.TraceStep("WebApi Logout", posted.ok() ? "" : PeerText(webapi::StepText(posted.result), {token_.Reveal()}, kStepTextCharacters));
  }
  token_.Wipe();
  client_.Close();
}

// The optional times tell a step that was not made from one that took 0 ms; a step that was not
// made gets no channel.
void WebScan::WriteTiming(bool withTotal) {
  if (!reached_) return;
  Timing timing(run_);
  timing.Write(kHttpsConnectionChannel, client_.ConnectMs());
  if (loginMs_) timing.Write(kWebLoginChannel, *loginMs_);
  if (requests_ > 0) timing.Write(kWebRequestChannel, requestMs_);
  if (logoutMs_) timing.Write(kWebLogoutChannel, *logoutMs_);
  if (withTotal) timing.WriteTotal(run_.profile, kWebResponseChannel);
}

void WebScan::NotKept(const std::string& problem) {
  const std::string text = "Web API session not kept between scans: " + problem;
  if (run_.profile.WebUser.empty()) {
    run_.Output().AddNote(text);
  } else {
    run_.Output().AddCaution(text);
  }
}

// One colon separates a port, so "plc:102" gives "plc". Two or more colons mean an IPv6 address,
// which is returned whole.
std::string WebScan::Address() const {
  const std::string& address = run_.profile.IpAddress;
  const std::size_t colon = address.find(':');
  return colon != std::string::npos && address.find(':', colon + 1) == std::string::npos ? address.substr(0, colon)
                                                                                        : address;
}

// The first source configured decides: a password file that cannot be read or is empty ends the
// search, even if the variable or the profile has a password. A setting of blanks counts as not
// configured.
std::optional<Secret> WebScan::Password(std::string& why) const {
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
    // An unset variable gives a null pointer, which must be caught before a string is made of it.
    if (value == nullptr) {
      why = "no password configured (the environment variable " + variable + " is not set)";
      return std::nullopt;
    }
    password.emplace(FirstLine(value));
    source = " (the environment variable " + variable + " is empty)";
  } else {
    // This check concerns only a password written in the profile itself; one from a file or a
    // variable is used whoever can read the profile.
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

// Sets token_ and loggedIn_ only on success. Without a usable password nothing is sent, so no
// login time is recorded.
bool WebScan::Login() {
  const ProfileSettings& profile = run_.profile;
  std::string refused;
  std::optional<Secret> password = Password(refused);
  if (!password) {
    ReportStep(run_, "WebApi Login", StepOutcome::Failed(refused, State::Critical));
    return false;
  }
  // The password stays, wiped when the login ends, to keep it out of whatever the answer echoes.
  const Secret body = webapi::LoginBody(profile.WebUser, *password);
  WebPosted posted = client_.PostLogin(body);
  // Recorded before the answer is judged, so a failed login has its timing channel too.
  loginMs_ = posted.ms + (loginMs_ ? *loginMs_ : 0);
  // Whatever answers may echo what it was sent: its words never show the password.
  if (!posted.ok()) {
    Step("WebApi Login", posted.result, password->Reveal());
    return false;
  }
  // Excludes an empty list, on which front() below would be undefined.
  if (!posted.answer.ok() || posted.answer.answers.empty()) {
    Step("WebApi Login", {HttpsStatus::BadAnswer, posted.answer.problem}, password->Reveal());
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
    // No length limit here: the explanations added above stand partly at the end, where a cut
    // would drop them.
    why = PeerText(why, {password->Reveal(), token_.Reveal()}, std::string::npos);
    ReportStep(run_, "WebApi Login", StepOutcome::Failed(why, State::Critical));
    // Reached only when the controller answered and gave no token. A broken connection or an
    // unreadable answer returned earlier and leaves the store as it is.
    if (store_) store_->Forget();
    return false;
  }
  ReportStep(run_, "WebApi Login", StepOutcome{});
  token_ = std::move(*token);
  loggedIn_ = true;
  sessionWord_ = "logged in";
  return true;
}

// With Api.Ping answered and two other calls both denied, the token counts as refused. If one of
// the two succeeds or fails for another reason, the token is evidently known and the denial
// concerns a single right.
bool WebScan::TokenRefused(const WebPosted& posted, const std::vector<Call>& calls) {
  if (posted.result.status == HttpsStatus::HttpError) return posted.httpStatus == 401 || posted.httpStatus == 403;
  if (!posted.Answered()) return false;
  bool anyNeedsRight = false;
  // Stops at the shorter list, as the server may answer fewer calls than were asked.
  for (std::size_t i = 0; i < calls.size() && i < posted.answer.answers.size(); ++i) {
    if (StartsWith(calls[i].method, "Api.")) continue;
    anyNeedsRight = true;
    const CallAnswer& answer = posted.answer.answers[i];
    if (answer.ok() || answer.errorCode != webapi::kPermissionDenied) return false;
  }
  // A request of Api. calls alone proves nothing about the token, so it does not count as refused.
  return anyNeedsRight;
}

bool WebScan::Step(const char* step, const net::HttpsResult& result, std::string_view password) {
  if (result.status == HttpsStatus::Untrusted) trusted_ = false;
  const StepOutcome outcome =
      result.ok() ? StepOutcome{} : WebStepOutcome(result, Address(), Peer(), run_.profile.Trust, {password, token_.Reveal()});
  return ReportStep(run_, step, outcome);
}

// Made on first use; a connection the run already holds is used as it stands.
net::HttpsConnection& WebScan::Connection(Run& run) {
  if (!run.https) run.https = net::MakeHttpsConnection();
  return *run.https;
}

}  // namespace quelbar
