// One scan's HTTPS connection to the controller's web server: the trust
// decided on it, the session (kept between scans, or a login and a logout)
// and the scan's posts, each timed on the run's clock. Failures are reported
// in the run's output as they happen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/network/https_connection.h"
#include "plc/webapi/webapi_client.h"
#include "plc/webapi/webapi_protocol.h"
#include "run/findings.h"
#include "run/session_store.h"
#include "text/secret.h"

namespace quelbar {

struct Run;

// A step's connection result in the road's words (run/findings.h): the
// reason, cleaned of the secrets given and cut; a certificate that is not
// trusted named by its fingerprint with the line that pins it, or, where the
// profile pins or names a CA already, by why it failed that check. Every
// failed step of this road is critical.
StepOutcome WebStepOutcome(const net::HttpsResult& result, const std::string& address,
                           const net::PeerCertificate& peer, const net::TrustSettings& trust,
                           const std::vector<std::string_view>& secrets);

class WebScan {
 public:
  explicit WebScan(Run& run);

  // The connection, trusted. False when it failed; the failure is reported.
  bool Open();

  // The password, a kept token or a login. False when no call can be made
  // as the user; the failure is reported.
  bool StartSession();

  // The calls in one POST; a kept token the controller refuses is replaced
  // by a login and the calls are posted once more. Nothing when no answer
  // came; the failure is reported.
  std::optional<std::vector<webapi::CallAnswer>> Ask(const std::vector<webapi::Call>& calls);

  // Logs out where the session cannot be kept, keeps it where it can, and
  // closes the connection. Never ends the run.
  void End();

  // The timing channels of the steps made, and their sum.
  // None where the controller was never reached, as where Open failed.
  void WriteTiming(bool withTotal);

  const net::PeerCertificate& Peer() const { return client_.Peer(); }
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
  void NotKept(const std::string& problem);

  // The address without the S7 port an address line may carry: this road's
  // port is SPS-WebApi.:'s.
  std::string Address() const;

  // The password from the password file, the environment variable or the
  // profile, in that order. Nothing, with the reason, when none can be used:
  // then no login is tried (a login with no password is a failed login in
  // the controller's log every scan).
  std::optional<Secret> Password(std::string& why) const;

  bool Login();

  // A token the controller no longer knows: HTTP 401 or 403, or every call
  // that needs a right refused with "permission denied".
  static bool TokenRefused(const webapi::WebPosted& posted, const std::vector<webapi::Call>& calls);

  // Judges a step into the run's output; the server's words in its failure
  // never show the session's token, nor the password given. True when it
  // succeeded.
  bool Step(const char* step, const net::HttpsResult& result, std::string_view password = {});

  static net::HttpsConnection& Connection(Run& run);

  Run& run_;
  webapi::WebApiClient client_;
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

}  // namespace quelbar
