// plcsim's Web API over HTTPS, as a client meets it: the lines it prints at
// start, its certificate, chunked answers on a kept connection, a session
// across requests, its log, and slow answers. The client is Python's ssl and
// http.client (tests/integration/https_post.py); the fingerprint is checked
// with the openssl command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.h"
#include "e2e/e2e_support.h"
#include "plc/s7/s7_client.h"

namespace {

using Json = nlohmann::json;

// A program's full path, found on PATH; empty when it is not there.
std::string Which(const std::string& program) {
  // getenv gives null when PATH is unset, and a string cannot be built from a null pointer, hence
  // the default.
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    // An empty entry, as in a::b, is skipped; otherwise the candidate would be looked for in the
    // root directory.
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// plcsim with the Web API, on free ports, until the end of the test.
class WebPlcSim {
 public:
  // Returns once the fingerprint line is complete or the wait is over, and reports neither: a test
  // has to ask ready() first. The S7 port is picked beforehand, while --webapi 0 leaves the choice
  // to plcsim, so that port is known only from its output.
  explicit WebPlcSim(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {PLCSIM_BINARY, "--port", std::to_string(s7Port_), "--webapi", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<e2e::Background>(argv);
    // All its lines come in one write.
    ready_ = process_->WaitFor(
        [](const std::string& said) { return said.find("webapi fingerprint ") != std::string::npos && said.back() == '\n'; },
        20);
    // The matches point into said, so it has to outlive them, and each one is copied out before
    // the next search overwrites match.
    std::smatch match;
    const std::string& said = process_->output();
    // The newlines at both ends tie the pattern to a whole line, so a number cut short is not
    // taken for the port.
    if (std::regex_search(said, match, std::regex("\nwebapi port ([0-9]+)\n"))) port_ = std::stoi(match[1]);
    if (std::regex_search(said, match, std::regex("\nwebapi fingerprint ([0-9A-F:]+)\n"))) fingerprint_ = match[1];
    if (std::regex_search(said, match, std::regex("\nwebapi ca fingerprint ([0-9A-F:]+)\n"))) caFingerprint_ = match[1];
  }

  bool ready() const { return ready_ && port_ > 0; }
  int port() const { return port_; }
  int s7Port() const { return s7Port_; }
  const std::string& fingerprint() const { return fingerprint_; }
  const std::string& caFingerprint() const { return caFingerprint_; }
  const std::string& output() const { return process_->output(); }

  // The answers to the bodies, posted in order on one connection.
  std::vector<Json> Post(const std::vector<std::string>& bodies, const std::string& cafile = "-",
                         double timeoutSeconds = 10) const {
    e2e::ProcessLaunch client;
    client.argv = {Which("python3"), HTTPS_POST_SCRIPT, std::to_string(port_), cafile, std::to_string(timeoutSeconds)};
    client.argv.insert(client.argv.end(), bodies.begin(), bodies.end());
    // Guards the whole client process, while timeoutSeconds goes to the script. It has to be the
    // longer of the two, or the script would be ended before it could report its own timeout as a
    // failure.
    client.timeoutSeconds = 60;
    const e2e::ProcessResult run = e2e::RunProcess(client);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is recorded and
    // the reading goes on. Callers therefore check the number of answers before they index them.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Json> answers;
    std::istringstream lines(run.out);
    // The script prints one JSON object per line; a line that is not JSON makes parse throw, which
    // fails the test.
    for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
    return answers;
  }

 private:
  std::unique_ptr<e2e::Background> process_;
  bool ready_ = false;
  // Set by its initializer, so it already has its value when the constructor body puts it into
  // argv.
  int s7Port_ = e2e::FreeLoopbackPort();
  int port_ = 0;
  std::string fingerprint_;
  // Stays empty when plcsim prints no such line.
  std::string caFingerprint_;
};

// openssl's SHA-256 fingerprint of the first certificate in a PEM file.
std::string OpensslFingerprint(const std::string& path) {
  e2e::ProcessLaunch openssl;
  openssl.argv = {Which("openssl"), "x509", "-in", path, "-noout", "-fingerprint", "-sha256"};
  const e2e::ProcessResult run = e2e::RunProcess(openssl);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Takes what stands between the equals sign and the end of the line. For "label=AB:CD" and a
  // newline, equals is 5 and the newline is at 11, so 11 - 5 - 1 = 5 characters are kept: AB:CD.
  const std::size_t equals = run.out.find('=');
  return equals == std::string::npos ? "" : run.out.substr(equals + 1, run.out.find('\n') - equals - 1);
}

}  // namespace

// Python and openssl are the clients: without them the tests cannot run.
class PlcSimWebApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so Which never puts an empty program
    // name into argv there.
    if (Which("python3").empty() || Which("openssl").empty()) GTEST_SKIP() << "needs python3 and openssl";
  }
};

// Four bodies go over one connection: a login, a read with a logout, a read after the logout, and
// text that is not JSON. No body holds the token, which is unknown until the first answer arrives,
// so the session has to be carried along outside the bodies.
TEST_F(PlcSimWebApi, ServesChunkedAnswersOnAKeptConnectionWithASession) {
  testing_support::TempDir dir;
  // The password has a colon of its own: "monitor:Pa55:word" must be split at the first one, into
  // monitor and Pa55:word, for the login below to succeed.
  WebPlcSim plcsim({"--stopped", "--webapi-user", "monitor:Pa55:word", "--webapi-anonymous", "read_diagnostics",
                    "--tag", "\"Tank\".Level=57.5", "--webapi-cert-out", dir.File("cert.pem"), "--webapi-log",
                    dir.File("webapi.log"), "--seconds", "60"});
  ASSERT_TRUE(plcsim.ready()) << plcsim.output();
  EXPECT_EQ(plcsim.output().rfind("plcsim listening on ", 0), 0u) << "starters look for this line first: " << plcsim.output();
  EXPECT_EQ(plcsim.fingerprint(), OpensslFingerprint(dir.File("cert.pem")));
  // SHA-256 gives 32 bytes: 64 hexadecimal digits and 31 colons make 95 characters.
  EXPECT_EQ(plcsim.fingerprint().size(), 95u);

  const std::vector<Json> answers = plcsim.Post({
      R"([{"jsonrpc":"2.0","method":"Plc.ReadOperatingMode","id":1},
          {"jsonrpc":"2.0","method":"PlcProgram.Read","params":{"var":"\"Tank\".Level"},"id":2},
          {"jsonrpc":"2.0","method":"Api.Login","params":{"user":"monitor","password":"Pa55:word"},"id":3}])",
      R"([{"jsonrpc":"2.0","method":"PlcProgram.Read","params":{"var":"\"Tank\".Level"},"id":4},
          {"jsonrpc":"2.0","method":"Api.Logout","id":5}])",
      R"({"jsonrpc":"2.0","method":"PlcProgram.Read","params":{"var":"\"Tank\".Level"},"id":6})",
      "not json",
  });
  ASSERT_EQ(answers.size(), 4u);
  for (const Json& answer : answers) {
    EXPECT_EQ(answer["status"], 200) << answer;
    EXPECT_EQ(answer["chunked"], true) << answer;
  }
  // The body is a string inside the script's JSON, so it is parsed a second time.
  const Json first = Json::parse(answers[0]["body"].get<std::string>());
  EXPECT_EQ(first[0]["result"], "stop");
  // This read stands before the login in the same bulk, so it is judged by the rights of
  // Anonymous, here read_diagnostics alone.
  EXPECT_EQ(first[1]["error"]["code"], 2) << "Anonymous may not read values";
  const std::string token = first[2]["result"]["token"];
  EXPECT_EQ(token.size(), 28u);
  const Json second = Json::parse(answers[1]["body"].get<std::string>());
  EXPECT_EQ(second[0]["result"], 57.5) << "the token is the user's";
  EXPECT_EQ(second[1]["result"], true);
  EXPECT_EQ(Json::parse(answers[2]["body"].get<std::string>())["error"]["code"], 2) << "the token ended with the logout";
  // JSON-RPC's code for a parse error. It comes in the body; the HTTP status is still 200, as
  // checked above.
  EXPECT_EQ(Json::parse(answers[3]["body"].get<std::string>())["error"]["code"], -32700);

  // The same process serves the S7 protocol, in the same mode.
  quelbar::TS7Client client;
  ASSERT_EQ(client.SetRemotePort(static_cast<std::uint16_t>(plcsim.s7Port())), 0);
  ASSERT_EQ(client.ConnectTo("127.0.0.1", 0, 2), 0);
  int status = 0;
  EXPECT_EQ(client.GetPlcStatus(status), 0);
  // 4 is Snap7's status for a stopped CPU, which agrees with the "stop" that the Web API gave.
  EXPECT_EQ(status, 4);
  EXPECT_EQ(client.Disconnect(), 0);

  const std::string log = testing_support::ReadFile(dir.File("webapi.log"));
  // Searching backwards from position 0 can match only at the start, so this compares a prefix and
  // leaves open what follows. All four posts being on connection 1 shows that the connection was
  // kept.
  EXPECT_EQ(log.rfind("connection 1\n"
                      "post 1 on connection 1: Plc.ReadOperatingMode,PlcProgram.Read,Api.Login\n"
                      "post 2 on connection 1: PlcProgram.Read,Api.Logout\n"
                      "post 3 on connection 1: PlcProgram.Read\n"
                      "post 4 on connection 1: (no call)\n",
                      0),
            0u)
      << log;
  // The log may name the methods but not the session's token or the password. Looking for the part
  // before the password's colon also finds one that was logged in pieces.
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  EXPECT_EQ(log.find("Pa55"), std::string::npos) << log;
}

// The CA's certificate is expected beside the server's, under the same path with .ca added. The
// two fingerprints must differ, or the server would be presenting the CA itself.
TEST_F(PlcSimWebApi, ACaSignedCertificateIsPresentedWithItsChain) {
  testing_support::TempDir dir;
  WebPlcSim plcsim({"--webapi-ca", "--webapi-cert-out", dir.File("cert.pem"), "--webapi-firmware", "3.1",
                    "--webapi-anonymous", "read_diagnostics", "--seconds", "60"});
  ASSERT_TRUE(plcsim.ready()) << plcsim.output();
  EXPECT_EQ(plcsim.fingerprint(), OpensslFingerprint(dir.File("cert.pem")));
  EXPECT_EQ(plcsim.caFingerprint(), OpensslFingerprint(dir.File("cert.pem.ca")));
  EXPECT_NE(plcsim.fingerprint(), plcsim.caFingerprint());

  // Trusting only the CA, the client accepts the server: the chain checks.
  const std::vector<Json> answers = plcsim.Post(
      {R"([{"jsonrpc":"2.0","method":"Plc.ReadOperatingMode","id":"a"},{"jsonrpc":"2.0","method":"Plc.ReadCpuType","id":"b"}])"},
      dir.File("cert.pem.ca"));
  ASSERT_EQ(answers.size(), 1u);
  const Json body = Json::parse(answers[0]["body"].get<std::string>());
  EXPECT_EQ(body[0]["result"], "run");
  // JSON-RPC's code for an unknown method. The other call in the same bulk still gets its result.
  EXPECT_EQ(body[1]["error"]["code"], -32601) << "3.1 has no Plc.ReadCpuType";

  // Trusting the server's own certificate as if it were a CA does not do.
  const std::vector<Json> refused = plcsim.Post({R"({"jsonrpc":"2.0","method":"Api.Ping","id":1})"},
                                                dir.File("cert.pem"));
  ASSERT_EQ(refused.size(), 1u);
  // The handshake fails before any request is sent, so there is a failure with the name of
  // Python's exception in place of a status.
  EXPECT_EQ(refused[0]["failure"], "SSLCertVerificationError") << refused[0];
}

// Each answer is held back for 3000 ms: a timeout of 1 s ends before it, one of 10 s does not. The
// second post also shows that plcsim goes on serving after a client has given up.
TEST_F(PlcSimWebApi, ADelayedAnswerOutlastsAShortClientTimeout) {
  WebPlcSim plcsim({"--webapi-delay", "3000", "--seconds", "60"});
  ASSERT_TRUE(plcsim.ready()) << plcsim.output();
  const std::vector<Json> late = plcsim.Post({R"({"jsonrpc":"2.0","method":"Api.Ping","id":1})"}, "-", 1);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_TRUE(late[0].contains("failure")) << late[0];
  const std::vector<Json> patient = plcsim.Post({R"({"jsonrpc":"2.0","method":"Api.Ping","id":1})"}, "-", 10);
  ASSERT_EQ(patient.size(), 1u);
  EXPECT_EQ(patient[0]["status"], 200) << patient[0];
}

// Does without the fixture, since neither python3 nor openssl is needed here.
TEST(PlcSimWebApiOptions, BadOnesEndItAtOnce) {
  const struct {
    std::vector<std::string> options;
    const char* complaint;
  } cases[] = {
      {{"--webapi", "70000"}, "--webapi: the port must be 0 to 65535"},
      {{"--webapi-firmware", "5.0"}, "--webapi-firmware takes 2.9, 3.0, 3.1, 4.0 or 4.1"},
      {{"--webapi-anonymous", "read_everything"}, "unknown right \"read_everything\""},
      {{"--webapi-user", "nobody"}, "--webapi-user takes NAME:PASSWORD"},
      {{"--tag", "\"Tank.Level=1"}, "--tag: \"\"Tank.Level=1\" is not NAME=JSON"},
      {{"--tag", "Level=one"}, "--tag: the value of Level is not JSON"},
      {{"--tags", "/nonexistent/tags.txt"}, "cannot read the tags file /nonexistent/tags.txt"},
      {{"--load", "101,2"}, "--load: loads are 0 to 100 %"},
      {{"--webapi-session-seconds", "0"}, "--webapi-session-seconds takes 1 to 86400"},
  };
  for (const auto& test : cases) {
    e2e::ProcessLaunch plcsim;
    plcsim.argv = {PLCSIM_BINARY};
    plcsim.argv.insert(plcsim.argv.end(), test.options.begin(), test.options.end());
    // An option taken by mistake would leave plcsim serving; the timeout keeps the test from
    // waiting for it without end.
    plcsim.timeoutSeconds = 10;
    const e2e::ProcessResult run = e2e::RunProcess(plcsim);
    EXPECT_EQ(run.exitCode, 2) << test.complaint;
    // The newline is part of the expected text, so the complaint must be the whole first line;
    // more may follow it.
    EXPECT_EQ(run.err.rfind(std::string("plcsim: ") + test.complaint + "\n", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}
