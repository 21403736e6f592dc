/*
 * Runs an HTTPS endpoint that hands POST bodies to a WebApiSimulator and sends its replies back.
 * Start opens the listener, then the log, and starts the accepting thread last, because that
 * thread uses both at once. Each accepted stream goes to a detached thread running Serve, which
 * loops over request, simulator answer, log line and write until the client goes, asks to close,
 * or stopping is set. The server object and the threads own Shared together; one mutex keeps calls
 * into the simulator apart and another the log lines. The destructor sets the flag and lets the
 * accepting thread go.
 */
#include "webapi_server.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace plcsim {

namespace {

constexpr int kAcceptMs = 5000;        // a wait for a client whose handshake is done
constexpr int kKeepAliveMs = 10000;    // an idle connection is closed after this
constexpr int kMaxConnections = 16;    // at once; more are closed at once
constexpr std::size_t kChunkBytes = 1024;
constexpr char kPath[] = "/api/jsonrpc";

// A text from the client, fit for one log line.
std::string Printable(const std::string& text) {
  std::string safe;
  // Spaces, control characters and bytes beyond ASCII turn into '?', so a client's text can
  // neither break the line nor split a word: "a b" is logged as "a?b".
  for (const char c : text.substr(0, 120)) safe += c > ' ' && c < 0x7F ? c : '?';
  return safe;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// What the accepting thread and the connections' threads share; the
// connections' threads hold it, so it outlives the server object.
struct WebApiServer::Shared {
  Shared(WebApiSimulator simulator, WebApiServerOptions options)
      : simulator(std::move(simulator)), options(std::move(options)) {}
  // Runs when the last holder lets go, so no thread can still be writing the log.
  ~Shared() {
    if (log != nullptr) std::fclose(log);
  }

  void Log(const std::string& line) {
    if (log == nullptr) return;
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
  }

  // Handle changes the sessions, so posts from different connections take turns here, and Restart
  // uses the same lock.
  WebApiReply Answer(const std::string& body, const std::string& token) {
    std::lock_guard<std::mutex> lock(simulatorMutex);
    return simulator.Handle(body, token);
  }

  void Serve(std::unique_ptr<quelbar::tls::TlsStream> stream, unsigned long connection);

  WebApiSimulator simulator;
  const WebApiServerOptions options;
  std::mutex simulatorMutex;
  std::mutex logMutex;
  std::FILE* log = nullptr;
  std::unique_ptr<quelbar::tls::TlsListener> listener;
  std::thread acceptor;
  std::atomic<bool> stopping{false};
  std::atomic<unsigned long> connections{0};
  std::atomic<unsigned long> posts{0};
  std::atomic<int> open{0};
};

void WebApiServer::Shared::Serve(std::unique_ptr<quelbar::tls::TlsStream> stream, unsigned long connection) {
  const std::string name = "connection " + std::to_string(connection);
  while (!stopping) {
    const std::optional<quelbar::tls::HttpRequest> request = stream->ReadRequest(kKeepAliveMs);
    if (!request) break;
    const auto header = [&](const char* key) {
      const auto found = request->headers.find(key);
      return found == request->headers.end() ? std::string() : found->second;
    };
    const bool close = Lower(header("connection")) == "close";
    std::string bytes;
    if (request->method != "POST" || request->path != kPath) {
      Log(name + " refused " + Printable(request->method) + " " + Printable(request->path));
      // The method is judged first: a GET gives 400 whatever its path, a POST to another path 404.
      const int status = request->method != "POST" ? 400 : 404;
      bytes = quelbar::tls::HttpResponseBytes(status, "", true, kChunkBytes);
    } else {
      // Counted before the answer is made, so Posts already includes a request whose reply is
      // still delayed.
      const unsigned long post = ++posts;
      const WebApiReply reply = Answer(request->body, header("x-auth-token"));
      std::string methods;
      for (const std::string& method : reply.methods) methods += (methods.empty() ? " " : ",") + Printable(method);
      Log("post " + std::to_string(post) + " on " + name + ":" + (methods.empty() ? " (no call)" : methods));
      // Slept outside the simulator's lock: with a delay of 200 ms, two clients posting together
      // both wait about 200 ms, not 400.
      if (options.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
      bytes = quelbar::tls::HttpResponseBytes(reply.status, reply.body, true, kChunkBytes);
    }
    if (!stream->Write(bytes) || close) break;
  }
  stream->Close();
  Log(name + " closed");
  --open;
}

std::unique_ptr<WebApiServer> WebApiServer::Start(const WebApiServerOptions& options,
                                                  const quelbar::tls::Certificate& certificate,
                                                  WebApiSimulator simulator, std::string& problem) {
  auto listener = quelbar::tls::Listen(options.address, options.port, certificate, problem);
  if (!listener) return nullptr;
  std::unique_ptr<WebApiServer> server(new WebApiServer());
  server->shared_ = std::make_shared<Shared>(std::move(simulator), options);
  if (!options.logPath.empty()) {
    // Opened only after listening succeeded, as "w" empties the file: a port that is taken leaves
    // an earlier log alone.
    server->shared_->log = std::fopen(options.logPath.c_str(), "w");
    if (server->shared_->log == nullptr) {
      problem = "cannot write the log " + options.logPath + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  server->shared_->listener = std::move(listener);
  // The threads hold what they share, so that they need not be waited for
  // when the server object goes.
  std::shared_ptr<Shared> shared = server->shared_;
  shared->acceptor = std::thread([shared] {
    while (!shared->stopping) {
      std::unique_ptr<quelbar::tls::TlsStream> stream = shared->listener->Accept(kAcceptMs);
      if (!stream) continue;
      const unsigned long connection = ++shared->connections;
      // Only this thread raises open, so the test and the increment below cannot overshoot 16. A
      // refused client still counts in connections.
      if (shared->open >= kMaxConnections) {
        shared->Log("connection " + std::to_string(connection) + " refused: too many open");
        stream->Close();
        continue;
      }
      ++shared->open;
      shared->Log("connection " + std::to_string(connection));
      std::thread(
          [shared, connection](std::unique_ptr<quelbar::tls::TlsStream> served) {
            shared->Serve(std::move(served), connection);
          },
          std::move(stream))
          .detach();
    }
  });
  return server;
}

WebApiServer::~WebApiServer() {
  if (!shared_) return;
  shared_->stopping = true;
  // Destroying a joinable std::thread ends the process, so it is detached before Shared can go.
  // After a failed log open there is no acceptor to detach.
  if (shared_->acceptor.joinable()) shared_->acceptor.detach();
}

std::uint16_t WebApiServer::Port() const { return shared_->listener->Port(); }
unsigned long WebApiServer::Connections() const { return shared_->connections; }
void WebApiServer::Restart() {
  std::lock_guard<std::mutex> lock(shared_->simulatorMutex);
  shared_->simulator.Restart();
}

unsigned long WebApiServer::Posts() const { return shared_->posts; }

}  // namespace plcsim
