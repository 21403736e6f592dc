// The host's HTTPS connection against TLS servers on loopback: trust by pin,
// by CA and by opt-out, the answer forms, and servers that misbehave.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/https_status_name.h"
#include "common/temp_dir.h"
#include "e2e/e2e_support.h"
#include "plc/network/https_connection.h"
#include "e2e/trust_chains.h"
#include "e2e/unwilling_peers.h"
#include "tls_server/tls_server.h"

namespace quelbar::net {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::TempDir;

// Longer than the client timeouts used with it here (700 to 5000 ms), so the client's own bound is
// what a test sees first. It also limits how long joining a server thread can take when no client
// ever connects.
constexpr int kServerWaitMs = 10000;
constexpr std::size_t kMaxBody = 1 << 20;
const std::string kPath = "/api/jsonrpc";
const std::string kCall = R"([{"jsonrpc":"2.0","method":"Api.Ping","id":7}])";
const std::string kAnswer = R"([{"jsonrpc":"2.0","id":7,"result":"pong-17"}])";

// Records a failure and still returns a value, because an ASSERT macro can't be used in a function
// that returns one. The text that didn't parse goes into the failure message.
Sha256 Pin(const std::string& opensslForm) {
  const std::optional<Sha256> pin = ParseFingerprint(opensslForm);
  EXPECT_TRUE(pin) << opensslForm;
  return pin.value_or(Sha256{});
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A TLS server on a thread of the test, running one script over its listener.
class LoopbackServer {
 public:
  using Script = std::function<void(tls::TlsListener&)>;
  // Port 0 lets the system choose a free port. Listening starts before the thread does, so a
  // client may connect as soon as the constructor returns and waits in the backlog until the
  // script accepts it. The script runs on the other thread, so whatever it captures by reference
  // must outlive this object.
  LoopbackServer(const tls::Certificate& certificate, Script script) {
    std::string problem;
    listener_ = tls::Listen("127.0.0.1", 0, certificate, problem);
    EXPECT_TRUE(listener_) << problem;
    if (listener_) thread_ = std::thread([this, script] { script(*listener_); });
  }
  // Joins even when a test leaves early through an ASSERT, since destroying a joinable std::thread
  // would end the process. Locals the script refers to have to be declared before the server, so
  // that they are destroyed after this join.
  ~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
  }
  // The running thread holds `this`, so the object must stay where it was built.
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  // Port 1 is the fallback when Listen failed. The constructor has recorded that failure already,
  // and the test can run on without dereferencing a null listener.
  HttpsEndpoint endpoint() const { return {"127.0.0.1", listener_ ? listener_->Port() : std::uint16_t{1}}; }
  // After the join, everything the script wrote can be read without a lock. Close the client's
  // connection first: a script still waiting for another request would hold this up until its wait
  // runs out. Calling it again, or letting the destructor follow, does nothing more.
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::unique_ptr<tls::TlsListener> listener_;
  std::thread thread_;
};

// Answers each request it gets with `response`, until the client goes.
LoopbackServer::Script Answering(std::string response, std::vector<tls::HttpRequest>& requests) {
  // The response is copied into the script, but `requests` is held by reference and filled on the
  // server thread. Read it after Wait().
  return [response, &requests](tls::TlsListener& listener) {
    std::unique_ptr<tls::TlsStream> stream = listener.Accept(kServerWaitMs);
    if (!stream) return;
    // Serves a single connection. An empty result ends the loop, be it that the client closed or
    // that the wait ran out.
    while (std::optional<tls::HttpRequest> request = stream->ReadRequest(kServerWaitMs)) {
      requests.push_back(*request);
      if (!stream->Write(response)) return;
    }
  };
}

// What one PostOnce call produced. `post` and `response` keep their default values when the open
// failed, so check `open` first.
struct Posted {
  HttpsResult open;
  HttpsResult post;
  HttpResponse response;
  PeerCertificate peer;
};

// Runs one whole exchange over a connection of its own: open, post if that worked, close. The
// timeout goes to Open and to Post separately, so a call may take up to about twice `timeoutMs`.
// The close at the end is what lets a server script waiting for a next request finish.
Posted PostOnce(const HttpsEndpoint& endpoint, const TrustSettings& trust, const std::string& token = "",
                int timeoutMs = 5000, std::size_t maxBody = kMaxBody) {
  Posted posted;
  std::unique_ptr<HttpsConnection> connection = MakeHttpsConnection();
  posted.open = connection->Open(endpoint, trust, timeoutMs);
  // Taken whether or not the open succeeded, because tests of failed opens look at it too. It is a
  // copy, as the connection is gone when this function returns.
  posted.peer = connection->Peer();
  if (posted.open.ok()) posted.post = connection->Post(kPath, quelbar::Secret(std::string_view(token)), kCall, timeoutMs, maxBody, posted.response);
  connection->Close();
  return posted;
}

// The trust settings of a case of the shared table, its CA file written.
TrustSettings SettingsOf(const trust_chains::TrustCase& c, const TempDir& files) {
  TrustSettings trust;
  for (const std::string& name : c.pins) {
    const std::string text = trust_chains::PinText(name);
    // rfind with position 0 can match only at the start, so this is a prefix test. "spki:AB:CD..."
    // loses its five leading characters and becomes a key pin; a text without the prefix pins the
    // whole certificate.
    if (text.rfind("spki:", 0) == 0) {
      trust.keyPins.push_back(Pin(text.substr(5)));
    } else {
      trust.pins.push_back(Pin(text));
    }
  }
  const std::string caFile = c.caFile;
  // Only the name "ca" gets its file written here. Another non-empty name yields a path to a file
  // this function doesn't create, and an empty one leaves the CA file unset.
  if (caFile == "ca") files.Write("ca.pem", trust_chains::Made().ca.certPem);
  if (!caFile.empty()) trust.caFile = files.File(caFile + ".pem");
  return trust;
}

class TrustedServer : public testing::TestWithParam<trust_chains::TrustCase> {};

// A trusted server gets the request and answers; an untrusted one gets the
// handshake and not one byte more.
TEST_P(TrustedServer, GetsTheRequestOnlyWhenTrusted) {
  const trust_chains::TrustCase& c = GetParam();
  TempDir files;
  // `c.server` is a pointer to member that picks the certificate out of the shared set. SettingsOf
  // takes its CA from the same Made(), which is what lets the two match.
  const tls::Certificate& server = trust_chains::Made().*c.server;
  // The server thread writes these three and the test reads them after Wait(). They stand before
  // `loopback` so that they outlive its thread.
  std::vector<tls::HttpRequest> requests;
  std::string received;
  bool accepted = false;
  LoopbackServer loopback(server, [&](tls::TlsListener& listener) {
    std::unique_ptr<tls::TlsStream> stream = listener.Accept(kServerWaitMs);
    if (!stream) return;
    accepted = true;
    while (std::optional<tls::HttpRequest> request = stream->ReadRequest(kServerWaitMs)) {
      requests.push_back(*request);
      if (!stream->Write(tls::HttpResponseBytes(200, kAnswer, false))) break;
    }
    // Taken after the loop, so it holds what the stream had received by the end of the connection,
    // including bytes that never formed a complete request.
    received = stream->Received();
  });

  std::unique_ptr<HttpsConnection> connection = MakeHttpsConnection();
  const HttpsResult opened = connection->Open(loopback.endpoint(), SettingsOf(c, files), 5000);
  HttpResponse response;
  if (opened.ok()) {
    const HttpsResult first = connection->Post(kPath, quelbar::Secret(std::string_view("tok-3f9a")), kCall, 5000, kMaxBody, response);
    EXPECT_TRUE(first.ok()) << first.text;
    // The connection stays open for the next call, which may go without a token.
    const HttpsResult second = connection->Post(kPath, quelbar::Secret(), "[]", 5000, kMaxBody, response);
    EXPECT_TRUE(second.ok()) << second.text;
  }
  // Closing twice checks that a second Close does no harm. It has to come before Wait(), since the
  // server's loop is still waiting for a third request.
  connection->Close();
  connection->Close();
  loopback.Wait();

  // Read after Close on purpose: the peer's certificate must remain available once the connection
  // is gone, and also after a refused open.
  const PeerCertificate& peer = connection->Peer();
  ASSERT_TRUE(peer.seen);
  EXPECT_EQ(FingerprintText(peer.leaf), server.fingerprint);
  EXPECT_EQ("spki:" + FingerprintText(peer.leafKey), "spki:" + server.keyFingerprint);
  EXPECT_TRUE(accepted);
  // For an untrusted case the error has to give the reason and the fingerprint that was presented.
  // No Post was made, so the checks on the answer below don't apply.
  if (!c.trusted) {
    EXPECT_EQ(opened.status, HttpsStatus::Untrusted) << opened.text;
    EXPECT_NE(opened.text.find(c.words), std::string::npos) << opened.text;
    EXPECT_NE(opened.text.find("presented: SHA-256 " + server.fingerprint), std::string::npos) << opened.text;
    EXPECT_EQ(received, "");
    EXPECT_TRUE(requests.empty());
    return;
  }
  ASSERT_TRUE(opened.ok()) << opened.text;
  // `words` has a second role for trusted cases: it is the text expected in the trust note. Empty
  // words need their own branch, because searching for an empty string succeeds in any note and
  // would prove nothing.
  if (std::string(c.words).empty()) {
    EXPECT_EQ(peer.trustNote, "");
  } else {
    EXPECT_NE(peer.trustNote.find(c.words), std::string::npos) << peer.trustNote;
  }
  // Both posts filled the same `response`, so this looks at the second answer; the first was
  // checked through its result alone.
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, kAnswer);
  EXPECT_EQ(peer.subject, "CN=plc-17.test");
  // Must be an ASSERT, as the lines below index both requests.
  ASSERT_EQ(requests.size(), 2u);
  const tls::HttpRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kPath);
  EXPECT_EQ(request.body, kCall);
  // The host header carries the port as well, which changes from run to run because the system
  // picks it.
  EXPECT_EQ(request.headers.at("host"), "127.0.0.1:" + std::to_string(loopback.endpoint().port));
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(request.headers.at("x-auth-token"), "tok-3f9a");
  EXPECT_EQ(request.headers.at("connection"), "keep-alive");
  EXPECT_EQ(requests[1].body, "[]");
  // The header must be absent altogether, not merely empty, and the first call's token must not
  // carry over to the second on the same connection.
  EXPECT_EQ(requests[1].headers.count("x-auth-token"), 0u);
}

// The generator puts the case's own name into the test name. GoogleTest needs these names to be
// unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Trust, TrustedServer, testing::ValuesIn(trust_chains::Cases()),
                         [](const testing::TestParamInfo<trust_chains::TrustCase>& info) { return info.param.name; });

TEST(HttpsConnection, AcceptAnyTakesEvenACertificateNobodyVouchesFor) {
  const tls::Certificate& server = trust_chains::Made().attackerWithCa;
  std::vector<tls::HttpRequest> requests;
  LoopbackServer loopback(server, Answering(tls::HttpResponseBytes(200, kAnswer, false), requests));
  // No pins and no CA file are given; the final `true` is the opt-out that accepts any
  // certificate.
  const Posted posted = PostOnce(loopback.endpoint(), TrustSettings{{}, {}, "", true});
  loopback.Wait();
  EXPECT_TRUE(posted.post.ok()) << posted.open.text << posted.post.text;
  EXPECT_EQ(requests.size(), 1u);
}

// Read without waiting: a pipe in the CA file's place is refused at once,
// with its reason, and the server gets no request.
TEST(HttpsConnection, APipeAsTheCaFileIsRefusedAtOnce) {
  const tls::Certificate& server = trust_chains::Made().attackerWithCa;
  std::vector<tls::HttpRequest> requests;
  LoopbackServer loopback(server, Answering(tls::HttpResponseBytes(200, kAnswer, false), requests));
  TempDir files;
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here. A client that opened the CA file in the ordinary way would hang instead of returning an
  // error.
  ASSERT_EQ(::mkfifo(files.File("ca.pem").c_str(), 0600), 0);
  const Posted posted = PostOnce(loopback.endpoint(), TrustSettings{{}, {}, files.File("ca.pem"), false});
  loopback.Wait();
  EXPECT_EQ(posted.open.status, HttpsStatus::Untrusted) << posted.open.text;
  EXPECT_NE(posted.open.text.find("ca.pem is no regular file"), std::string::npos) << posted.open.text;
  EXPECT_TRUE(requests.empty());
}

// ---- answers

struct AnswerCase {
  const char* name;
  // Runs on the server thread. The stream is destroyed soon after it returns, which closes the
  // connection if the case hasn't done so.
  std::function<void(tls::TlsStream&)> respond;  // after the request came in
  // The client's limit for the body. A chunked answer doesn't announce its total length, so there
  // the limit has to be applied while reading.
  std::size_t maxBody;
  // An answer that is broken or too big is expected to leave status 0 and an empty body, never a
  // partial one. An HTTP error is complete, so its status and body are both filled in.
  HttpsStatus expected;
  int status;        // of the response, where one is filled in
  std::string body;  // of the response, where one is filled in
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ServerAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(ServerAnswer, IsReadAsItCame) {
  const AnswerCase& answerCase = GetParam();
  // The client pins this fresh certificate by its own fingerprint, so the open should succeed and
  // the outcome depends on the answer alone.
  const tls::Certificate server = tls::MakeSelfSigned("plc-17.test");
  LoopbackServer loopback(server, [&](tls::TlsListener& listener) {
    std::unique_ptr<tls::TlsStream> stream = listener.Accept(kServerWaitMs);
    if (stream && stream->ReadRequest(kServerWaitMs)) answerCase.respond(*stream);
  });
  const Posted posted = PostOnce(loopback.endpoint(), TrustSettings{{Pin(server.fingerprint)}, {}, "", false}, "", 5000,
                                 answerCase.maxBody);
  loopback.Wait();
  ASSERT_TRUE(posted.open.ok()) << posted.open.text;
  EXPECT_EQ(posted.post.status, answerCase.expected) << posted.post.text;
  // A result carries a text exactly when it is a failure.
  EXPECT_EQ(posted.post.ok(), posted.post.text.empty()) << posted.post.text;
  EXPECT_EQ(posted.response.status, answerCase.status);
  EXPECT_EQ(posted.response.body, answerCase.body);
}

// An array of 2000 small objects, with the last comma overwritten by the closing bracket. It comes
// to 82,891 bytes: well below kMaxBody, and far above the 4096 that the OverTheCap case allows.
const std::string kLongAnswer = [] {
  std::string body = "[";
  for (int i = 0; i < 2000; ++i) body += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"result":true},)";
  body.back() = ']';
  return body;
}();

INSTANTIATE_TEST_SUITE_P(
    Answers, ServerAnswer,
    testing::Values(
        AnswerCase{"ContentLength",
                   [](tls::TlsStream& stream) { stream.Write(tls::HttpResponseBytes(200, kLongAnswer, false)); },
                   kMaxBody, HttpsStatus::Ok, 200, kLongAnswer},
        AnswerCase{"SmallChunks",
                   [](tls::TlsStream& stream) { stream.Write(tls::HttpResponseBytes(200, kLongAnswer, true, 7)); },
                   kMaxBody, HttpsStatus::Ok, 200, kLongAnswer},
        AnswerCase{"ChunksInSeparateRecords",
                   [](tls::TlsStream& stream) {
                     // Chunks of 5 bytes sent in writes of 3, so that size lines, line ends and
                     // data are split across writes. The client has to carry its parsing state
                     // from one read to the next. substr shortens the last piece by itself.
                     const std::string bytes = tls::HttpResponseBytes(200, kAnswer, true, 5);
                     for (std::size_t at = 0; at < bytes.size(); at += 3) stream.Write(bytes.substr(at, 3));
                   },
                   kMaxBody, HttpsStatus::Ok, 200, kAnswer},
        AnswerCase{"BodyUntilTheServerCloses",
                   [](tls::TlsStream& stream) {
                     // With neither a Content-Length nor chunked encoding, HTTP/1.1 lets the end
                     // of the connection mark the end of the body, so the Close below completes
                     // this answer.
                     stream.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kAnswer);
                     stream.Close();
                   },
                   kMaxBody, HttpsStatus::Ok, 200, kAnswer},
        AnswerCase{"ServerError",
                   [](tls::TlsStream& stream) {
                     stream.Write(tls::HttpResponseBytes(500, R"({"error":"busy"})", false));
                   },
                   kMaxBody, HttpsStatus::HttpError, 500, R"({"error":"busy"})"},
        AnswerCase{"CutShortWithinAChunk",
                   [](tls::TlsStream& stream) {
                     // Half the bytes end well inside the body, and the final zero-length chunk is
                     // never sent. The client must not take the close for a regular end, as it
                     // does in the case of the body without a length.
                     const std::string bytes = tls::HttpResponseBytes(200, kLongAnswer, true, 1000);
                     stream.Write(bytes.substr(0, bytes.size() / 2));
                     stream.Close();
                   },
                   kMaxBody, HttpsStatus::BadAnswer, 0, ""},
        AnswerCase{"CutShortWithoutCloseNotify",
                   [](tls::TlsStream& stream) {
                     const std::string bytes = tls::HttpResponseBytes(200, kLongAnswer, false);
                     // The header promises 82,891 bytes and 82,881 arrive, so the answer is short
                     // by count as well as lacking a proper TLS end.
                     stream.Write(bytes.substr(0, bytes.size() - 10));
                     // Leaves without a close notify: the stream object's socket closes as the script ends.
                   },
                   kMaxBody, HttpsStatus::BadAnswer, 0, ""},
        AnswerCase{"OverTheCap",
                   [](tls::TlsStream& stream) { stream.Write(tls::HttpResponseBytes(200, kLongAnswer, true, 512)); },
                   4096, HttpsStatus::TooBig, 0, ""},
        AnswerCase{"NotHttp", [](tls::TlsStream& stream) { stream.Write("220 mail.example ESMTP\r\n"); }, kMaxBody,
                   HttpsStatus::BadAnswer, 0, ""}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// ---- servers that misbehave, and none at all

TEST(HttpsConnection, APeerThatNeverShakesHandsTimesOutInTime) {
  const tls::Certificate server = tls::MakeSelfSigned("plc-17.test");
  LoopbackServer loopback(server, [](tls::TlsListener& listener) {
    // Accepts the TCP connection without starting TLS, so the client connects and then waits in
    // the handshake.
    const int fd = listener.AcceptRaw(kServerWaitMs);
    if (fd < 0) return;
    // Reads the hello and answers nothing; closes after its own wait, so a
    // client that outwaited its bound would see the close, not its time out.
    const timeval wait{kServerWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char sink[4096];
    // Ends with 0 when the client closes, or with -1 once the receive timeout has passed.
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
  });
  const auto start = Clock::now();
  const Posted posted = PostOnce(loopback.endpoint(), TrustSettings{{}, {}, "", true}, "", 700);
  const double seconds = SecondsSince(start);
  loopback.Wait();
  EXPECT_EQ(posted.open.status, HttpsStatus::TimedOut) << posted.open.text;
  // Shows that the client really waited for its 700 ms instead of giving up early; the 100 ms of
  // slack allows for timer rounding.
  EXPECT_GE(seconds, 0.6);
}

// A byte every 100 ms keeps each single read far below the 1000 ms limit. A timeout that started
// afresh with every read would never fire, so the limit has to cover the whole answer.
TEST(HttpsConnection, AServerThatDripsItsAnswerTimesOutByTheDeadline) {
  const tls::Certificate server = tls::MakeSelfSigned("plc-17.test");
  // Set by the test thread while the server thread reads it, hence atomic.
  std::atomic<bool> clientGone{false};
  LoopbackServer loopback(server, [&](tls::TlsListener& listener) {
    std::unique_ptr<tls::TlsStream> stream = listener.Accept(kServerWaitMs);
    if (!stream || !stream->ReadRequest(kServerWaitMs)) return;
    const std::string bytes = tls::HttpResponseBytes(200, kLongAnswer, false);
    for (char byte : bytes) {
      // A write may still succeed for a while after the client has closed, so the flag is what
      // reliably stops the drip, within about one pause.
      if (clientGone || !stream->Write(std::string(1, byte))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::unique_ptr<HttpsConnection> connection = MakeHttpsConnection();
  ASSERT_TRUE(connection->Open(loopback.endpoint(), TrustSettings{{}, {}, "", true}, 5000).ok());
  HttpResponse response;
  // The clock starts after the open, so the handshake doesn't count towards the measured time.
  const auto start = Clock::now();
  const HttpsResult posted = connection->Post(kPath, quelbar::Secret(), kCall, 1000, kMaxBody, response);
  const double seconds = SecondsSince(start);
  connection->Close();
  // Must be set before Wait(), or the join could last as long as the drip: 82,891 bytes at 100 ms
  // each is about 2.3 hours.
  clientGone = true;
  loopback.Wait();
  // The whole answer would drip for hours: a client that read past its bound
  // would still be reading, not timed out.
  EXPECT_EQ(posted.status, HttpsStatus::TimedOut) << posted.text;
  EXPECT_GE(seconds, 0.9);
}

class UnwillingPeer : public testing::TestWithParam<unwilling_peers::Case> {};

// A peer that never becomes an HTTPS server: the bounded failure, in words
// that name the address, and no certificate seen.
TEST_P(UnwillingPeer, FailsTheOpenInItsBound) {
  const unwilling_peers::Case& c = GetParam();
  // Held until the end of the test, so the peer stays up during the open and its port can be asked
  // for again when the expected text is built.
  const std::unique_ptr<unwilling_peers::Peer> peer = c.start();
  const Posted posted = PostOnce({"127.0.0.1", peer->Port()}, TrustSettings{{}, {}, "", true}, "", c.timeoutMs);
  // The table gives the status as a C string, so the contents are compared, not the pointers.
  EXPECT_STREQ(testing_support::HttpsStatusName(posted.open.status), c.status) << posted.open.text;
  // The whole message is compared, so changing its wording in the client means changing the table
  // too.
  EXPECT_EQ(posted.open.text, c.text(peer->Port()));
  EXPECT_FALSE(posted.peer.seen);
}

INSTANTIATE_TEST_SUITE_P(Peers, UnwillingPeer, testing::ValuesIn(unwilling_peers::Cases()),
                         [](const testing::TestParamInfo<unwilling_peers::Case>& info) { return info.param.name; });

// Post on a connection that was never opened must come back as a failed result, not crash or
// connect by itself.
TEST(HttpsConnection, PostWithoutOpenFails) {
  std::unique_ptr<HttpsConnection> connection = MakeHttpsConnection();
  HttpResponse response;
  EXPECT_FALSE(connection->Post(kPath, quelbar::Secret(), kCall, 1000, kMaxBody, response).ok());
}

// ---- the certificate's fingerprint as openssl gives it

// openssl's full path from PATH; empty when it is not installed.
std::string OpensslPath() {
  const char* path = std::getenv("PATH");
  std::string folders = path == nullptr ? "/usr/bin" : path;
  // Walks the colon-separated folders. With "/bin:/usr/bin" the pairs of start and end are 0, 4
  // and 5, 13; then start becomes 14, past the size of 13, and the loop stops.
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/openssl";
    // An empty entry has end equal to start and is skipped; it would otherwise turn into
    // "/openssl" in the root folder.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Standard error is appended to the output, so openssl's complaint shows up in a failed
// comparison. It also means that any warning breaks an exact match.
std::string OpensslOutput(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {OpensslPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  e2e::ProcessLaunch launch;
  launch.argv = argv;
  const e2e::ProcessResult result = e2e::RunProcess(launch);
  return result.out + result.err;
}

TEST(TlsServerCertificates, OpensslReadsTheSameFingerprintsAndChain) {
  if (OpensslPath().empty()) {
    // A missing openssl skips the test on a developer's machine but fails it where QUELBAR_CI is
    // "1", so the check can't drop out there unnoticed.
    const char* ci = std::getenv("QUELBAR_CI");
    if (ci != nullptr && std::string(ci) == "1") FAIL() << "openssl is not installed";
    GTEST_SKIP() << "openssl is not installed";
  }
  TempDir files;
  const tls::Certificate ca = tls::MakeCa("Loopback Test CA");
  const tls::Certificate server = tls::MakeSignedBy(ca, "plc-17.test");
  files.Write("ca.pem", ca.certPem);
  files.Write("server.pem", server.certPem);  // the server's certificate first, the CA's after it
  // Compares the complete line, so the label's spelling and letter case count as well as the
  // digits.
  EXPECT_EQ(OpensslOutput({"x509", "-noout", "-fingerprint", "-sha256", "-in", files.File("server.pem")}),
            "sha256 Fingerprint=" + server.fingerprint + "\n");
  EXPECT_EQ(OpensslOutput({"x509", "-noout", "-fingerprint", "-sha256", "-in", files.File("ca.pem")}),
            "sha256 Fingerprint=" + ca.fingerprint + "\n");
  // Shows that the server's certificate really chains to the CA, which equal fingerprints alone
  // would not.
  EXPECT_EQ(OpensslOutput({"verify", "-CAfile", files.File("ca.pem"), files.File("server.pem")}),
            files.File("server.pem") + ": OK\n");
  // The guide's way to the key pin of a certificate file.
  e2e::ProcessLaunch launch;
  // The pipeline extracts the public key, converts it to DER and hashes that. A key pin covers
  // these bytes and not the certificate, so it stays the same when a certificate is renewed with
  // the same key.
  launch.argv = {"/bin/sh", "-c",
                 OpensslPath() + " x509 -in " + files.File("server.pem") + " -noout -pubkey | " + OpensslPath() +
                     " pkey -pubin -outform der | " + OpensslPath() + " dgst -sha256 -c"};
  const std::string keyPin = e2e::RunProcess(launch).out;
  // The digest follows the last space. Its length is 95: 32 bytes as 64 hex digits plus 31 colons,
  // which leaves off the trailing newline. Both sides are parsed, so bytes are compared and the
  // lower-case digits that dgst prints don't matter.
  EXPECT_EQ(ParseFingerprint(keyPin.substr(keyPin.rfind(' ') + 1, 95)), ParseFingerprint(server.keyFingerprint))
      << keyPin;
}

}  // namespace
}  // namespace quelbar::net
