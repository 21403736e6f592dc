// A controller inside the fuzzing process: a thread that listens on a
// loopback port and, for each connection the client opens, sends one script
// of bytes (every answer of the session, back to back), then ends its sending
// side. The client thus meets the scripted bytes and then the end of the
// stream; it never waits for an answer that is not coming, so no input costs
// a receive timeout.
//
// The script is sent whole before the caller makes its first request (see
// AwaitScriptSent), so what the client reads, and what it throws away after
// an answer it cannot use, depends on the bytes alone and not on when they
// arrive. Scripts are cut at kMaxScriptBytes, which the socket buffers hold
// without the client reading.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace fuzzing {

class LoopbackPeer {
 public:
  static constexpr std::size_t kMaxScriptBytes = 64 * 1024;

  LoopbackPeer();
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t port() const { return port_; }

  // The next connection gets these bytes.
  void Serve(std::string_view script);
  // Waits until the script lies in the socket (or the client closed before
  // taking it, or nobody connected within a bound); false when nobody connected.
  bool AwaitScriptSent();
  // Ends the connection served last. The peer ends its side first, so a
  // session that the client read to its end leaves a TIME_WAIT entry on the
  // peer's port (the system's bucket limit bounds them); the client's ports
  // are never held.
  void Close();

 private:
  void Run();
  void SendScript(int fd);

  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string script_;
  bool requested_ = false;
  bool sent_ = false;
  bool stopping_ = false;
  int connectionFd_ = -1;
  std::thread thread_;
};

}  // namespace fuzzing
