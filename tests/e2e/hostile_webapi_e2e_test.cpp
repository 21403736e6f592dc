// The built probe's Web API road against web servers that misbehave: junk
// before the handshake, silence, a certificate nobody pinned, HTTP errors,
// bodies that are no JSON-RPC answer, refusals of every call, bodies cut
// short, endless or dripped, answers of the wrong shape. Whatever the server
// does, the run ends by its deadline with exit code 0 and a complete
// document that names the failure, the plugin form is never OK, and a
// session that was opened is closed again.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"
#include "tls_server/tls_server.h"

using Json = nlohmann::json;
using quelbar::tls::TlsStream;
using testing_support::TempDir;

namespace {

// The profile's deadline, and the test's own guard: three times the deadline,
// shorter than a silent server's stall, so a run that waited for the server
// instead of its deadline is killed by the guard, and load never is.
constexpr int kDeadlineSeconds = 3;
constexpr double kGuardSeconds = 3 * kDeadlineSeconds;
// A 28-character token, as controllers hand out.
constexpr const char* kToken = "Hq0sT7wZkP3uVn5XbR1yLm9cD2fA";

using Clock = std::chrono::steady_clock;

// One answer to each call of a bulk request, made by `answer` from the call.
std::string AnswerEach(const Json& calls, const std::function<Json(const Json& call)>& answer) {
  Json answers = Json::array();
  for (const Json& call : calls) {
    Json one = answer(call);
    one["jsonrpc"] = "2.0";
    one["id"] = call.value("id", Json());
    answers.push_back(one);
  }
  return answers.dump();
}

Json ErrorObject(int code, const char* message) { return {{"error", {{"code", code}, {"message", message}}}}; }

// What a server does with a bulk request other than a login or a logout.
// False: the connection ends after it.
using Misbehaviour = std::function<bool(TlsStream& stream, const Json& calls, const std::atomic<bool>& stop)>;
// What a server does on a TCP connection before any TLS.
using RawMisbehaviour = std::function<void(int fd, const std::atomic<bool>& stop)>;

// Waits until the peer closes or sends, or the server stops; at most `ms`.
void HoldOpen(int fd, const std::atomic<bool>& stop, int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!stop && Clock::now() < end) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 50) > 0) {
      char byte[512];
      if (::read(fd, byte, sizeof byte) <= 0) return;
    }
  }
}

// Sleeps in small steps; false when the server was told to stop.
bool Pause(int ms, const std::atomic<bool>& stop) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (stop) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stop;
}

// A web server on loopback that answers a login and a logout as a controller
// does, and everything else with its misbehaviour. Each connection has its
// own thread, so that a probe that connects anew while a first connection
// still hangs is served. Everything it waits for is bounded.
class ScriptedWebServer {
 public:
  ScriptedWebServer(const quelbar::tls::Certificate& certificate, Misbehaviour misbehaviour, RawMisbehaviour raw)
      : misbehaviour_(std::move(misbehaviour)), raw_(std::move(raw)) {
    std::string problem;
    listener_ = quelbar::tls::Listen("127.0.0.1", 0, certificate, problem);
    EXPECT_TRUE(listener_) << problem;
    if (listener_) acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~ScriptedWebServer() { Stop(); }
  ScriptedWebServer(const ScriptedWebServer&) = delete;
  ScriptedWebServer& operator=(const ScriptedWebServer&) = delete;

  int port() const { return listener_ ? listener_->Port() : 0; }
  // Answers a login with this, from the next connection on.
  void MisbehaveOnLogin(Misbehaviour misbehaviour) { loginMisbehaviour_ = std::move(misbehaviour); }
  int Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int Calls(const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const std::string& seen : methods_) count += seen == method;
    return count;
  }
  std::string Methods() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& seen : methods_) all += seen + " ";
    return all;
  }
  // Every byte each handshaken connection received, in the order they were
  // handed out; complete once the connections ended (the server is stopped).
  std::vector<std::string> Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Another server takes the address over: later clients are shown this certificate.
  void Present(const quelbar::tls::Certificate& certificate) { listener_->Present(certificate); }
  // Stops serving and waits until every connection has ended.
  void Stop() {
    stop_ = true;
    if (acceptor_.joinable()) {
      WakeAcceptor();
      acceptor_.join();
    }
    for (std::thread& connection : connections_) {
      if (connection.joinable()) connection.join();
    }
  }

 private:
  // Accepting a raw client waits long: a connection of our own that closes at
  // once ends the wait when the server stops. A TLS client is handed out once
  // its handshake is done, which a short wait looks for again and again.
  static constexpr int kAcceptMs = 20000;
  static constexpr int kHandshakenWaitMs = 100;

  void WakeAcceptor() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
  }

  void AcceptLoop() {
    while (!stop_) {
      if (raw_) {
        const int fd = listener_->AcceptRaw(kAcceptMs);
        if (fd < 0) continue;
        connections_.emplace_back([this, fd] {
          raw_(fd, stop_);
          ::close(fd);
        });
        continue;
      }
      std::shared_ptr<TlsStream> stream = listener_->Accept(kHandshakenWaitMs);
      if (!stream) continue;
      std::size_t index = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        index = received_.size();
        received_.emplace_back();
      }
      connections_.emplace_back([this, stream, index] {
        Serve(*stream);
        std::lock_guard<std::mutex> lock(mutex_);
        received_[index] = stream->Received();
      });
    }
  }

  void Serve(TlsStream& stream) {
    while (!stop_) {
      const Clock::time_point asked = Clock::now();
      const auto request = stream.ReadRequest(200);
      if (!request) {
        // Quicker than the wait: the probe closed the connection.
        if (Clock::now() - asked < std::chrono::milliseconds(150)) break;
        continue;
      }
      const Json calls = Json::parse(request->body, nullptr, false);
      bool login = false;
      bool logout = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_;
        if (calls.is_array()) {
          for (const Json& call : calls) {
            const std::string method = call.is_object() ? call.value("method", "") : "";
            // A logout counts with the token of the login only.
            const auto token = request->headers.find("x-auth-token");
            const bool withToken = token != request->headers.end() && token->second == kToken;
            methods_.push_back(method == "Api.Logout" && !withToken ? "Api.Logout without the token" : method);
            login |= method == "Api.Login";
            logout |= method == "Api.Logout";
          }
        }
      }
      bool goOn = true;
      if (login && loginMisbehaviour_) {
        goOn = loginMisbehaviour_(stream, calls, stop_);
      } else if (login) {
        goOn = stream.Write(quelbar::tls::HttpResponseBytes(
            200, AnswerEach(calls, [](const Json&) { return Json{{"result", {{"token", kToken}}}}; }), false));
      } else if (logout) {
        goOn = stream.Write(quelbar::tls::HttpResponseBytes(
            200, AnswerEach(calls, [](const Json&) { return Json{{"result", true}}; }), false));
      } else {
        goOn = misbehaviour_(stream, calls, stop_);
      }
      if (!goOn) break;
    }
    stream.Close();
  }

  Misbehaviour misbehaviour_;
  Misbehaviour loginMisbehaviour_;
  RawMisbehaviour raw_;
  std::unique_ptr<quelbar::tls::TlsListener> listener_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, until it is joined
  mutable std::mutex mutex_;
  int requests_ = 0;
  std::vector<std::string> methods_;
  std::vector<std::string> received_;
};

// ---- The misbehaviours ----

Misbehaviour Respond(int status, std::function<std::string(const Json& calls)> body, bool chunked = false) {
  return [status, body, chunked](TlsStream& stream, const Json& calls, const std::atomic<bool>&) {
    return stream.Write(quelbar::tls::HttpResponseBytes(status, body(calls), chunked, 7));
  };
}

Misbehaviour ErrorForEveryCall(int code, const char* message) {
  return Respond(200, [code, message](const Json& calls) {
    return AnswerEach(calls, [code, message](const Json&) { return ErrorObject(code, message); });
  });
}

// Honest in shape as far as the status line, then `rest` as it stands, and
// the connection ends when `closeAfter`, else it stays open until the probe
// gives up.
Misbehaviour HeadThen(std::string head, std::string rest, bool closeAfter) {
  return [head, rest, closeAfter](TlsStream& stream, const Json&, const std::atomic<bool>& stop) {
    if (!stream.Write(head + rest)) return false;
    if (!closeAfter) Pause(10000, stop);
    return false;
  };
}

// Chunks of 16 KiB, far beyond any cap, until the probe stops reading.
bool EndlessChunks(TlsStream& stream, const Json&, const std::atomic<bool>& stop) {
  if (!stream.Write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")) return false;
  const std::string chunk = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
  for (int sent = 0; sent < 1024 && !stop; ++sent) {  // 16 MiB at most
    if (!stream.Write(chunk)) break;
  }
  return false;
}

// An honest answer, a byte every 200 ms: each byte is in time, the whole is not.
bool Drip(TlsStream& stream, const Json& calls, const std::atomic<bool>& stop) {
  const std::string bytes = quelbar::tls::HttpResponseBytes(
      200, AnswerEach(calls, [](const Json&) { return Json{{"result", "run"}}; }), false);
  for (const char byte : bytes) {
    if (!stream.Write(std::string(1, byte)) || !Pause(200, stop)) return false;
  }
  return true;
}

// Every result of a type other than its method's.
Json WrongShape(const Json& call) {
  const std::string method = call.value("method", "");
  if (method == "Plc.ReadOperatingMode") return {{"result", 8}};
  if (method == "Plc.ReadRuntimeInformation") return {{"result", "PT0.004S"}};
  if (method == "PlcProgram.Read") return {{"result", {{"value", 57.5}}}};
  if (method == "DiagnosticBuffer.Browse") return {{"result", 3}};
  if (method == "Plc.ReadSystemTime") return {{"result", {{"timestamp", 17}}}};
  if (method == "Modules.Browse") return {{"result", "CPU"}};
  if (method == "Modules.ReadLeds") return {{"result", true}};
  return {{"result", Json::array({1, 2})}};
}

struct WebCase {
  const char* name;
  Misbehaviour misbehaviour;
  RawMisbehaviour raw;  // before TLS: no handshake at all
  // The server presents a certificate other than the pinned one.
  bool unpinnedCertificate;
  // What the failure line names.
  const char* named;
  // The plugin form's exit code: CRITICAL where no answer came, WARNING
  // where the items failed one by one.
  int pluginState;
};

void PrintTo(const WebCase& c, std::ostream* os) { *os << c.name; }

const char kHead500[] = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: ";

const WebCase kCases[] = {
    {"JunkBeforeTheHandshake", nullptr,
     [](int fd, const std::atomic<bool>& stop) {
       const std::string junk = "HTTP/1.1 400 Bad Request\r\n\r\n" + std::string(2000, '\x17');
       if (::write(fd, junk.data(), junk.size()) < 0) return;
       HoldOpen(fd, stop, 5000);
     },
     false, "Https Connect: TLS failed", 2},
    {"SilentAfterAccepting", nullptr, [](int fd, const std::atomic<bool>& stop) { HoldOpen(fd, stop, 10000); }, false,
     "run deadline of 3 s reached", 2},
    {"CertificateMatchesNoPin", Respond(200, [](const Json&) { return "[]"; }), nullptr, true,
     "is not trusted: the certificate changed since it was pinned", 2},
    {"Http500WithABody",
     Respond(500, [](const Json&) { return std::string("<html><body>Internal Server Error</body></html>"); }), nullptr,
     false, "HTTP error: the server answered HTTP 500", 2},
    {"GarbageInsteadOfJson", Respond(200, [](const Json&) { return std::string("<html>\x01\x02 not json {["); }),
     nullptr, false, "WebApi Request: bad answer", 2},
    {"InternalErrorForEveryCall", ErrorForEveryCall(1, "Internal error"), nullptr, false,
     "Health State: error 1 (Internal error)", 1},
    {"BusyForEveryCall", ErrorForEveryCall(3, "System is busy"), nullptr, false, "Health State: error 3", 1},
    // -1 is a code like any other: the LEDs item still names it.
    {"MinusOneForEveryCall", ErrorForEveryCall(-1, "Failed"), nullptr, false, "Health LEDs: error -1 (Failed)", 1},
    {"NoMethodKnown", ErrorForEveryCall(-32601, "Method not found"), nullptr, false,
     "Health State: error -32601", 1},
    {"OneErrorObjectForTheBatch",
     Respond(200, [](const Json&) { return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"; }),
     nullptr, false, "Health State: error -32600", 1},
    {"ChunkedBodyCutMidChunk",
     HeadThen("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
              "200\r\n[{\"jsonrpc\":\"2.0\",\"id\":1,\"res", true),
     nullptr, false, "WebApi Request: bad answer", 2},
    {"HugeContentLength",
     HeadThen("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 107374182400\r\n\r\n",
              "[{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"", false),
     nullptr, false, "WebApi Request: answer too big", 2},
    {"EndlessChunks", EndlessChunks, nullptr, false, "WebApi Request: answer too big", 2},
    {"DripsAByteEvery200Ms", Drip, nullptr, false, "run deadline of 3 s reached", 2},
    {"AnswersOfTheWrongShape", Respond(200, [](const Json& calls) { return AnswerEach(calls, WrongShape); }), nullptr,
     false, "Health State: malformed answer", 1},
    {"ClosesAfterTheHeaders", HeadThen(std::string(kHead500) + "300\r\n\r\n", "", true), nullptr, false,
     "WebApi Request: bad answer", 2},
};

class HostileWebServer : public ::testing::TestWithParam<WebCase> {
 protected:
  static void SetUpTestSuite() {
    served_ = new quelbar::tls::Certificate(quelbar::tls::MakeSelfSigned("hostile-plc"));
    other_ = new quelbar::tls::Certificate(quelbar::tls::MakeSelfSigned("other-plc"));
  }
  static void TearDownTestSuite() {
    delete served_;
    delete other_;
  }

  // A scan against the case's server: health items and a value, as the
  // anonymous user or as a user whose session cannot be kept.
  e2e::ProcessResult Scan(const char* form, bool withUser) {
    const WebCase& c = GetParam();
    server_ = std::make_unique<ScriptedWebServer>(*served_, c.misbehaviour, c.raw);
    const std::string pin = (c.unpinnedCertificate ? other_ : served_)->fingerprint;
    std::string profile = "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" +
                          std::to_string(server_->port()) + "\r\nSPS-CertPin: " + pin +
                          "\r\nDescription: Press 4\r\nSPS-Timeout: " + std::to_string(kDeadlineSeconds) +
                          "\r\nSPS-Health.: All\r\nSPS-Value..: \"Tank\".Level; REAL; Tank Level; %\r\n";
    if (withUser) profile += "SPS-User...: monitor\r\nSPS-Passwd.: pw\r\nSPS-State..: Off\r\n";
    dir_.WritePrivate("web.prf", profile);
    return e2e::RunProbe(dir_.path(), {"web.prf"}, {{"QUELBAR_OUTPUT", form}, {"HOME", dir_.path()}}, kGuardSeconds);
  }

  // No crash, no hang: ended on its own within the guard.
  void ExpectOrderlyEnd(const e2e::ProcessResult& result) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "");
  }

  // A scan as the anonymous user and one as a user, each judged by `judge`,
  // each ending in order and closing the session it opened.
  void ScanAsBothUsers(const char* form,
                       const std::function<void(const WebCase&, const e2e::ProcessResult&)>& judge) {
    for (const bool withUser : {false, true}) {
      SCOPED_TRACE(withUser ? "with a user" : "anonymous");
      const e2e::ProcessResult result = Scan(form, withUser);
      ExpectOrderlyEnd(result);
      judge(GetParam(), result);
      if (withUser) ExpectSessionEnded();
      server_.reset();
    }
  }

  // A session opened is closed: a login that worked is followed by a logout;
  // no request leaves for a certificate that matched no pin.
  void ExpectSessionEnded() {
    const WebCase& c = GetParam();
    const int logins = server_->Calls("Api.Login");
    if (c.unpinnedCertificate) {
      EXPECT_EQ(server_->Requests(), 0) << server_->Methods();
      // Not even a request's first bytes: its headers carry the token.
      server_->Stop();
      for (const std::string& received : server_->Received()) EXPECT_EQ(received, "");
    } else if (c.misbehaviour) {
      EXPECT_EQ(logins, 1) << server_->Methods();
    }
    EXPECT_EQ(server_->Calls("Api.Logout"), logins) << server_->Methods();
  }

  TempDir dir_;
  std::unique_ptr<ScriptedWebServer> server_;
  static quelbar::tls::Certificate* served_;
  static quelbar::tls::Certificate* other_;
};

quelbar::tls::Certificate* HostileWebServer::served_ = nullptr;
quelbar::tls::Certificate* HostileWebServer::other_ = nullptr;

TEST_P(HostileWebServer, TheXmlDocumentIsCompleteAndNamesTheFailure) {
  ScanAsBothUsers("Xml", [](const WebCase& c, const e2e::ProcessResult& xml) {
    EXPECT_EQ(xml.exitCode, 0);
    EXPECT_TRUE(testing_support::WellFormedXml(xml.out)) << xml.out;
    e2e::CrLfLines(xml.out);
    // A server that never became the trusted controller leaves PRTG's error
    // document: the sensor is Down, with the reason.
    const bool down = c.raw || c.unpinnedCertificate;
    const testing_support::PrtgDocument read = testing_support::ReadPrtgDocument(xml.out);
    EXPECT_EQ(read.error, down ? "1" : "") << xml.out;
    const std::string end = down ? "</Prtg>\r\n" : "</Prtg>\r\n\r\n";
    EXPECT_EQ(xml.out.substr(xml.out.size() - std::min(xml.out.size(), end.size())), end) << xml.out;
    const std::size_t error = xml.out.find("\r\n# Error: ");
    ASSERT_NE(error, std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find(c.named, error), std::string::npos) << c.named << "\n" << xml.out;
    if (down) {
      EXPECT_NE(read.text.find(c.named), std::string::npos) << read.text;
    }
  });
}

// Read back by Monitoring::Plugin as part of the run.
TEST_P(HostileWebServer, ThePluginFormIsNeverOk) {
  ScanAsBothUsers("Nagios", [](const WebCase& c, const e2e::ProcessResult& plugin) {
    EXPECT_EQ(plugin.exitCode, c.pluginState) << plugin.out;
    EXPECT_NE(plugin.out.find(c.named), std::string::npos) << c.named << "\n" << plugin.out;
  });
}

// What a server says reaches the forms, "/Check" and the trace as data: a
// login refusal that echoes the password and forges lines, a reason phrase
// with terminal escapes, and answers after the login that echo the session's
// token in their errors and results, show neither the password nor the token
// nor a control character, and stay short.
TEST(HostileWebServerWords, AreCleanedCutAndHoldNoSecret) {
  const quelbar::tls::Certificate certificate = quelbar::tls::MakeSelfSigned("hostile-plc");
  const std::string password = "S3cretPW";
  const std::string forged = "\r\nS7 OK - forged\x1b[2J\x07 " + std::string(3000, 'x');
  const Misbehaviour echo = Respond(200, [forged](const Json& calls) {
    return AnswerEach(calls, [forged](const Json& call) {
      return Json{{"error", {{"code", 100}, {"message", "refused " + call.dump() + forged}}}};
    });
  });
  // A reason phrase ends at its line's end: everything else in it.
  const Misbehaviour reason = [](TlsStream& stream, const Json&, const std::atomic<bool>&) {
    stream.Write("HTTP/1.1 401 Unauthorized S3cretPW \x1b[2J\x07\x0bS7 OK - forged " + std::string(3000, 'x') +
                 "\r\nContent-Length: 0\r\n\r\n");
    return false;
  };
  // Logged in, the calls' errors and a mode word carry the token.
  const Misbehaviour token = Respond(200, [forged](const Json& calls) {
    return AnswerEach(calls, [forged](const Json& call) {
      if (call.value("method", "") == "Plc.ReadOperatingMode") return Json{{"result", std::string("stop ") + kToken}};
      return Json{{"error", {{"code", 100}, {"message", std::string("refused ") + kToken + forged}}}};
    });
  });
  const Misbehaviour internal = ErrorForEveryCall(1, "Internal error");
  const std::vector<std::tuple<const char*, Misbehaviour, Misbehaviour>> cases = {
      {"echo", echo, internal}, {"reason", reason, internal}, {"token", nullptr, token}};
  for (const auto& [name, login, calls] : cases) {
    ScriptedWebServer server(certificate, calls, nullptr);
    if (login) server.MisbehaveOnLogin(login);
    TempDir dir;
    dir.WritePrivate("web.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" +
                             std::to_string(server.port()) + "\r\nSPS-CertPin: " + certificate.fingerprint +
                             "\r\nDescription: Press 4\r\nSPS-Timeout: " + std::to_string(kDeadlineSeconds) +
                             "\r\nSPS-User...: monitor\r\nSPS-Passwd.: " + password +
                             "\r\nSPS-State..: Off\r\nSPS-Health.: All\r\n");
    for (const char* form : {"Xml", "Nagios", "Json", "/Check"}) {
      SCOPED_TRACE(std::string(name) + " " + form);
      const bool check = std::string(form) == "/Check";
      const auto result = e2e::RunProbe(dir.path(), check ? std::vector<std::string>{"web.prf", "/Check", "Profiler.Prf"}
                                                          : std::vector<std::string>{"web.prf", "Profiler.Prf"},
                                        {{"QUELBAR_OUTPUT", check ? "Xml" : form}, {"HOME", dir.path()}}, 60);
      const std::string trace = testing_support::ReadFile(dir.File("Profiler.Trc"));
      for (const std::string& shown : {result.out, result.err, trace}) {
        EXPECT_EQ(shown.find(password), std::string::npos) << shown;
        EXPECT_EQ(shown.find(kToken), std::string::npos) << shown;
        EXPECT_EQ(shown.find_first_of(std::string("\x1b\x07\0", 3)), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\nS7 OK"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(std::string(500, 'x')), std::string::npos) << shown.size();
      }
      EXPECT_NE(result.out.find("***"), std::string::npos) << result.out;
      if (check && std::string(name) == "token") {
        // Each failed answer names its reason, and the summing-up counts them.
        EXPECT_NE(result.out.find("* WebApi Version:  Reading failed (error 100 (refused ***  S7 OK - forged"),
                  std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("; no failures;"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("* Health State.........:  malformed answer (no mode: \"stop ***\")"),
                  std::string::npos) << result.out;
      }
    }
  }
}

// The controller's web server cuts the connection after an answer, and
// another server, with a certificate nobody pinned, takes its address over.
// The probe may connect anew (to log out), but the new connection is judged
// like the first: it gets the handshake and not one byte of a request, whose
// headers would carry the session's token.
TEST(TakenOverWebServer, GetsNothingOnTheNewConnection) {
  const quelbar::tls::Certificate served = quelbar::tls::MakeSelfSigned("hostile-plc");
  const quelbar::tls::Certificate other = quelbar::tls::MakeSelfSigned("other-plc");
  struct Cut {
    const char* after;
    bool afterLogin;  // else after the first answer to the scan's calls
    // The probe connects anew: for the logout, after the next request found
    // the connection closed. A cut noticed only by the logout itself leaves
    // it failed on the old connection.
    bool connectsAnew;
  };
  for (const Cut& cut : {Cut{"the login", true, true}, Cut{"the first answer", false, false}}) {
    SCOPED_TRACE(std::string("cut after ") + cut.after);
    ScriptedWebServer* taken = nullptr;
    // Answers, ends the connection, and leaves the address to the other server.
    const auto thenCut = [&taken, &other](Misbehaviour answer) -> Misbehaviour {
      return [&taken, &other, answer](TlsStream& stream, const Json& calls, const std::atomic<bool>& stop) {
        answer(stream, calls, stop);
        taken->Present(other);
        return false;
      };
    };
    const Misbehaviour login = Respond(200, [](const Json& calls) {
      return AnswerEach(calls, [](const Json&) { return Json{{"result", {{"token", kToken}}}}; });
    });
    const Misbehaviour calls = ErrorForEveryCall(1, "Internal error");
    ScriptedWebServer server(served, cut.afterLogin ? calls : thenCut(calls), nullptr);
    taken = &server;
    if (cut.afterLogin) server.MisbehaveOnLogin(thenCut(login));
    TempDir dir;
    dir.WritePrivate("web.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" +
                                    std::to_string(server.port()) + "\r\nSPS-CertPin: " + served.fingerprint +
                                    "\r\nDescription: Press 4\r\nSPS-Timeout: " + std::to_string(kDeadlineSeconds) +
                                    "\r\nSPS-Health.: All\r\nSPS-User...: monitor\r\nSPS-Passwd.: pw\r\n"
                                    "SPS-State..: Off\r\n");
    const e2e::ProcessResult result =
        e2e::RunProbe(dir.path(), {"web.prf"}, {{"QUELBAR_OUTPUT", "Xml"}, {"HOME", dir.path()}}, kGuardSeconds);
    server.Stop();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
    EXPECT_EQ(server.Calls("Api.Login"), 1) << server.Methods();
    const std::vector<std::string> received = server.Received();
    ASSERT_GE(received.size(), cut.connectsAnew ? 2u : 1u) << server.Methods() << "\n" << result.out;
    EXPECT_NE(received[0].find("Api.Login"), std::string::npos);
    for (std::size_t i = 1; i < received.size(); ++i) EXPECT_EQ(received[i], "") << "connection " << i + 1;
  }
}

// The kept session against a server whose token is known: two scans log in
// once, and the file holds the token's bytes only where the file is the
// owner's plain text (POSIX); the Windows program's is encrypted for its
// account, and a file of other bytes in its place means a fresh login.
TEST(KeptWebSession, LogsInOnceAndHoldsNoPlainTokenOnWindows) {
  const quelbar::tls::Certificate certificate = quelbar::tls::MakeSelfSigned("kept-plc");
  ScriptedWebServer server(certificate, ErrorForEveryCall(1, "Internal error"), nullptr);
  TempDir dir;
  dir.WritePrivate("web.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" +
                                  std::to_string(server.port()) + "\r\nSPS-CertPin: " + certificate.fingerprint +
                                  "\r\nDescription: Press 4\r\nSPS-Health.: State\r\nSPS-User...: monitor\r\n"
                                  "SPS-Passwd.: pw\r\nSPS-State..: " + dir.File("state") + "\r\n");
  const auto scan = [&dir] {
    const e2e::ProcessResult result =
        e2e::RunProbe(dir.path(), {"web.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}, {"HOME", dir.path()}}, kGuardSeconds);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1) << result.out;  // the health item failed, the session did not
  };
  scan();
  scan();
  EXPECT_EQ(server.Calls("Api.Login"), 1) << server.Methods();
  EXPECT_EQ(server.Calls("Api.Logout"), 0) << server.Methods();

  std::vector<std::string> files;
  if (DIR* listing = ::opendir(dir.File("state").c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] != '.') files.push_back(dir.File("state/") + entry->d_name);
    }
    ::closedir(listing);
  }
  ASSERT_EQ(files.size(), 1u);
  const std::string kept = testing_support::ReadFile(files[0]);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.find(kToken) != std::string::npos, !e2e::WindowsProgram()) << kept;
  EXPECT_EQ(kept.find("token") != std::string::npos, !e2e::WindowsProgram()) << kept;

  // Bytes that are no session of this account, in place of the file.
  dir.WritePrivate("state/" + files[0].substr(files[0].rfind('/') + 1), std::string(kept.size(), '\x42'));
  scan();
  EXPECT_EQ(server.Calls("Api.Login"), 2) << server.Methods();
  EXPECT_NE(testing_support::ReadFile(files[0]), std::string(kept.size(), '\x42'));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileWebServer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WebCase>& info) { return std::string(info.param.name); });

}  // namespace
