// Serves the simulated Web API over HTTPS: POST /api/jsonrpc, answers
// chunked as controllers send them, several requests per connection. One
// thread accepts; each connection is served on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tls_server/tls_server.h"
#include "webapi_simulator.h"

namespace plcsim {

struct WebApiServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  int delayMs = 0;         // waited before each answer
  // A file that gets one line per connection and per POST (the methods it
  // called; never a token or password), flushed at once; empty for none.
  std::string logPath;
};

class WebApiServer {
 public:
  // Listens and starts serving; nothing, with the reason in `problem`, when
  // it cannot listen.
  static std::unique_ptr<WebApiServer> Start(const WebApiServerOptions& options, const quelbar::tls::Certificate& certificate,
                                             WebApiSimulator simulator, std::string& problem);
  // Stops accepting within seconds, without waiting for it. Connections
  // still open are served until their client leaves or the process ends.
  ~WebApiServer();
  WebApiServer(const WebApiServer&) = delete;
  WebApiServer& operator=(const WebApiServer&) = delete;

  std::uint16_t Port() const;
  unsigned long Connections() const;
  unsigned long Posts() const;
  // Restarts the simulated CPU between two answers.
  void Restart();

  struct Shared;

 private:
  WebApiServer() = default;
  std::shared_ptr<Shared> shared_;
};

}  // namespace plcsim
