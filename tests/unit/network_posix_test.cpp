#include "plc/network/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/silent_port.h"
#include "fake_snap7/fake_snap7.h"
#include "plc/s7/connection.h"
#include "plc/s7/s7_client.h"

using quelbar::ControllerAddress;
using quelbar::net::HostNetwork;
using quelbar::kConnectBoundMs;
using quelbar::net::NetworkBackend;
using quelbar::PrepareConnectAttempt;

namespace {

// A loopback port held by a socket of ours: listening (the kernel completes
// connections to it) or only bound (connections to it are refused).
class HeldPort {
 public:
  explicit HeldPort(bool listening) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && (!listening || ::listen(fd_, 8) == 0) &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~HeldPort() { ::close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port_ = 0;
};

double SecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(PosixNetwork, ReadsIpv4AddressesAsTheLibraryDoes) {
  const struct {
    const char* text;
    bool literal;
  } cases[] = {
      {"10.0.0.7", true},         {"10.1", true},           {"167772167", true},   {"0x0a.0.0.7", true},
      {"012.0.0.7", true},        {"10.0.0.7 ", true},      {"10.0.0.300", false}, {"1.2.3.4.5", false},
      {" 10.0.0.7", false},       {"10.0.0.7:102", false},  {"plc.example", false}, {"", false},
      {"255.255.255.255", false},  // inet_addr's "no address": the library cannot use it either
  };
  for (const auto& c : cases) EXPECT_EQ(HostNetwork().isIpv4Literal(c.text), c.literal) << c.text;
}

TEST(PosixNetwork, ProbePortAnswersWithTheCodeTheLibraryGivesTheSameFailure) {
  const HeldPort listening(true);
  const HeldPort refusing(false);
  const testing_support::SilentPort silent;
  ASSERT_NE(listening.port(), 0);
  ASSERT_NE(refusing.port(), 0);
  ASSERT_NE(silent.port(), 0);
  const struct {
    const char* name;
    std::string host;
    int port;
    int code;
    double minSeconds;
  } cases[] = {
      {"accepting", "127.0.0.1", listening.port(), 0, 0},
      {"refusing", "127.0.0.1", refusing.port(), ECONNREFUSED, 0},
      {"dropping SYNs", "127.0.0.1", silent.port(), EHOSTUNREACH, kConnectBoundMs / 1000.0 * 0.95},
      // Addresses the library cannot read are left to its own attempt.
      {"host name", "plc.example", refusing.port(), 0, 0},
      {"empty address", "", refusing.port(), 0, 0},
      {"address with a port", "127.0.0.1:102", refusing.port(), 0, 0},
  };
  for (const auto& c : cases) {
    int code = -1;
    const double seconds = SecondsOf(
        [&] { code = HostNetwork().probePort(c.host, static_cast<std::uint16_t>(c.port), kConnectBoundMs); });
    EXPECT_EQ(code, c.code) << c.name;
    // An answer, or the bound, ends the wait: the code says which (without the
    // bound, a dropped SYN waits for the system's retries, not EHOSTUNREACH).
    EXPECT_GE(seconds, c.minSeconds) << c.name;
  }
}

// The library's connect is bounded here, but this probe would serve one that blocks as well.
TEST(PosixNetwork, ProbesTheRealPortBeforeAConnectThatBlocks) {
  const HeldPort listening(true);
  const HeldPort refusing(false);
  const struct {
    bool libraryConnectBlocks;
    std::uint16_t port;
    int code;
    std::vector<std::string> calls;
  } cases[] = {
      {false, refusing.port(), 0, {}},
      {true, refusing.port(), ECONNREFUSED, {"Cli_SetParam 3 0"}},  // no ping: the port answers instead
      {true, listening.port(), 0, {"Cli_SetParam 3 0"}},
  };
  for (const auto& c : cases) {
    NetworkBackend network = HostNetwork();
    network.libraryConnectBlocks = c.libraryConnectBlocks;
    fake::Reset();
    quelbar::TS7Client client;
    fake::Script().calls.clear();
    const ControllerAddress address{"127.0.0.1", c.port};
    EXPECT_EQ(PrepareConnectAttempt(client, address, network), c.code) << c.port;
    EXPECT_EQ(fake::Script().calls, c.calls) << c.port;
  }
}
