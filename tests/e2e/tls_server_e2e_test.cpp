// The loopback TLS server of the simulated controller and the tests: each
// client shakes hands on its own time, off the accepting thread, so that a
// client that comes late in the server's wait for clients, or shakes hands
// slowly, is served, and holds up no other.
#include <gtest/gtest.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tls_server/tls_server.h"

namespace {

const std::string kBody = R"([{"jsonrpc":"2.0","method":"Api.Ping","id":1}])";
const std::string kAnswer = R"([{"jsonrpc":"2.0","id":1,"result":"pong"}])";
// The server's wait for a client, shorter than the slowest handshake below.
constexpr int kServerWaitMs = 200;

// A client of our own (trust is not what this is about): it connects, waits
// `delayMs` before it starts its handshake, posts one request and reads the
// answer. True when the answer came.
bool AskAfter(std::uint16_t port, int delayMs) {
  mbedtls_net_context net;
  mbedtls_ssl_context ssl;
  mbedtls_ssl_config config;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_net_init(&net);
  mbedtls_ssl_init(&ssl);
  mbedtls_ssl_config_init(&config);
  mbedtls_entropy_init(&entropy);
  mbedtls_ctr_drbg_init(&drbg);
  bool answered = false;
  std::string received;
  if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) == 0 &&
      mbedtls_net_connect(&net, "127.0.0.1", std::to_string(port).c_str(), MBEDTLS_NET_PROTO_TCP) == 0 &&
      mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    mbedtls_ssl_conf_authmode(&config, MBEDTLS_SSL_VERIFY_NONE);
    mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &drbg);
    mbedtls_ssl_conf_read_timeout(&config, 15000);
    if (mbedtls_ssl_setup(&ssl, &config) == 0) {
      mbedtls_ssl_set_bio(&ssl, &net, mbedtls_net_send, nullptr, mbedtls_net_recv_timeout);
      int code;
      while ((code = mbedtls_ssl_handshake(&ssl)) == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE) {
      }
      const std::string request = "POST /api/jsonrpc HTTP/1.1\r\nHost: plc\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
      if (code == 0 && mbedtls_ssl_write(&ssl, reinterpret_cast<const unsigned char*>(request.data()),
                                         request.size()) == static_cast<int>(request.size())) {
        unsigned char buffer[4096];
        int got;
        while (received.find(kAnswer) == std::string::npos &&
               (got = mbedtls_ssl_read(&ssl, buffer, sizeof buffer)) > 0) {
          received.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
        }
        answered = received.find(kAnswer) != std::string::npos;
      }
    }
  }
  mbedtls_ssl_close_notify(&ssl);
  mbedtls_net_free(&net);
  mbedtls_ssl_free(&ssl);
  mbedtls_ssl_config_free(&config);
  mbedtls_ctr_drbg_free(&drbg);
  mbedtls_entropy_free(&entropy);
  return answered;
}

}  // namespace

TEST(TlsServer, EveryClientGetsItsOwnHandshakeTime) {
  const quelbar::tls::Certificate certificate = quelbar::tls::MakeSelfSigned("plcsim");
  std::string problem;
  const std::unique_ptr<quelbar::tls::TlsListener> listener = quelbar::tls::Listen("127.0.0.1", 0, certificate, problem);
  ASSERT_TRUE(listener) << problem;

  // The server as plcsim runs it: short waits for clients, each client served
  // on a thread of its own.
  std::atomic<bool> done{false};
  std::thread server([&listener, &done] {
    std::vector<std::thread> serving;
    while (!done) {
      std::shared_ptr<quelbar::tls::TlsStream> stream = listener->Accept(kServerWaitMs);
      if (!stream) continue;
      serving.emplace_back([stream] {
        if (stream->ReadRequest(15000)) stream->Write(quelbar::tls::HttpResponseBytes(200, kAnswer, false));
        stream->Close();
      });
    }
    for (std::thread& thread : serving) thread.join();
  });

  // A dozen clients at once: prompt ones, ones that come late in a wait and
  // shake hands past its end, and ones slower than a whole wait.
  const int delays[] = {0, 150, 600, 0, 150, 600, 0, 150, 600, 0, 150, 600};
  std::vector<std::future<bool>> clients;
  for (const int delay : delays) {
    clients.push_back(std::async(std::launch::async, [&listener, delay] { return AskAfter(listener->Port(), delay); }));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_TRUE(clients[i].get()) << "client " << i << ", " << delays[i] << " ms";

  done = true;
  server.join();
}
