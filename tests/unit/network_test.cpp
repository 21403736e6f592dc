/*
 * Checks two decisions taken before a connect: whether a text counts as a host name to look up,
 * and whether the port is probed ahead of the library's own connect. No real network is used.
 * PrepareConnectAttempt gets a NetworkBackend made of stubs, and its effects are read from the
 * recorded probe calls and from the calls the fake snap7 library has logged.
 */
#include "plc/network/network.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "fake_snap7/fake_snap7.h"
#include "plc/s7/connection.h"
#include "plc/s7/s7_client.h"

using quelbar::ControllerAddress;
using quelbar::net::HostLookup;
using quelbar::net::IsHostName;
using quelbar::kConnectBoundMs;
using quelbar::net::NetworkBackend;
using quelbar::PrepareConnectAttempt;

namespace {

// A port probe that records what it was asked and answers as scripted.
struct ProbeCall {
  std::string host;
  std::uint16_t port;
  int timeoutMs;
  // Lets EXPECT_EQ compare whole vectors of calls, so an extra probe fails a case just as a wrong
  // port does.
  bool operator==(const ProbeCall& other) const {
    return host == other.host && port == other.port && timeoutMs == other.timeoutMs;
  }
};
// Shared between the test and RecordedProbe; each case clears the calls and sets the answer before
// it connects.
std::vector<ProbeCall> probeCalls;
int probeAnswer = 0;

int RecordedProbe(const std::string& host, std::uint16_t port, int timeoutMs) {
  probeCalls.push_back({host, port, timeoutMs});
  return probeAnswer;
}

// These two only fill the remaining places of the backend; their answers say "no literal" and
// "nothing found".
bool NoLiteral(const std::string& /*text*/) { return false; }
HostLookup NoLookup(const std::string& /*name*/, int /*timeoutMs*/) { return {}; }

}  // namespace

// Numeric texts are no names even when they are invalid as addresses, such as 10.0.0.300. The
// length limit is inclusive: 253 characters pass, 254 do not.
TEST(HostNames, OnlyNamesAreLookedUp) {
  const struct {
    const char* host;
    bool name;
  } cases[] = {
      {"localhost", true},          {"press7.plant.example", true}, {"plc-7_a", true},
      {"10.0.0.7", false},          {"10.0.0.300", false},          {"10.1", false},
      {"0x0a.0.0.7", false},        {"", false},                    {"10.0.0.7 ", false},
      {"plc 7", false},             {"10.0.0.7:0", false},          {"::1", false},
      {"plc7.example\t", false},    {"b\xc3\xa4" "ckerei", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHostName(c.host), c.name) << c.host;
  EXPECT_TRUE(IsHostName(std::string(253, 'a')));
  EXPECT_FALSE(IsHostName(std::string(254, 'a')));
}

TEST(PortProbe, GoesBeforeTheLibrarysConnectOnlyWhereThatOneBlocks) {
  const struct {
    bool libraryConnectBlocks;
    std::optional<std::uint16_t> port;
    int answer;
    std::vector<ProbeCall> probes;
    std::vector<std::string> calls;
  } cases[] = {
      {false, 10102, ECONNREFUSED, {}, {}},
      // No ping: the port answers instead, within the library's own bound.
      {true, 10102, ECONNREFUSED, {{"10.0.0.7", 10102, kConnectBoundMs}}, {"Cli_SetParam 3 0"}},
      {true, std::nullopt, 0, {{"10.0.0.7", 102, kConnectBoundMs}}, {"Cli_SetParam 3 0"}},
  };
  for (const auto& c : cases) {
    const NetworkBackend network{c.libraryConnectBlocks, NoLiteral, RecordedProbe, NoLookup};
    probeCalls.clear();
    probeAnswer = c.answer;
    fake::Reset();
    quelbar::TS7Client client;
    // Cleared after the client is constructed, so that the list holds only what
    // PrepareConnectAttempt itself calls.
    fake::Script().calls.clear();
    const ControllerAddress address{"10.0.0.7", c.port};
    // Where the library's connect does not block, the scripted ECONNREFUSED must not come back:
    // the probe is never asked and the result is 0.
    EXPECT_EQ(PrepareConnectAttempt(client, address, network), c.libraryConnectBlocks ? c.answer : 0)
        << c.port.value_or(0);
    EXPECT_EQ(probeCalls, c.probes) << c.port.value_or(0);
    EXPECT_EQ(fake::Script().calls, c.calls) << c.port.value_or(0);
  }
}
