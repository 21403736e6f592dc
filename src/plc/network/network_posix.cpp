// The network on POSIX hosts (Linux). The library's connect is bounded there,
// so the port probe is not needed before it, but works the same.
//
// Host names are looked up through c-ares, linked into the program. glibc's
// own resolver would load the NSS modules of the machine's glibc at run time,
// which a statically linked program must not do; c-ares reads the hosts file,
// resolv.conf and the order of nsswitch.conf's "hosts:" line itself, and its
// lookups run in our own loop, so a silent name server costs no more than the
// bound and nothing is left running after it.
#include <ares.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "plc/network/network.h"

namespace quelbar::net {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool IsIpv4Literal(const std::string& text) { return ::inet_addr(text.c_str()) != INADDR_NONE; }

// The port probe.

bool MakeNonBlocking(int socket) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The error a finished non-blocking connect left on the socket (0: connected).
int PendingError(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Waits until a non-blocking connect has an outcome: 0 when connected, the
// socket error when it failed, EHOSTUNREACH (the library's code for a
// controller that does not answer its connect) when the time ran out.
int AwaitConnect(int socket, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int ready = 0;
  while (true) {
    pollfd entry{socket, POLLOUT, 0};
    ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready == 0) return EHOSTUNREACH;
  if (ready < 0) return errno;
  return PendingError(socket);
}

int ProbePort(const std::string& host, std::uint16_t port, int timeoutMs) {
  // The library reads the address the same way and reports what it cannot read.
  const in_addr_t ip = ::inet_addr(host.c_str());
  if (ip == INADDR_NONE) return 0;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = ip;
  peer.sin_port = htons(port);

  const int socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket < 0) return errno;
  int result = 0;
  if (!MakeNonBlocking(socket)) {
    result = errno;
  } else if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    result = errno;
    if (result == EINPROGRESS) result = AwaitConnect(socket, timeoutMs);
  }
  ::close(socket);
  return result;
}

// The host-name lookup.

struct Pending {
  bool answered = false;
  HostLookup result;
};

void OnAnswer(void* argument, int status, int /*timeouts*/, hostent* host) {
  // The channel's end calls back for a lookup still open; that one has timed out.
  if (status == ARES_EDESTRUCTION) return;
  auto& pending = *static_cast<Pending*>(argument);
  pending.answered = true;
  char text[INET_ADDRSTRLEN] = {};
  if (status == ARES_SUCCESS && host != nullptr && host->h_addrtype == AF_INET && host->h_addr_list[0] != nullptr &&
      inet_ntop(AF_INET, host->h_addr_list[0], text, sizeof text) != nullptr) {
    pending.result.found = true;
    pending.result.address = text;
  } else {
    pending.result.reason = ares_strerror(status == ARES_SUCCESS ? ARES_ENODATA : status);
  }
}

// Waits for the channel's sockets at most waitMs and lets c-ares handle what
// came in, or the timeouts of its tries.
void Step(ares_channel channel, int waitMs) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  std::vector<pollfd> watched;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (events != 0) watched.push_back(pollfd{sockets[i], events, 0});
  }
  timeval most{waitMs / 1000, (waitMs % 1000) * 1000};
  timeval next{};
  const timeval* wait = ares_timeout(channel, &most, &next);
  const int waitFor = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
  const int ready = ::poll(watched.data(), watched.size(), waitFor);
  if (ready <= 0) {
    ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    return;
  }
  for (const pollfd& entry : watched) {
    const bool in = (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    const bool out = (entry.revents & POLLOUT) != 0;
    if (in || out) ares_process_fd(channel, in ? entry.fd : ARES_SOCKET_BAD, out ? entry.fd : ARES_SOCKET_BAD);
  }
}

HostLookup LookUpName(const std::string& name, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Pending pending;
  int status = ares_library_init(ARES_LIB_INIT_ALL);
  if (status != ARES_SUCCESS) {
    pending.result.reason = ares_strerror(status);
    return pending.result;
  }
  ares_channel channel = nullptr;
  status = ares_init(&channel);
  if (status != ARES_SUCCESS) {
    pending.result.reason = ares_strerror(status);
  } else {
    // A name in the hosts file may be answered right here.
    ares_gethostbyname(channel, name.c_str(), AF_INET, OnAnswer, &pending);
    while (!pending.answered) {
      const int left = MillisecondsUntil(end);
      if (left <= 0) {
        pending.result.timedOut = true;
        break;
      }
      Step(channel, left);
    }
    ares_destroy(channel);
  }
  ares_library_cleanup();
  return pending.result;
}

constexpr NetworkBackend kPosixNetwork{false, IsIpv4Literal, ProbePort, LookUpName};

}  // namespace

const NetworkBackend& HostNetwork() { return kPosixNetwork; }

}  // namespace quelbar::net
