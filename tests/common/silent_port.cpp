#include "common/silent_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace testing_support {

SilentPort::SilentPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A backlog of 0 lets one connection complete; Linux drops SYNs beyond it.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  // One connection fills the queue; the wait for its handshake is bounded.
  queued_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::connect(queued_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  pollfd connected{queued_, POLLOUT, 0};
  if (::poll(&connected, 1, 2000) != 1) return;
  port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() {
  if (queued_ >= 0) ::close(queued_);
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace testing_support
