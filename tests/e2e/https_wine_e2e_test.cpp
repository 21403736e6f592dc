// The Windows build's HTTPS connection (SChannel) under Wine against the
// loopback TLS server: trust by pin and CA file, refusal before any byte of
// a request leaves, and peers that never become an HTTPS server. The Windows program is
// tests/wine/https_post.cpp; scripts/test-windows.sh builds it and names the
// command in QUELBAR_WINE_HTTPS_POST (words split at blanks, the first one a
// full path), and runs these tests alone.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "e2e/e2e_support.h"
#include "e2e/trust_chains.h"
#include "e2e/unwilling_peers.h"
#include "tls_server/tls_server.h"

namespace {

using testing_support::TempDir;

const std::string kAnswer = R"([{"jsonrpc":"2.0","id":1,"result":"wine-pong"}])";
constexpr int kServerWaitMs = 60000;  // Wine's first start in a prefix takes seconds

std::optional<std::string> WineCommand() {
  const char* command = std::getenv("QUELBAR_WINE_HTTPS_POST");
  if (command == nullptr || *command == '\0') return std::nullopt;
  return std::string(command);
}

// The Linux suite runs without the Windows build: there the tests skip.
#define REQUIRE_WINE_COMMAND()                                                                    \
  const std::optional<std::string> command = WineCommand();                                       \
  if (!command) GTEST_SKIP() << "QUELBAR_WINE_HTTPS_POST is not set (scripts/test-windows.sh sets it)"

// The program's two lines of output, with Windows' CR LF line ends made LF.
std::string Post(const std::string& command, std::uint16_t port, const std::string& arguments) {
  std::vector<std::string> argv;
  std::istringstream words(command + " 127.0.0.1 " + std::to_string(port) + " " + arguments);
  for (std::string word; words >> word;) argv.push_back(word);
  e2e::ProcessLaunch launch;
  launch.argv = argv;
  const e2e::ProcessResult result = e2e::RunProcess(launch);
  std::string lines;
  for (char c : result.out) {
    if (c != '\r') lines += c;
  }
  return lines;
}

struct Served {
  bool accepted = false;
  std::optional<quelbar::tls::HttpRequest> request;
};

// One connection: the request read and answered, if it comes.
std::thread ServeOne(quelbar::tls::TlsListener& listener, Served& served) {
  return std::thread([&listener, &served] {
    std::unique_ptr<quelbar::tls::TlsStream> stream = listener.Accept(kServerWaitMs);
    if (!stream) return;
    served.accepted = true;
    served.request = stream->ReadRequest(kServerWaitMs);
    if (served.request) stream->Write(quelbar::tls::HttpResponseBytes(200, kAnswer, true, 7));
  });
}

class WineHttps : public testing::Test {
 protected:
  void SetUp() override {
    ca_ = quelbar::tls::MakeCa("Wine Test CA");
    server_ = quelbar::tls::MakeSignedBy(ca_, "plc-wine.test");
    std::string problem;
    listener_ = quelbar::tls::Listen("127.0.0.1", 0, server_, problem);
    ASSERT_TRUE(listener_) << problem;
  }

  // Posts with the given trust arguments; the server answers once.
  std::string PostOnce(const std::string& command, const std::string& arguments, Served& served) {
    std::thread server = ServeOne(*listener_, served);
    const std::string output = Post(command, listener_->Port(), arguments);
    server.join();
    return output;
  }

  std::string Trusted() const { return "Ok 200 " + server_.fingerprint + " 1\n" + kAnswer + "\n\n"; }

  quelbar::tls::Certificate ca_;
  quelbar::tls::Certificate server_;
  std::unique_ptr<quelbar::tls::TlsListener> listener_;
  TempDir files_;
};

TEST_F(WineHttps, PinnedCertificatesAndTheCaFileAreTrusted) {
  REQUIRE_WINE_COMMAND();
  files_.Write("ca.pem", ca_.certPem);
  for (const std::string& arguments : {server_.fingerprint, ca_.fingerprint, "- " + files_.File("ca.pem")}) {
    SCOPED_TRACE(arguments);
    Served served;
    EXPECT_EQ(PostOnce(*command, arguments, served), Trusted());
    ASSERT_TRUE(served.request);
    EXPECT_EQ(served.request->body, R"([{"jsonrpc":"2.0","method":"Api.Ping","id":1}])");
    EXPECT_EQ(served.request->headers["x-auth-token"], "wine-token");
    EXPECT_EQ(served.request->headers["content-type"], "application/json");
  }
}

TEST_F(WineHttps, AWrongPinOrCaIsRefusedBeforeTheBodyLeaves) {
  REQUIRE_WINE_COMMAND();
  files_.Write("other-ca.pem", quelbar::tls::MakeCa("Other CA").certPem);
  const std::string refusal = "Untrusted 0 " + server_.fingerprint + " 1\n";
  for (const std::string& arguments :
       {quelbar::tls::MakeSelfSigned("other").fingerprint, "- " + files_.File("other-ca.pem")}) {
    SCOPED_TRACE(arguments);
    Served served;
    const std::string output = PostOnce(*command, arguments, served);
    EXPECT_EQ(output.substr(0, refusal.size()), refusal) << output;
    EXPECT_TRUE(served.accepted);
    EXPECT_FALSE(served.request);
  }
}

class WineTrust : public testing::TestWithParam<trust_chains::TrustCase> {};

// The table that the Linux connection is held to, through SChannel: the same
// decision, and an untrusted server gets nothing after the handshake.
TEST_P(WineTrust, DecidesAsTheLinuxConnectionDoes) {
  REQUIRE_WINE_COMMAND();
  const trust_chains::TrustCase& c = GetParam();
  const quelbar::tls::Certificate& server = trust_chains::Made().*c.server;
  std::string problem;
  const std::unique_ptr<quelbar::tls::TlsListener> listener = quelbar::tls::Listen("127.0.0.1", 0, server, problem);
  ASSERT_TRUE(listener) << problem;
  TempDir files;
  std::string pins;
  for (const std::string& name : c.pins) pins += (pins.empty() ? "" : ",") + trust_chains::PinText(name);
  const std::string caFile = c.caFile;
  if (caFile == "ca") files.Write("ca.pem", trust_chains::Made().ca.certPem);
  std::string received;
  bool accepted = false;
  std::thread serving([&] {
    std::unique_ptr<quelbar::tls::TlsStream> stream = listener->Accept(kServerWaitMs);
    if (!stream) return;
    accepted = true;
    if (stream->ReadRequest(kServerWaitMs)) stream->Write(quelbar::tls::HttpResponseBytes(200, kAnswer, false));
    // Until the client goes: whatever else it sends is recorded.
    stream->ReadRequest(5000);
    received = stream->Received();
  });
  const std::string output = Post(*command, listener->Port(), (pins.empty() ? "-" : pins) + " " +
                                                                  (caFile.empty() ? "-" : files.File(caFile + ".pem")));
  serving.join();
  EXPECT_TRUE(accepted);
  std::istringstream lines(output);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  if (c.trusted) {
    EXPECT_EQ(first.substr(0, 7 + server.fingerprint.size()), "Ok 200 " + server.fingerprint) << output;
    EXPECT_EQ(second, kAnswer);
    EXPECT_NE(third.find(c.words), std::string::npos) << output;
    if (std::string(c.words).empty()) {
      EXPECT_EQ(third, "");
    }
    EXPECT_NE(received.find("X-Auth-Token: wine-token"), std::string::npos);
  } else {
    EXPECT_EQ(first.substr(0, 12 + server.fingerprint.size()), "Untrusted 0 " + server.fingerprint) << output;
    EXPECT_NE(second.find(c.wordsUnderWine != nullptr ? c.wordsUnderWine : c.words), std::string::npos) << output;
    EXPECT_NE(second.find("presented: SHA-256 " + server.fingerprint), std::string::npos) << output;
    // Not a byte of the request: its headers carry the token.
    EXPECT_EQ(received, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Trust, WineTrust, testing::ValuesIn(trust_chains::Cases()),
                         [](const testing::TestParamInfo<trust_chains::TrustCase>& info) { return info.param.name; });

TEST_F(WineHttps, APeerThatNeverShakesHandsTimesOut) {
  REQUIRE_WINE_COMMAND();
  std::thread server([this] {
    const int fd = listener_->AcceptRaw(kServerWaitMs);
    if (fd < 0) return;
    // Reads the hello and answers nothing; closes after its own wait, so a
    // client that outwaited its bound would see the close, not its time out.
    const timeval wait{kServerWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
  });
  const std::string output = Post(*command, listener_->Port(), "- - 1500");
  server.join();
  EXPECT_EQ(output.substr(0, 10), "TimedOut 0") << output;
}

class WineUnwillingPeer : public testing::TestWithParam<unwilling_peers::Case> {};

// The failures the Linux connection gives for the same peers, word for word.
TEST_P(WineUnwillingPeer, FailsTheOpenAsOnLinux) {
  REQUIRE_WINE_COMMAND();
  const unwilling_peers::Case& c = GetParam();
  const std::unique_ptr<unwilling_peers::Peer> peer = c.start();
  const std::string output = Post(*command, peer->Port(), "- - " + std::to_string(c.timeoutMs));
  EXPECT_EQ(output, std::string(c.status) + " 0 - 0\n" + c.text(peer->Port()) + "\n\n");
}

INSTANTIATE_TEST_SUITE_P(Peers, WineUnwillingPeer, testing::ValuesIn(unwilling_peers::Cases()),
                         [](const testing::TestParamInfo<unwilling_peers::Case>& info) { return info.param.name; });

TEST_F(WineHttps, AServerThatDripsItsAnswerTimesOut) {
  REQUIRE_WINE_COMMAND();
  std::atomic<bool> done{false};
  std::thread server([this, &done] {
    std::unique_ptr<quelbar::tls::TlsStream> stream = listener_->Accept(kServerWaitMs);
    if (!stream || !stream->ReadRequest(kServerWaitMs)) return;
    const std::string bytes = quelbar::tls::HttpResponseBytes(200, std::string(2000, ' ') + kAnswer, false);
    for (std::size_t at = 0; at < bytes.size() && !done; ++at) {
      if (!stream->Write(bytes.substr(at, 1))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::string output = Post(*command, listener_->Port(), server_.fingerprint + " - 2000");
  done = true;
  server.join();
  // The head alone drips for 7 s: a client that read past its 2 s would
  // have the answer, not its time out.
  EXPECT_EQ(output.substr(0, 11), "TimedOut 0 ") << output;
}

}  // namespace
