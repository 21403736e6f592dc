/*
 * A worker thread runs beside the caller, and the two hand over through the flags under mutex_ and
 * one condition variable. Serve stores a script and sets requested_. Run wakes, accepts one
 * connection, sends the script, then publishes the descriptor and sets sent_, which releases
 * AwaitScriptSent. The caller must therefore connect between Serve and AwaitScriptSent, and
 * afterwards ends the connection with Close or the next Serve.
 */
#include "fuzz/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace fuzzing {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds on a client that does not connect or stops reading: the session
// then goes on without the rest of its script.
constexpr int kAcceptBoundMs = 2000;
constexpr auto kSendBound = std::chrono::seconds(2);

// Room for a whole script in the peer's send buffer, whatever the client reads.
constexpr int kSendBufferBytes = 4 * static_cast<int>(LoopbackPeer::kMaxScriptBytes);

// Also true when poll reports only an error or hang-up; the accept or send that follows then
// returns the failure.
bool WaitFor(int fd, short events, int milliseconds) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

LoopbackPeer::LoopbackPeer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, which getsockname reads back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const int sendBuffer = kSendBufferBytes;
  // The buffer size is set on the listening socket because accepted connections inherit it.
  if (listenFd_ < 0 || ::setsockopt(listenFd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("loopback peer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread(&LoopbackPeer::Run, this);
}

LoopbackPeer::~LoopbackPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined before the descriptors are closed, since Run may still be polling or sending; this can
  // take as long as its bounds.
  thread_.join();
  Close();
  ::close(listenFd_);
}

void LoopbackPeer::Serve(std::string_view script) {
  // Before the lock, because Close takes the same non-recursive mutex.
  Close();
  std::lock_guard<std::mutex> lock(mutex_);
  script_.assign(script.substr(0, kMaxScriptBytes));
  requested_ = true;
  sent_ = false;
  changed_.notify_all();
}

bool LoopbackPeer::AwaitScriptSent() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return sent_; });
  return connectionFd_ >= 0;
}

void LoopbackPeer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connectionFd_ < 0) return;
  ::close(connectionFd_);
  connectionFd_ = -1;
}

void LoopbackPeer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    // Released while waiting and sending, and SendScript locks the mutex itself.
    lock.unlock();
    int fd = -1;
    if (WaitFor(listenFd_, POLLIN, kAcceptBoundMs)) fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) SendScript(fd);
    lock.lock();
    // Published only after sending, so Close cannot close a descriptor still in use.
    connectionFd_ = fd;
    sent_ = true;
    changed_.notify_all();
  }
}

void LoopbackPeer::SendScript(int fd) {
  std::string script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    script.swap(script_);
  }
  // One deadline for the whole script, not for each send.
  const auto deadline = Clock::now() + kSendBound;
  for (std::size_t sent = 0; sent < script.size();) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !WaitFor(fd, POLLOUT, static_cast<int>(left))) break;
    // A client that has gone gives an error instead of SIGPIPE, and a full buffer gives EAGAIN
    // instead of blocking past the deadline.
    const ssize_t count = ::send(fd, script.data() + sent, script.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;  // the client has gone
    sent += static_cast<std::size_t>(count);
  }
  // The end of the stream: every read past the script fails at once.
  ::shutdown(fd, SHUT_WR);
}

}  // namespace fuzzing
