// The Web API road without a network: the simulated controller's Web API
// answers each POST through a connection that moves the run's clock by what
// each step takes, so the road's timing, its session keeping and its
// deadline are seen exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plc/network/https_connection.h"
#include "run/startup.h"
#include "unit/test_support.h"
#include "webapi_simulator.h"

namespace {

using quelbar::Secret;
using quelbar::net::HttpResponse;
using quelbar::net::HttpsResult;
using quelbar::net::HttpsStatus;
using testing_support::FakeHost;
using testing_support::ProbeTest;

constexpr std::int64_t kOpenMs = 3;
constexpr std::int64_t kPostMs = 7;

struct Posted {
  std::string token;
  std::vector<std::string> methods;
};

// A connection to the simulator: each step takes its fixed time on the
// host's clock; a POST that `stalls` waits all it was allowed and times out.
class SimulatedHttps : public quelbar::net::HttpsConnection {
 public:
  SimulatedHttps(FakeHost& host, plcsim::WebApiSimulator& simulator, std::vector<Posted>& posts)
      : host_(host), simulator_(simulator), posts_(posts) {
    peer_.seen = true;
  }

  HttpsResult Open(const quelbar::net::HttpsEndpoint&, const quelbar::net::TrustSettings&, int) override {
    host_.monotonicMs += kOpenMs;
    ++opens;
    open_ = true;
    return {};
  }
  const quelbar::net::PeerCertificate& Peer() const override { return peer_; }
  HttpsResult Post(const std::string&, const Secret& token, std::string_view body, int timeoutMs, std::size_t,
                   HttpResponse& response) override {
    if (!open_) return {HttpsStatus::ConnectFailed, "the connection is not open"};
    if (cuts && cuts(body)) {
      // The server closed the connection kept open between requests.
      cuts = nullptr;
      open_ = false;
      posts_.push_back({std::string(token.Reveal()), {"(cut)"}});
      return {HttpsStatus::Closed, "the server closed the connection without an answer"};
    }
    if (stalls && stalls(body)) {
      host_.monotonicMs += timeoutMs;
      posts_.push_back({std::string(token.Reveal()), {"(stalled)"}});
      return {HttpsStatus::TimedOut, "no answer"};
    }
    host_.monotonicMs += kPostMs;
    // The calls as the probe made them, whatever the controller knows of them.
    std::vector<std::string> methods;
    for (const auto& call : nlohmann::json::parse(body)) methods.push_back(call.value("method", ""));
    posts_.push_back({std::string(token.Reveal()), methods});
    const plcsim::WebApiReply reply = simulator_.Handle(std::string(body), std::string(token.Reveal()));
    response.status = reply.status;
    response.body = reply.body;
    return {};
  }
  void Close() override {}

  std::function<bool(std::string_view body)> stalls;
  // The first request it matches finds the connection closed by the server.
  std::function<bool(std::string_view body)> cuts;
  int opens = 0;

 private:
  FakeHost& host_;
  plcsim::WebApiSimulator& simulator_;
  std::vector<Posted>& posts_;
  quelbar::net::PeerCertificate peer_;
  bool open_ = false;
};

class WebApiRoadTest : public ProbeTest {
 protected:
  WebApiRoadTest() {
    ::mkdir(dir.File("state").c_str(), 0700);
    settings_.user = "monitor";
    settings_.password = "S3cretPW";
  }

  void WriteProfile(const std::string& state, const std::string& health = "State, Cycle") {
    dir.WritePrivate("web.prf",
                     "IP-Addr....: 10.0.0.7\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https\r\nSPS-CertPin: " +
                         std::string(64, 'a') +
                         "\r\nDescription: Press 4\r\nSPS-User...: monitor\r\nSPS-Passwd.: S3cretPW\r\nSPS-State..: " +
                         state + "\r\nSPS-Health.: " + health + "\r\n");
  }

  // One scan in the plugin form (or "/Check"); the posts it made. The
  // controller is made at the first scan, from settings_.
  std::vector<Posted> Scan(const std::function<bool(std::string_view)>& stalls = nullptr, bool check = false,
                           const std::function<bool(std::string_view)>& cuts = nullptr) {
    if (!simulator_) simulator_ = std::make_unique<plcsim::WebApiSimulator>(settings_, [this] { return simulatorNow_; });
    std::vector<Posted> posts;
    host.out.clear();
    quelbar::Run scan(host);
    scan.flavour = check ? quelbar::OutputFlavour::Xml : quelbar::OutputFlavour::Nagios;
    scan.baseDirectory = dir.path();
    auto https = std::make_unique<SimulatedHttps>(host, *simulator_, posts);
    https->stalls = stalls;
    https->cuts = cuts;
    opens_ = &https->opens;
    scan.https = std::move(https);
    std::vector<std::string> arguments = {"check_quelbar", "web.prf"};
    if (check) arguments.push_back("/Check");
    exitCode_ = quelbar::RunProbe(scan, arguments);
    opened_ = *opens_;
    return posts;
  }
  plcsim::WebApiSimulator& Simulator() { return *simulator_; }

  plcsim::WebApiSettings settings_;
  std::unique_ptr<plcsim::WebApiSimulator> simulator_;
  std::chrono::system_clock::time_point simulatorNow_ = std::chrono::system_clock::now();
  int exitCode_ = -1;
  int opened_ = 0;  // connections the last scan opened

 private:
  int* opens_ = nullptr;
};

std::vector<std::string> Methods(const std::vector<Posted>& posts) {
  std::vector<std::string> methods;
  for (const Posted& post : posts) {
    std::string joined;
    for (const std::string& method : post.methods) joined += (joined.empty() ? "" : "+") + method;
    methods.push_back(joined);
  }
  return methods;
}

// Every step is timed on the run's own clock: the connection, the login, the
// one bulk request and the logout each take what the connection took, and the
// response time is their sum.
TEST_F(WebApiRoadTest, EveryStepIsTimedOnTheRunsClock) {
  WriteProfile("Off");
  const std::vector<Posted> posts = Scan();
  EXPECT_EQ(exitCode_, 0) << host.out;
  EXPECT_EQ(host.out,
            "S7 OK - Press 4: response time 24 ms | 'Https Connection-Time'=3ms 'WebApi Login-Time'=7ms "
            "'WebApi Request-Time'=7ms 'WebApi Logout-Time'=7ms 'WebApi Response-Time'=24ms 'CPU Run'=1;;1: "
            "'Cycle Time'=4ms 'Cycle Time Max'=13ms\n");
  ASSERT_EQ(Methods(posts), (std::vector<std::string>{"Api.Login", "Plc.ReadOperatingMode+Plc.ReadRuntimeInformation",
                                                      "Api.Logout"}));
  // The login goes without a token; the calls and the logout carry the login's.
  EXPECT_EQ(posts[0].token, "");
  EXPECT_FALSE(posts[1].token.empty());
  EXPECT_EQ(posts[2].token, posts[1].token);
  EXPECT_EQ(host.out.find("S3cretPW"), std::string::npos);
}

// A kept session serves the next scan without a login or a logout; once the
// controller has dropped it, the refused token is replaced by a login and
// the calls are posted once more.
TEST_F(WebApiRoadTest, AKeptSessionServesTheNextScanAndADroppedOneIsReplaced) {
  WriteProfile(dir.File("state"));
  const std::vector<Posted> first = Scan();
  ASSERT_EQ(exitCode_, 0) << host.out;
  ASSERT_EQ(Methods(first), (std::vector<std::string>{"Api.Login", "Plc.ReadOperatingMode+Plc.ReadRuntimeInformation"}));

  const std::vector<Posted> second = Scan();
  EXPECT_EQ(exitCode_, 0) << host.out;
  EXPECT_EQ(Methods(second), (std::vector<std::string>{"Plc.ReadOperatingMode+Plc.ReadRuntimeInformation"}));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].token, first[1].token);
  EXPECT_EQ(host.out.find("Login-Time"), std::string::npos) << host.out;

  simulatorNow_ += std::chrono::minutes(10);  // beyond the controller's idle time
  const std::vector<Posted> third = Scan();
  EXPECT_EQ(exitCode_, 0) << host.out;
  EXPECT_EQ(Methods(third), (std::vector<std::string>{"Plc.ReadOperatingMode+Plc.ReadRuntimeInformation", "Api.Login",
                                                      "Plc.ReadOperatingMode+Plc.ReadRuntimeInformation"}));
  ASSERT_EQ(third.size(), 3u);
  EXPECT_NE(third[2].token, first[1].token);
  EXPECT_EQ(Simulator().Sessions(), 1u);
}

// A request that takes the run's time ends the scan with the deadline, and
// the time kept back still ends the session on the controller.
TEST_F(WebApiRoadTest, TheDeadlineLeavesTimeForTheLogout) {
  WriteProfile("Off");
  const std::vector<Posted> posts =
      Scan([](std::string_view body) { return body.find("Plc.ReadOperatingMode") != std::string_view::npos; });
  EXPECT_EQ(exitCode_, 2) << host.out;
  EXPECT_EQ(host.out.rfind("S7 CRITICAL - Press 4: run deadline of 30 s reached", 0), 0u) << host.out;
  ASSERT_EQ(Methods(posts), (std::vector<std::string>{"Api.Login", "(stalled)", "Api.Logout"}));
  EXPECT_EQ(posts[2].token, posts[1].token);
  EXPECT_EQ(Simulator().Sessions(), 0u);
}

// What a scan asks for each health choice, in one bulk request, and what a
// firmware without the method makes of the item ("/Check" names it; the
// plugin form leaves an item that is not offered out quietly).
TEST_F(WebApiRoadTest, EachHealthChoiceAsksItsCallsAndAnOlderFirmwareSaysWhatItLacks) {
  const struct {
    const char* health;
    plcsim::WebApiFirmware firmware;
    std::vector<std::string> methods;  // the posts after the login, before the logout
    bool check;                        // "/Check" rather than the plugin form
    const char* shown;
    const char* selector = "run";      // Plc.ReadModeSelectorState's word
  } cases[] = {
      {"State", plcsim::WebApiFirmware::V4_1, {"Plc.ReadOperatingMode"}, false, "'CPU Run'=1;;1:"},
      {"Mode", plcsim::WebApiFirmware::V4_1, {"Plc.ReadOperatingMode"}, false, "'CPU Mode'=8"},
      {"Cycle, Load", plcsim::WebApiFirmware::V4_1, {"Plc.ReadRuntimeInformation"}, false, "'CPU Load'=9%"},
      {"Diagnostics", plcsim::WebApiFirmware::V4_1, {"DiagnosticBuffer.Browse+Plc.ReadSystemTime"}, false,
       "'Diagnostic Events'="},
      // The LEDs need the CPU's hardware id first: one more request, this once.
      {"LEDs", plcsim::WebApiFirmware::V4_1, {"Modules.Browse", "Modules.ReadLeds"}, false, "'Fault LEDs'=0"},
      {"Cycle", plcsim::WebApiFirmware::V3_1, {"Plc.ReadRuntimeInformation"}, true,
       "* Health Cycle.........:  not offered (not in this firmware's Web API)"},
      {"Diagnostics", plcsim::WebApiFirmware::V2_9, {"DiagnosticBuffer.Browse+Plc.ReadSystemTime"}, true,
       "* Health Diagnostics...:  not offered (not in this firmware's Web API)"},
      // The mode selector from firmware 3.1; no protection level, no checksum of the program.
      {"Protection, Changes", plcsim::WebApiFirmware::V3_1, {"Plc.ReadModeSelectorState"}, false, "'Mode Selector'=3",
       "stop"},
      {"Protection", plcsim::WebApiFirmware::V3_1, {"Plc.ReadModeSelectorState"}, true,
       "* Health Protection....:  mode selector RUN; the Web API tells no protection level"},
      {"Protection", plcsim::WebApiFirmware::V4_1, {"Plc.ReadModeSelectorState"}, true,
       "* Health Protection....:  not offered (the CPU has no mode selector)", "no_switch"},
      {"Protection", plcsim::WebApiFirmware::V3_0, {"Plc.ReadModeSelectorState"}, true,
       "* Health Protection....:  not offered (not in this firmware's Web API)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.health);
    settings_.firmware = c.firmware;
    settings_.modeSelector = c.selector;
    simulator_.reset();
    WriteProfile("Off", c.health);
    const std::vector<Posted> posts = Scan(nullptr, c.check);
    EXPECT_NE(host.out.find(c.shown), std::string::npos) << host.out;
    if (c.check) continue;  // "/Check" asks more
    std::vector<std::string> expected = {"Api.Login"};
    expected.insert(expected.end(), c.methods.begin(), c.methods.end());
    expected.push_back("Api.Logout");
    EXPECT_EQ(Methods(posts), expected);
  }
}

// The deadline at each step: a stalled login leaves no session to end; a
// stalled request still ends the session; a stalled logout is the end of a
// scan that was judged already.
TEST_F(WebApiRoadTest, TheDeadlineAtEachStep) {
  WriteProfile("Off");
  const struct {
    const char* stalled;
    int exitCode;
    std::vector<std::string> methods;
    std::size_t sessionsLeft;
  } cases[] = {
      {"Api.Login", 2, {"(stalled)"}, 0},
      {"Plc.ReadOperatingMode", 2, {"Api.Login", "(stalled)", "Api.Logout"}, 0},
      {"Api.Logout", 0, {"Api.Login", "Plc.ReadOperatingMode+Plc.ReadRuntimeInformation", "(stalled)"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stalled);
    simulator_.reset();
    const std::string stalled = c.stalled;
    const std::vector<Posted> posts =
        Scan([stalled](std::string_view body) { return body.find(stalled) != std::string_view::npos; });
    EXPECT_EQ(exitCode_, c.exitCode) << host.out;
    EXPECT_EQ(Methods(posts), c.methods);
    EXPECT_EQ(Simulator().Sessions(), c.sessionsLeft);
    if (c.exitCode == 2) {
      EXPECT_EQ(host.out.rfind("S7 CRITICAL - Press 4: run deadline of 30 s reached", 0), 0u) << host.out;
    }
  }
}

// "/Check" on the road: the API, the user and session, the CPU and the
// health items, each line with what was read, and a summing-up that counts
// no failure where none was.
TEST_F(WebApiRoadTest, CheckShowsTheApiTheRightsAndTheCpu) {
  WriteProfile("Off", "State");
  Scan(nullptr, true);
  for (const char* line : {"* WebApi User:  monitor (logged in)", "* SPS-State............:  RUN",
                           "* SPS CPU Type:  ", "* SPS Version.........:  V",
                           "* In short: the controller answered and was looked at; no failures; no set-up hints"}) {
    EXPECT_NE(host.out.find(line), std::string::npos) << line << "\n" << host.out;
  }
  EXPECT_EQ(host.out.find("Reading failed"), std::string::npos) << host.out;
}

// A server that closed the connection kept open between the requests still
// gets the logout, on a new connection: a session left open on the
// controller would hold one of its few places.
TEST_F(WebApiRoadTest, ALogoutFindingTheConnectionClosedGoesOnANewOne) {
  WriteProfile("Off");
  const std::vector<Posted> posts =
      Scan(nullptr, false, [](std::string_view body) { return body.find("Api.Logout") != std::string_view::npos; });
  EXPECT_EQ(exitCode_, 0) << host.out;
  EXPECT_EQ(Methods(posts), (std::vector<std::string>{"Api.Login", "Plc.ReadOperatingMode+Plc.ReadRuntimeInformation",
                                                      "(cut)", "Api.Logout"}));
  EXPECT_EQ(opened_, 2);
  EXPECT_EQ(posts[3].token, posts[1].token);
  EXPECT_EQ(Simulator().Sessions(), 0u);
}

}  // namespace
