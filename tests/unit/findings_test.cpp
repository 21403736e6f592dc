// The findings both roads build: one judging of a step, to which each road's
// result, translated into a step's outcome, gives the failure, severity and
// trace line the road gave on its own; and one builder of the lines of
// "/Check".
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/findings.h"
#include "run/outcome_check.h"
#include "run/webapi_scan.h"
#include "unit/test_support.h"

namespace {

using quelbar::Failure;
using quelbar::State;
using quelbar::StepOutcome;
using quelbar::net::HttpsResult;
using quelbar::net::HttpsStatus;
using testing_support::CrLf;
using testing_support::ProbeTest;

quelbar::Outcome Coded(int code, const std::string& text) {
  quelbar::Outcome outcome;
  outcome.code = code;
  outcome.text = text;
  return outcome;
}

// A certificate whose every byte is `byte`, and its fingerprint as written
// out by hand: "AB:AB:...:AB".
quelbar::net::PeerCertificate Seen(std::uint8_t byte) {
  quelbar::net::PeerCertificate peer;
  peer.seen = true;
  peer.leaf.fill(byte);
  return peer;
}
std::string Fingerprint(const char* pair) {
  std::string text;
  for (int i = 0; i < 32; ++i) text += (i > 0 ? ":" : "") + std::string(pair);
  return text;
}

quelbar::net::TrustSettings Pinned() {
  quelbar::net::TrustSettings trust;
  trust.pins.push_back(quelbar::net::Sha256{});
  return trust;
}
quelbar::net::TrustSettings KeyPinned() {
  quelbar::net::TrustSettings trust;
  trust.keyPins.push_back(quelbar::net::Sha256{});
  return trust;
}
quelbar::net::TrustSettings WithCa() {
  quelbar::net::TrustSettings trust;
  trust.caFile = "ca.pem";
  return trust;
}

StepOutcome Web(const HttpsResult& result, const quelbar::net::PeerCertificate& peer = {},
                const quelbar::net::TrustSettings& trust = {}, std::vector<std::string_view> secrets = {}) {
  return quelbar::WebStepOutcome(result, "10.0.0.7", peer, trust, secrets);
}

struct StepCase {
  const char* what;
  const char* step;
  StepOutcome outcome;
  // The failure's text; none when the step succeeded.
  std::optional<std::string> text;
  State state;
  std::string trace;
};

class FindingsTest : public ProbeTest {
 protected:
  FindingsTest() {
    EXPECT_TRUE(quelbar::OpenTrace(run));
    run.flavour = quelbar::OutputFlavour::ConText;
  }
};

TEST_F(FindingsTest, EachRoadsResultBecomesOneFailureTextSeverityAndTraceLine) {
  const std::string token = "tok-51c2e9";
  const std::string untrusted = "the certificate of 10.0.0.7 is not trusted";
  const std::string pinLine = untrusted + " (SHA-256 " + Fingerprint("AB") + "); to trust it, add the line \"SPS-CertPin: " +
                              Fingerprint("AB") + "\" to the profile";
  const std::vector<StepCase> cases = {
      {"S7 success: the name traced as given", " SZL-Listing ", quelbar::S7Step(Coded(0, "")), std::nullopt,
       State::Warning, "SPS  SZL-Listing : OK"},
      {"S7 library failure: its text trimmed, the name too", " Unit Connection ",
       quelbar::S7Step(Coded(0x6F, " TCP : Connection refused "), State::Critical),
       "Unit Connection: SPS TCP : Connection refused", State::Critical,
       "SPx Unit Connection --> SPS TCP : Connection refused"},
      {"S7 negative code: one fixed text, whatever the library says", "CPU Info",
       quelbar::S7Step(Coded(-5, "client not connected")), "CPU Info: SPS Library Error (-1)", State::Warning,
       "SPx CPU Info --> SPS Library Error (-1)"},
      {"Web API unreachable", "Https Connect", Web({HttpsStatus::ConnectFailed, "connection refused"}),
       "Https Connect: no connection: connection refused", State::Critical,
       "SPx Https Connect --> no connection: connection refused"},
      {"Web API timed out, without a reason", "WebApi Request", Web({HttpsStatus::TimedOut, ""}),
       "WebApi Request: timed out", State::Critical, "SPx WebApi Request --> timed out"},
      {"untrusted without pins: the fingerprint and the line that pins it", "Https Connect",
       Web({HttpsStatus::Untrusted, "no pin matches"}, Seen(0xAB)), "Https Connect: " + pinLine, State::Critical,
       "SPx Https Connect --> " + pinLine},
      {"untrusted against pins: why, and no pin offered anew", "Https Connect",
       Web({HttpsStatus::Untrusted, "the certificate changed since it was pinned"}, Seen(0xAB), Pinned()),
       "Https Connect: " + untrusted + ": the certificate changed since it was pinned", State::Critical,
       "SPx Https Connect --> " + untrusted + ": the certificate changed since it was pinned"},
      {"untrusted against a key pin", "Https Connect",
       Web({HttpsStatus::Untrusted, "no pin matches"}, Seen(0x01), KeyPinned()),
       "Https Connect: " + untrusted + ": no pin matches", State::Critical,
       "SPx Https Connect --> " + untrusted + ": no pin matches"},
      {"untrusted against a CA", "Https Connect",
       Web({HttpsStatus::Untrusted, "not signed by the CA"}, Seen(0x01), WithCa()),
       "Https Connect: " + untrusted + ": not signed by the CA", State::Critical,
       "SPx Https Connect --> " + untrusted + ": not signed by the CA"},
      {"untrusted, no certificate seen: the connection's words", "Https Connect",
       Web({HttpsStatus::Untrusted, "no certificate"}), "Https Connect: certificate not trusted: no certificate",
       State::Critical, "SPx Https Connect --> certificate not trusted: no certificate"},
      {"the token and the password never shown, the peer's text cleaned", "WebApi Login",
       Web({HttpsStatus::HttpError, "403 token " + token + " and pw S3cretPW\x01 refused"}, {}, {},
           {"S3cretPW", token}),
       "WebApi Login: HTTP error: 403 token *** and pw ***  refused", State::Critical,
       "SPx WebApi Login --> HTTP error: 403 token *** and pw ***  refused"},
      {"a long answer of the server cut to the room of a step's words", "WebApi Request",
       Web({HttpsStatus::BadAnswer, std::string(500, 'x')}),
       "WebApi Request: bad answer: " + std::string(385, 'x') + "...", State::Critical,
       "SPx WebApi Request --> bad answer: " + std::string(385, 'x') + "..."},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t traced = TraceLines().size();
    const std::optional<Failure> failure = quelbar::JudgeStep(run, c.step, c.outcome);
    const std::vector<std::string> trace = TraceLines();
    ASSERT_EQ(trace.size(), traced + 1);
    EXPECT_EQ(trace.back(), c.trace);
    ASSERT_EQ(failure.has_value(), c.text.has_value());
    if (!failure) continue;
    EXPECT_EQ(failure->text, *c.text);
    // The check run names the function as the road gave it.
    EXPECT_EQ(failure->function, c.step);
    EXPECT_EQ(failure->state, c.state);
  }
  // Judging alone writes nothing: the caller decides where the failure goes.
  EXPECT_EQ(host.out, "");
}

// Reported, the failure is the document's failure line; in a check run the
// line that names the function, with a critical one's reason at the end.
TEST_F(FindingsTest, AReportedStepFailureIsTheRunsFailure) {
  EXPECT_TRUE(quelbar::ReportStep(run, "WebApi Request", StepOutcome{}));
  EXPECT_FALSE(quelbar::ReportStep(run, "WebApi Login", StepOutcome::Failed("no password configured", State::Critical)));
  EXPECT_EQ(host.out, CrLf({"# Error: WebApi Login: no password configured"}));
  ASSERT_EQ(run.Output().Failures().size(), 1u);
  EXPECT_EQ(run.Output().Failures()[0].state, State::Critical);
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"SPS WebApi Request: OK", "SPx WebApi Login --> no password configured"}));
}

// A line read shows what was read. A line the Web API could not read says
// why and counts in the summing-up without a line of its own; an S7 request
// that failed is named as the function that failed, and its line says only
// that it failed.
TEST_F(FindingsTest, ACheckLineThatFailedSaysWhyOrNamesTheFunction) {
  run.parameterString = "plant.prf /Check";
  const std::string why = "error 2 (permission denied); the user needs the right read_diagnostics";
  quelbar::AddRequestLine(run, "SPS Version", "V2.9.4");
  quelbar::AddRequestLine(run, "WebApi Rights", why, /*read=*/false);
  std::optional<Failure> failure = quelbar::Judge(run, Coded(0x6F, " CPU : Item not available "), "Multiread Merker(s)");
  ASSERT_TRUE(failure.has_value());
  quelbar::AddFailedRequestLine(run, "SPS Merker(s)", std::move(*failure));
  EXPECT_EQ(host.out, CrLf({"* SPS Version.........:  V2.9.4", "* WebApi Rights:  Reading failed (" + why + ")",
                            "* SPS Function.......:  Multiread Merker(s) failed...",
                            "* SPS Merker(s)........:  Reading failed"}));
  const std::vector<Failure>& failures = run.Output().Failures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].text, "WebApi Rights: " + why);
  EXPECT_TRUE(failures[0].quiet);
  EXPECT_EQ(failures[1].text, "Multiread Merker(s): SPS CPU : Item not available");
  EXPECT_FALSE(failures[1].quiet);
}

}  // namespace
