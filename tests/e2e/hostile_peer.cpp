/*
 * Runs a scripted TCP server on a background thread, and builds and takes apart the S7 packets its
 * scripts exchange with a client. The constructor binds and listens, then the thread accepts
 * clients one by one and hands each to the script as a PeerConnection. A script can call
 * Handshake, then read a packet, parse it into a Request and send an answer built from it,
 * well-formed or bent. Peer and connections share one stop flag, which the socket waits check
 * between short polls, so destroying the peer ends them early.
 */
#include "e2e/hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Polls in short steps so that a stopping peer is noticed quickly.
constexpr int kPollStepMs = 20;

Clock::time_point DeadlineIn(double seconds) {
  return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// Waits until the descriptor is readable; false at the deadline or when stopping.
bool WaitReadable(int fd, Clock::time_point deadline, const std::atomic<bool>& stopping) {
  while (!stopping && Clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, kPollStepMs);
    // A hang-up or socket error also counts as ready; the recv or accept that follows then reports
    // it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace

// One deadline covers all the bytes, however many pieces they arrive in. A size of 0 succeeds
// without touching the socket.
bool PeerConnection::ReadExactly(char* target, std::size_t size, double timeoutSeconds) {
  const auto deadline = DeadlineIn(timeoutSeconds);
  std::size_t done = 0;
  while (done < size) {
    if (!WaitReadable(fd_, deadline, stopping_)) return false;
    const ssize_t count = ::recv(fd_, target + done, size - done, 0);
    if (count == 0) return false;
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Reads the four header bytes first, then the rest by the length they state: 03 00 00 1B means 27
// bytes, so 23 more follow. Each of the two reads gets the full timeout.
std::optional<std::string> PeerConnection::ReadPacket(double timeoutSeconds) {
  std::string packet(4, '\0');
  if (!ReadExactly(packet.data(), 4, timeoutSeconds) || packet[0] != 0x03) return std::nullopt;
  // The casts keep bytes from 0x80 up positive where char is signed.
  const std::size_t length =
      static_cast<unsigned char>(packet[2]) * 256u + static_cast<unsigned char>(packet[3]);
  // The length includes the header; a smaller value would make `length - 4` wrap round to a huge
  // size.
  if (length < 4) return std::nullopt;
  packet.resize(length);
  if (!ReadExactly(packet.data() + 4, length - 4, timeoutSeconds)) return std::nullopt;
  return packet;
}

bool PeerConnection::Send(std::string_view bytes, int pauseMs) {
  const std::size_t step = pauseMs > 0 ? 1 : bytes.size();
  // A client that stops reading must not block the peer for good.
  const auto deadline = DeadlineIn(30);
  for (std::size_t sent = 0; sent < bytes.size();) {
    pollfd entry{fd_, POLLOUT, 0};
    if (stopping_ || Clock::now() >= deadline) return false;
    if (::poll(&entry, 1, kPollStepMs) <= 0) continue;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process. MSG_DONTWAIT makes a large send take only what fits, so the loop
    // gets back to its stop and deadline checks.
    const ssize_t count =
        ::send(fd_, bytes.data() + sent, std::min(step, bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;  // the client has gone
    sent += static_cast<std::size_t>(count);
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  // Also false when the peer was stopped during the last step, even though all bytes went out.
  return !stopping_;
}

// Incoming bytes are read and thrown away, because the client's close shows up as a zero count
// only after the data before it is consumed.
void PeerConnection::StaySilent(double timeoutSeconds) {
  const auto deadline = DeadlineIn(timeoutSeconds);
  char discard[512];
  while (WaitReadable(fd_, deadline, stopping_)) {
    const ssize_t count = ::recv(fd_, discard, sizeof discard, 0);
    if (count == 0 || (count < 0 && errno != EINTR)) return;
  }
}

HostilePeer::HostilePeer(Script script, int maxConnections) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0: the system picks a free port and nobody can take it from us.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("hostile peer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, once the socket listens and the port is known: a client can connect as soon as
  // the constructor returns, even before the thread reaches its first accept.
  thread_ = std::thread(&HostilePeer::Serve, this, std::move(script), maxConnections);
}

// The order matters: the flag ends the thread's waits, the join lets a running script return, and
// only then is the descriptor closed that Serve polls.
HostilePeer::~HostilePeer() {
  stopping_ = true;
  thread_.join();
  ::close(listenFd_);
}

void HostilePeer::Serve(Script script, int maxConnections) {
  // A test that goes wrong must not leave the peer waiting for ever.
  const auto deadline = DeadlineIn(120);
  for (int accepted = 0; accepted < maxConnections;) {
    if (!WaitReadable(listenFd_, deadline, stopping_)) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept does not use up one of the allowed connections; the deadline still bounds
    // the retries.
    if (fd < 0) continue;
    ++accepted;
    PeerConnection connection(fd, stopping_);
    script(connection);
    ::close(fd);
  }
}

namespace s7wire {

namespace {

// Reads 0 past the end, so a short packet yields zero fields instead of an access out of range.
std::uint8_t Byte(const std::string& text, std::size_t index) {
  return index < text.size() ? static_cast<std::uint8_t>(text[index]) : 0;
}

std::uint16_t WordAt(const std::string& text, std::size_t index) {
  return static_cast<std::uint16_t>(Byte(text, index) * 256 + Byte(text, index + 1));
}

// The ten bytes that begin every user-data answer.
std::string UserDataHeader(const Request& request, std::size_t parameterLength, std::size_t dataLength) {
  // The explicit length is needed here and below: a literal with zero bytes would otherwise end at
  // the first one.
  return std::string("\x32\x07\x00\x00", 4) + Word(request.sequence) + Word(static_cast<std::uint16_t>(parameterLength)) +
         Word(static_cast<std::uint16_t>(dataLength));
}

// The twelve parameter bytes of a user-data answer of the request's group;
// an error number other than 0 refuses the request.
std::string UserDataParameters(const Request& request, bool moreFollows, std::uint16_t error = 0) {
  // The low four bits name the group and 0x80 marks an answer: a request's 0x44 becomes 0x84.
  const char group = static_cast<char>(0x80 | (request.group & 0x0F));
  return std::string("\x00\x01\x12\x08\x12", 5) + group + std::string("\x01\x00\x00", 3) +
         static_cast<char>(moreFollows ? 1 : 0) + Word(error);
}

std::string UserDataReply(const Request& request, std::string_view data, bool moreFollows = false,
                          std::uint16_t error = 0) {
  // Built before the header, which states their size.
  const std::string parameters = UserDataParameters(request, moreFollows, error);
  return DataPacket(UserDataHeader(request, parameters.size(), data.size()) + parameters + std::string(data));
}

// SZL contents that the probe's requests can take apart.
std::string HonestSzlData(std::uint16_t id) {
  switch (id) {
    case 0x0011:  // module identification: order code and, last, the version
      // The first word is the record's size, the second the number of records: 2 index bytes, 20
      // of order code and 6 of version make 28.
      return Word(28) + Word(1) + Word(1) + std::string("1AB2 345-6CD78-9EF0 ") + std::string("\x00\x00\x00\x03\x02\x06", 6);
    case 0x0131:  // communication limits: PDU 240, 16 connections, 187500 and 12000000 bit/s
      return Word(40) + Word(1) + Word(1) + Word(240) + Word(16) + std::string("\x00\x02\xDC\x6C\x00\xB7\x1B\x00", 8) +
             std::string(26, '\0');
    case 0x0424:  // run state: 8 is RUN
      return Word(20) + Word(1) + std::string("\x51\x44\xFF\x08", 4) + std::string(16, '\0');
    default:  // the directory (0x0000) and everything else: three IDs
      return Word(2) + Word(3) + Word(0x0011) + Word(0x001C) + Word(0x0131);
  }
}

}  // namespace

std::string Word(std::uint16_t value) {
  // High byte first: 480 is 0x01E0 and becomes 01 E0. Word(0) gives two zero bytes, not an empty
  // string.
  return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::optional<Request> ParseRequest(const std::string& packet) {
  // 17 bytes are 4 of TPKT, 3 of COTP and the 10-byte S7 header. Later fields may still be missing
  // and then read as 0.
  if (packet.size() < 17 || Byte(packet, 5) != 0xF0 || Byte(packet, 7) != 0x32) return std::nullopt;
  const std::string s7 = packet.substr(7);
  Request request;
  request.rosctr = Byte(s7, 1);
  request.sequence = WordAt(s7, 4);
  if (request.rosctr == 1) {
    request.function = Byte(s7, 10);
    request.items = Byte(s7, 11);
    if (request.function == 0xF0) request.pduLength = WordAt(s7, 16);
  } else if (request.rosctr == 7) {
    request.group = Byte(s7, 15);
    // The parameter length byte tells the two kinds apart; a follow-up request carries no ID, so
    // szlId and szlIndex stay 0.
    request.nextSlice = Byte(s7, 13) == 8;
    if (!request.nextSlice) {
      request.szlId = WordAt(s7, 22);
      request.szlIndex = WordAt(s7, 24);
    }
  } else {
    return std::nullopt;
  }
  return request;
}

std::string Tpkt(std::string_view cotp) {
  return std::string("\x03\x00", 2) + Word(static_cast<std::uint16_t>(cotp.size() + 4)) + std::string(cotp);
}

std::string DataPacket(std::string_view s7) { return Tpkt(std::string("\x02\xF0\x80", 3) + std::string(s7)); }

// The sizes must not add up to more than the PDU, or the last substr throws std::out_of_range. A
// 20-byte PDU with sizes {5, 5} gives fragments of 5, 5 and 10 bytes.
std::string InFragments(std::string_view s7, std::initializer_list<std::size_t> sizes) {
  std::string fragments;
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    fragments += Tpkt(std::string("\x02\xF0\x00", 3) + std::string(s7.substr(at, size)));
    at += size;
  }
  return fragments + Tpkt(std::string("\x02\xF0\x80", 3) + std::string(s7.substr(at)));
}

std::string ConnectionConfirm(const std::string& connectionRequest) {
  std::string confirm = connectionRequest;
  // Only the packet type changes; length, references and parameters go back as the client sent
  // them.
  if (confirm.size() > 5) confirm[5] = static_cast<char>(0xD0);
  return confirm;
}

std::string SetupReply(std::uint16_t sequence, std::uint16_t pduLength) {
  // The 8 counts the parameter bytes, six fixed and two of PDU length. The PDU is 20 bytes, so the
  // framed packet is 27.
  return DataPacket(std::string("\x32\x03\x00\x00", 4) + Word(sequence) + Word(8) + Word(0) + Word(0) +
                    std::string("\xF0\x00\x00\x01\x00\x01", 6) + Word(pduLength));
}

std::string SzlReply(const Request& request, std::string_view szlData, bool moreFollows,
                     std::optional<std::uint16_t> dataLength) {
  const std::string idAndIndex = Word(request.szlId) + Word(request.szlIndex);
  const auto length = static_cast<std::uint16_t>(idAndIndex.size() + szlData.size());
  // `dataLength` replaces only this inner length field. The S7 header and the TPKT frame still
  // state the real sizes, so a script can make the two disagree.
  return UserDataReply(request, "\xFF\x09" + Word(dataLength.value_or(length)) + idAndIndex + std::string(szlData),
                       moreFollows);
}

std::string SzlNextSlice(const Request& request, std::string_view szlData, bool moreFollows) {
  return UserDataReply(request, "\xFF\x09" + Word(static_cast<std::uint16_t>(szlData.size())) + std::string(szlData),
                       moreFollows);
}

std::string UserDataRefusal(const Request& request, std::uint8_t returnCode) {
  // The error number a CPU sends with a refused SZL read; the library reads
  // only whether it is 0, then the return code.
  return UserDataReply(request, std::string(1, static_cast<char>(returnCode)) + std::string("\x00\x00\x00", 3),
                       false, 0xD402);
}

std::string ClockReply(const Request& request, std::string_view dateAndTime) {
  // The stated length 0x0A is 10: two fixed bytes and the eight of the time, whose number is not
  // checked here.
  return UserDataReply(request, std::string("\xFF\x09\x00\x0A\x00\x19", 6) + std::string(dateAndTime));
}

std::string HonestReply(const Request& request) {
  if (request.rosctr == 1) {
    if (request.function == 0xF0) return SetupReply(request.sequence);
    // A read: every item answered with 16 bytes (128 bits).
    std::string items;
    // The length field counts bits, hence 128 for 16 bytes. Each item takes 20 bytes, so two items
    // make a data length of 40.
    for (int i = 0; i < request.items; ++i) items += std::string("\xFF\x04", 2) + Word(128) + std::string(16, '\x5A');
    return DataPacket(std::string("\x32\x03\x00\x00", 4) + Word(request.sequence) + Word(2) +
                      Word(static_cast<std::uint16_t>(items.size())) + Word(0) + "\x04" +
                      static_cast<char>(request.items) + items);
  }
  switch (request.group & 0x0F) {
    case 0x07:  // clock: 15.01.24 13:05:09
      return ClockReply(request, std::string("\x24\x01\x15\x13\x05\x09\x00\x02", 8));
    case 0x03: {  // block list: seven block types, two of each
      // Seven entries of 4 bytes (0x30, type, count) make the 28.
      std::string blocks = std::string("\xFF\x09", 2) + Word(28);
      for (char type : std::string("\x38\x41\x42\x43\x44\x45\x46")) blocks += std::string("\x30", 1) + type + Word(2);
      return UserDataReply(request, blocks);
    }
    default:
      return SzlReply(request, HonestSzlData(request.szlId));
  }
}

}  // namespace s7wire

// Results of Send are not checked: a client lost after the confirm shows up as a missing set-up
// packet. True means that the set-up request came, not that its answer arrived.
bool Handshake(PeerConnection& connection, int pauseMs, int answerDelayMs) {
  const auto request = connection.ReadPacket();
  if (!request) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs));
  connection.Send(s7wire::ConnectionConfirm(*request), pauseMs);
  const auto setup = connection.ReadPacket();
  const auto parsed = setup ? s7wire::ParseRequest(*setup) : std::nullopt;
  if (!parsed || parsed->function != 0xF0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs));
  // Echoes the request's sequence number and offers the default 480, whatever PDU length the
  // client asked for.
  connection.Send(s7wire::SetupReply(parsed->sequence), pauseMs);
  return true;
}

}  // namespace e2e
