#include "e2e/name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace e2e {

namespace {

constexpr int kHeaderBytes = 12;

// The length of the question section (one name and its type and class), or 0.
std::size_t QuestionLength(const std::uint8_t* data, std::size_t size) {
  std::size_t at = kHeaderBytes;
  while (at < size && data[at] != 0) {
    if ((data[at] & 0xC0) != 0) return 0;  // no compression in a question
    at += 1 + data[at];
  }
  at += 1 + 4;
  return at <= size ? at - kHeaderBytes : 0;
}

// The query's header and question, turned into an answer "no such name".
std::vector<std::uint8_t> NoSuchName(const std::uint8_t* query, std::size_t size) {
  const std::size_t question = QuestionLength(query, size);
  if (size < kHeaderBytes || question == 0) return {};
  std::vector<std::uint8_t> answer(query, query + kHeaderBytes + question);
  answer[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x01));  // a response; recursion desired as asked
  answer[3] = 0x83;                                                 // recursion available; NXDOMAIN
  answer[4] = 0;
  answer[5] = 1;  // one question
  for (int i = 6; i < kHeaderBytes; ++i) answer[i] = 0;
  return answer;
}

}  // namespace

TestNameServer::TestNameServer(Mode mode) : mode_(mode) {
  // A loopback address of its own per process, so that tests in parallel
  // processes do not meet.
  const unsigned pid = static_cast<unsigned>(::getpid());
  address_ = "127.53." + std::to_string((pid >> 8) % 250 + 1) + "." + std::to_string(pid % 250 + 1);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(53);
  ::inet_pton(AF_INET, address_.c_str(), &local.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  socket_ = fd;
  thread_ = std::thread([this] { Serve(); });
}

TestNameServer::~TestNameServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
}

void TestNameServer::Serve() {
  // Looks for its end every 50 ms.
  while (!stopping_) {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    std::uint8_t query[512];
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t got = ::recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (got <= 0) continue;
    ++queries_;
    if (mode_ == Mode::Silent) continue;
    const std::vector<std::uint8_t> answer = NoSuchName(query, static_cast<std::size_t>(got));
    if (!answer.empty()) {
      ::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    }
  }
}

}  // namespace e2e
