#include "plc/port_probe.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#endif

#include "plc/connection.h"
#include "plc/s7_client.h"

namespace quelbar {

namespace {

#if defined(_WIN32)

using Socket = SOCKET;
using SocketLength = int;
constexpr Socket kNoSocket = INVALID_SOCKET;
// The code the library gives a controller that does not answer its connect.
constexpr int kNoAnswer = WSAEHOSTUNREACH;

int LastSocketError() { return WSAGetLastError(); }
void CloseSocket(Socket socket) { closesocket(socket); }
bool MakeNonBlocking(Socket socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}
bool ConnectPending(int error) { return error == WSAEWOULDBLOCK; }

// Winsock must be started by each user of it; the library's own start does
// not count for us.
class SocketsSession {
 public:
  SocketsSession() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~SocketsSession() {
    if (started_) WSACleanup();
  }
  SocketsSession(const SocketsSession&) = delete;
  SocketsSession& operator=(const SocketsSession&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

#else

using Socket = int;
using SocketLength = socklen_t;
constexpr Socket kNoSocket = -1;
constexpr int kNoAnswer = EHOSTUNREACH;

int LastSocketError() { return errno; }
void CloseSocket(Socket socket) { ::close(socket); }
bool MakeNonBlocking(Socket socket) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool ConnectPending(int error) { return error == EINPROGRESS; }

struct SocketsSession {
  bool started() const { return true; }
};

#endif

// The error a finished non-blocking connect left on the socket (0: connected).
int PendingError(Socket socket) {
  int error = 0;
  SocketLength length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return LastSocketError();
  }
  return error;
}

// Waits until a non-blocking connect has an outcome: 0 when connected, the
// socket error when it failed, kNoAnswer when the time ran out.
int AwaitConnect(Socket socket, int timeoutMs) {
#if defined(_WIN32)
  // Windows reports a failed connect in the exception set, not as writable.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, nullptr, &writable, &failed, &limit);
#else
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int ready = 0;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{socket, POLLOUT, 0};
    ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready >= 0 || errno != EINTR) break;
  }
#endif
  if (ready == 0) return kNoAnswer;
  if (ready < 0) return LastSocketError();
  return PendingError(socket);
}

}  // namespace

int ProbePort(const std::string& host, std::uint16_t port, int timeoutMs) {
  const SocketsSession sockets;
  // The library reads the address the same way and reports what it cannot read.
  const unsigned long ip = ::inet_addr(host.c_str());
  if (!sockets.started() || ip == INADDR_NONE) return 0;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = static_cast<decltype(peer.sin_addr.s_addr)>(ip);
  peer.sin_port = htons(port);

  const Socket socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == kNoSocket) return LastSocketError();
  int result = 0;
  if (!MakeNonBlocking(socket)) {
    result = LastSocketError();
  } else if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    result = LastSocketError();
    if (ConnectPending(result)) result = AwaitConnect(socket, timeoutMs);
  }
  CloseSocket(socket);
  return result;
}

bool LibraryConnectBlocks() {
#if defined(_WIN32)
  return true;
#else
  return false;
#endif
}

int PrepareConnectAttempt(TS7Client& client, const ControllerAddress& address, bool libraryConnectBlocks) {
  if (!libraryConnectBlocks) return 0;
  // The port answers for the controller below; a ping would only fail where ICMP is filtered.
  client.SetPingTimeout(0);
  return ProbePort(address.host, address.port.value_or(kS7Port), kConnectBoundMs);
}

}  // namespace quelbar
