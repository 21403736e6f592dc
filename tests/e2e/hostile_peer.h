// Misbehaving controllers for the end-to-end tests: a small TCP server on a
// loopback port, run by a thread of the test process, that speaks as much of
// the S7 protocol (TPKT, COTP, S7) as a scenario needs and then breaks it on
// purpose. Every peer is bounded: it accepts a few connections at most, each
// wait has a deadline, and it stops when the object goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace e2e {

// One accepted connection, as a scenario's script sees it.
class PeerConnection {
 public:
  PeerConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // One TPKT packet (header included) as the client sent it; empty when the
  // client closed, sent a header that is no TPKT, or nothing came in time.
  std::optional<std::string> ReadPacket(double timeoutSeconds = 10);
  // Sends the bytes at once, or one byte at a time with a pause after each.
  // False when the client has gone.
  bool Send(std::string_view bytes, int pauseMs = 0);
  // Waits, answering nothing, until the client closes or the peer stops.
  void StaySilent(double timeoutSeconds = 30);

 private:
  bool ReadExactly(char* target, std::size_t size, double timeoutSeconds);
  int fd_;
  const std::atomic<bool>& stopping_;
};

class HostilePeer {
 public:
  using Script = std::function<void(PeerConnection&)>;
  // Serves each of at most `maxConnections` connections with the script, one
  // after the other. The connection is closed when the script returns.
  explicit HostilePeer(Script script, int maxConnections = 2);
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve(Script script, int maxConnections);
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The pieces of the protocol that the scenarios put together.
namespace s7wire {

// What a client's data packet asks for.
struct Request {
  std::uint8_t rosctr = 0;    // 1 job, 7 user data
  std::uint16_t sequence = 0;
  std::uint8_t function = 0;  // job: 0xF0 set-up, 0x04 read
  std::uint8_t group = 0;     // user data: 0x44 SZL, 0x43 blocks, 0x47 clock
  std::uint16_t szlId = 0;    // of the first request for an SZL
  std::uint16_t szlIndex = 0;
  bool nextSlice = false;     // user data: a request for the next slice of an answer
  std::uint8_t items = 0;     // job read: number of items
  std::uint16_t pduLength = 0;  // set-up: the PDU length the client asks for
};

// Empty when the packet is no S7 data packet.
std::optional<Request> ParseRequest(const std::string& packet);

// RFC 1006 frame around a COTP part: 03 00 and the 16-bit length.
std::string Tpkt(std::string_view cotp);
// A COTP data packet (DT, last fragment) carrying an S7 PDU.
std::string DataPacket(std::string_view s7);
// The same S7 PDU in data fragments of the given sizes; the last fragment
// takes the rest and carries the end mark.
std::string InFragments(std::string_view s7, std::initializer_list<std::size_t> sizes);
// The connection confirm (CC) for a connection request packet.
std::string ConnectionConfirm(const std::string& connectionRequest);
// The answer to the set-up of the communication, offering this PDU length.
std::string SetupReply(std::uint16_t sequence, std::uint16_t pduLength = 480);
// A well-formed answer to a request: the clock, an SZL, the block list, a
// read of 16 bytes per item. The SZL data is `szlData` (the request's ID and
// index are put in front); `moreFollows` marks the answer as one slice of
// several.
std::string HonestReply(const Request& request);
std::string SzlReply(const Request& request, std::string_view szlData, bool moreFollows = false,
                     std::optional<std::uint16_t> dataLength = std::nullopt);
// A later slice of an SZL answer (no ID and index in front).
std::string SzlNextSlice(const Request& request, std::string_view szlData, bool moreFollows);
// The refusal of a user-data request with an S7 return code (0x0A: the object
// does not exist, which the library reports as "CPU : Item not available").
std::string UserDataRefusal(const Request& request, std::uint8_t returnCode);
// The clock's answer: the eight DATE_AND_TIME bytes after the year's century.
std::string ClockReply(const Request& request, std::string_view dateAndTime);
std::string Word(std::uint16_t value);

}  // namespace s7wire

// The CR/CC exchange and the set-up of the communication: each answer sent
// `answerDelayMs` after its request came in, one byte every `pauseMs` when
// that is not 0. False when the client did not get that far.
bool Handshake(PeerConnection& connection, int pauseMs = 0, int answerDelayMs = 0);

}  // namespace e2e
