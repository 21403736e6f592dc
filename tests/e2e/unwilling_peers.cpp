#include "e2e/unwilling_peers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "common/silent_port.h"
#include "tls_server/tls_server.h"

namespace unwilling_peers {

namespace {

// How long a peer waits for the client at most.
constexpr int kPeerWaitMs = 30000;

// A TCP peer on a listener of the loopback TLS server, running `script`
// on the accepted socket (which it closes after).
class RawPeer final : public Peer {
 public:
  explicit RawPeer(std::function<void(int fd)> script) {
    std::string problem;
    listener_ = quelbar::tls::Listen("127.0.0.1", 0, quelbar::tls::MakeSelfSigned("unwilling.test"), problem);
    if (!listener_) return;
    thread_ = std::thread([this, script] {
      const int fd = listener_->AcceptRaw(kPeerWaitMs);
      if (fd < 0) return;
      // Never longer than the peer's own wait, whatever the client does.
      const timeval wait{kPeerWaitMs / 1000, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      script(fd);
      ::close(fd);
    });
  }
  ~RawPeer() override {
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t Port() const override { return listener_ ? listener_->Port() : 1; }

 private:
  std::unique_ptr<quelbar::tls::TlsListener> listener_;
  std::thread thread_;
};

// Reads whatever comes until the client closes.
void Drain(int fd) {
  char sink[4096];
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

class SilentPeer final : public Peer {
 public:
  std::uint16_t Port() const override { return static_cast<std::uint16_t>(port_.port()); }

 private:
  testing_support::SilentPort port_;
};

// A port that was free a moment ago and has no listener.
class RefusingPeer final : public Peer {
 public:
  RefusingPeer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0) {
      port_ = ntohs(where.sin_port);
    }
    ::close(fd);
  }
  std::uint16_t Port() const override { return port_; }

 private:
  std::uint16_t port_ = 1;
};

std::string Where(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"TextInsteadOfAHandshake",
       [] {
         return std::make_unique<RawPeer>([](int fd) {
           const std::string text =
               "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\nthis port speaks no TLS at all\r\n";
           (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
           ::shutdown(fd, SHUT_WR);
           Drain(fd);
         });
       },
       5000, "TlsFailed",
       [](std::uint16_t port) { return "not HTTPS: " + Where(port) + " answered with bytes that are no TLS"; }},
      // Takes the connection, reads the hello and answers nothing: the
      // handshake's own bound ends the wait long before the call's, and the
      // failure says the port is no HTTPS, not that the run ran out of time.
      {"SilentAfterAccepting", [] { return std::make_unique<RawPeer>(Drain); }, 20000, "TlsFailed",
       [](std::uint16_t port) { return "not HTTPS: no TLS handshake from " + Where(port) + " within 3 s"; }},
      // The connect's own bound names the address that does not answer.
      {"TakesNoConnection", [] { return std::make_unique<SilentPeer>(); }, 20000, "ConnectFailed",
       [](std::uint16_t port) { return "no answer from " + Where(port); }},
      {"RefusesTheConnection", [] { return std::make_unique<RefusingPeer>(); }, 5000, "ConnectFailed",
       [](std::uint16_t port) { return "cannot connect to " + Where(port) + ": Connection refused"; }},
  };
  return cases;
}

}  // namespace unwilling_peers
