// The network on Windows. The library's connect blocks there without a bound,
// so each attempt is preceded by the port probe (see plc/network.h).
//
// Host names are looked up by the system's getaddrinfo, which has no time
// limit of its own: it runs in a thread of its own while the run waits for it
// at most the bound. A lookup that overruns is left to finish by itself; the
// thread and the run share its record, and whoever is last frees it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

#include "plc/network/network.h"
#include "plc/network/socket_wait_windows.h"

namespace quelbar::net {

int WaitForSocket(SOCKET socket, bool write, int timeoutMs) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &limit);
}

namespace {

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

bool IsIpv4Literal(const std::string& text) { return ::inet_addr(text.c_str()) != INADDR_NONE; }

// The port probe.

bool MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

// The error a finished non-blocking connect left on the socket (0: connected).
int PendingError(SOCKET socket) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return WSAGetLastError();
  }
  return error;
}

// Waits until a non-blocking connect has an outcome: 0 when connected, the
// socket error when it failed, WSAEHOSTUNREACH (the library's code for a
// controller that does not answer its connect) when the time ran out.
int AwaitConnect(SOCKET socket, int timeoutMs) {
  const int ready = WaitForSocket(socket, true, timeoutMs);
  if (ready == 0) return WSAEHOSTUNREACH;
  if (ready < 0) return WSAGetLastError();
  return PendingError(socket);
}

int ProbePort(const std::string& host, std::uint16_t port, int timeoutMs) {
  const SocketsSession sockets;
  // The library reads the address the same way and reports what it cannot read.
  const unsigned long ip = ::inet_addr(host.c_str());
  if (!sockets.started() || ip == INADDR_NONE) return 0;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = ip;
  peer.sin_port = htons(port);

  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return WSAGetLastError();
  int result = 0;
  if (!MakeNonBlocking(socket)) {
    result = WSAGetLastError();
  } else if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    result = WSAGetLastError();
    if (result == WSAEWOULDBLOCK) result = AwaitConnect(socket, timeoutMs);
  }
  closesocket(socket);
  return result;
}

// The host-name lookup.

struct Job {
  LONG owners = 2;  // the waiting run and the thread
  std::string name;
  HostLookup result;
};

void Release(Job* job) {
  if (InterlockedDecrement(&job->owners) == 0) delete job;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

DWORD WINAPI LookUp(void* argument) {
  auto* job = static_cast<Job*>(argument);
  WSADATA data;
  const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = started ? getaddrinfo(job->name.c_str(), nullptr, &hints, &found) : WSANOTINITIALISED;
  char text[INET_ADDRSTRLEN] = {};
  if (status == 0 && found != nullptr &&
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text) != nullptr) {
    job->result.found = true;
    job->result.address = text;
  } else {
    job->result.reason = Trimmed(gai_strerrorA(status != 0 ? status : WSANO_DATA));
  }
  if (found != nullptr) freeaddrinfo(found);
  if (started) WSACleanup();
  Release(job);
  return 0;
}

HostLookup LookUpName(const std::string& name, int timeoutMs) {
  auto* job = new Job;
  job->name = name;
  const HANDLE thread = CreateThread(nullptr, 0, LookUp, job, 0, nullptr);
  if (thread == nullptr) {
    delete job;
    HostLookup failed;
    failed.reason = "cannot start the lookup";
    return failed;
  }
  HostLookup result;
  if (WaitForSingleObject(thread, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
    result = job->result;
  } else {
    result.timedOut = true;
  }
  CloseHandle(thread);
  Release(job);
  return result;
}

constexpr NetworkBackend kWindowsNetwork{true, IsIpv4Literal, ProbePort, LookUpName};

}  // namespace

const NetworkBackend& HostNetwork() { return kWindowsNetwork; }

}  // namespace quelbar::net
