/*
 * Connects to a scripted fake controller through ConnectPlc and checks the library calls, trace,
 * pauses and error output. The family "LOGO!" connects by a TSAP pair in a single attempt. The
 * other families tried here connect by type, rack and slot, with one retry if the client reports
 * itself unconnected. A test scripts the answers first, calls ConnectPlc, and then reads what was
 * recorded. SplitAddress, which separates the host from the port, is tested alone and as part of a
 * connection.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "plc/s7/connection.h"
#include "run/controller_requests.h"
#include "unit/test_support.h"

using quelbar::ConnectPlc;
using quelbar::SplitAddress;
using testing_support::CrLf;
using testing_support::ProbeTest;

using ConnectionTest = ProbeTest;

TEST_F(ConnectionTest, S7WayConnectsOnceWhenConnected) {
  StartConnectedRun();
  run.profile.ConnectionType = 2;
  ASSERT_TRUE(ConnectPlc(run));
  const auto& calls = fake::Script().calls;
  // Both searches run over the same list of calls, so comparing the two positions compares the
  // order in time.
  const auto type = std::find(calls.begin(), calls.end(), "Cli_SetConnectionType 2");
  const auto connect = std::find(calls.begin(), calls.end(), "Cli_ConnectTo 10.0.0.7 0 2");
  ASSERT_NE(type, calls.end());
  EXPECT_LT(type, connect);  // the type is set before the attempt
  // Besides ruling out a retry, this makes sure that the attempt was found at all: a missing call
  // would sit at the end of the list and pass the order check above.
  EXPECT_EQ(fake::CallsTo("Cli_ConnectTo").size(), 1u);
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"SPS Connection-Type: OP", "SPS Unit Connection: OK",
                                                    "SPS Connected: 10.0.0.7 Rack=0, Slot=2", "PDU Requested = 480",
                                                    "PDU Negotiated = 240"}));
}

TEST_F(ConnectionTest, ConnectionTypeNames) {
  // Type 2, OP, is covered by the test above. Type 0 is passed to the library like the others and
  // merely shows as "none" in the trace.
  const struct {
    std::uint16_t type;
    const char* line;
  } cases[] = {{1, "SPS Connection-Type: PG"},
               {3, "SPS Connection-Type: S7 Basic"},
               {0, "SPS Connection-Type: none"}};
  for (const auto& c : cases) {
    // The reset comes before the new start, so the recorded calls belong to this row only and
    // exactly one type call is expected.
    fake::Reset();
    StartConnectedRun();
    run.profile.ConnectionType = c.type;
    ConnectPlc(run);
    EXPECT_EQ(TraceLines().front(), c.line);
    EXPECT_EQ(fake::CallsTo("Cli_SetConnectionType"),
              std::vector<std::string>{"Cli_SetConnectionType " + std::to_string(c.type)});
  }
}

TEST_F(ConnectionTest, RetriesOnceAfterTwoSecondsWhenUnconnected) {
  StartConnectedRun();
  // The single 0 answers the first question for the connection state with "not connected", which
  // triggers the retry.
  fake::Script().connectedFlags = {0};
  // The codes are used up in order: the first attempt gets 0x6F, the second gets 0 and succeeds.
  fake::Script().results["Cli_ConnectTo"] = {0x6F, 0};
  ASSERT_TRUE(ConnectPlc(run));
  EXPECT_EQ(host.pauses, std::vector<int>{2000});
  EXPECT_EQ(fake::CallsTo("Cli_ConnectTo").size(), 2u);
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"SPS Connection-Type: PG", "SPS Connection failed - Retry",
                                                    "SPS Unit Connection: OK",
                                                    "SPS Connected: 10.0.0.7 Rack=0, Slot=2", "PDU Requested = 480",
                                                    "PDU Negotiated = 240"}));
  EXPECT_TRUE(run.Output().Failures().empty());  // only the second attempt is judged
}

TEST_F(ConnectionTest, BothAttemptsRefusedReportsTheSecondCode) {
  StartConnectedRun();
  // The second 0 would serve a second look at the state, which must not happen; the count at the
  // end checks that.
  fake::Script().connectedFlags = {0, 0};
  fake::Script().results["Cli_ConnectTo"] = {0x6F, 0x2EE1};
  // Only the second code has a text of its own, so finding it in the output proves which attempt
  // was reported. The first code, 0x6F, would have given "text of 111".
  fake::Script().errorTexts[0x2EE1] = " TCP : Invalid address";
  EXPECT_FALSE(ConnectPlc(run));
  EXPECT_EQ(host.out, CrLf({"# Error: Unit Connection: SPS TCP : Invalid address"}));
  EXPECT_EQ(fake::CallsTo("Cli_GetConnected").size(), 1u);  // no second look
}

// The code is the one that led to a retry above, but no unconnected state is scripted, so the
// failure is returned at once without a pause.
TEST_F(ConnectionTest, RetryDependsOnTheConnectionStateAlone) {
  StartConnectedRun();
  fake::Script().results["Cli_ConnectTo"] = {0x6F};  // an error, but the client counts as connected
  EXPECT_FALSE(ConnectPlc(run));
  EXPECT_EQ(fake::CallsTo("Cli_ConnectTo").size(), 1u);
  EXPECT_TRUE(host.pauses.empty());
}

TEST_F(ConnectionTest, LogoWayUsesTheTsapPairWithoutRetry) {
  StartConnectedRun("LOGO!");
  ASSERT_TRUE(ConnectPlc(run));
  // Each TSAP is two hexadecimal bytes, the high one first: 02.00 is 0x0200 = 512, and 20.00 is
  // 0x2000 = 8192.
  EXPECT_EQ(fake::CallsTo("Cli_SetConnectionParams"),
            std::vector<std::string>{"Cli_SetConnectionParams 10.0.0.7 512 8192"});
  EXPECT_TRUE(fake::CallsTo("Cli_SetConnectionType").empty());
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"SPS Unit Connection: OK",
                                                    "SPS Connected: 10.0.0.7, LTsap=02.00, RTsap=20.00",
                                                    "PDU Requested = 480", "PDU Negotiated = 240"}));

  fake::Reset();
  host.out.clear();
  run.profile.LocalTsap = "0200";  // no separator: "020" is too short
  fake::Script().results["Cli_Connect"] = {0x6F};
  EXPECT_FALSE(ConnectPlc(run));
  // A TSAP that cannot be read becomes 0. The attempt is still made, and the remote TSAP keeps its
  // 8192.
  EXPECT_EQ(fake::CallsTo("Cli_SetConnectionParams"),
            std::vector<std::string>{"Cli_SetConnectionParams 10.0.0.7 0 8192"});
  EXPECT_EQ(fake::CallsTo("Cli_Connect").size(), 1u);
  EXPECT_TRUE(host.pauses.empty());
}

TEST_F(ConnectionTest, OnlyExactlyLogoTakesTheTsapWay) {
  // Lower case, a missing "!" and a trailing blank each lead to the rack and slot way. Looser
  // spellings therefore have to become "LOGO!" before ConnectPlc, as happens with the -T option.
  for (const char* family : {"logo!", "LOGO", "LOGO! "}) {
    fake::Reset();
    StartConnectedRun(family);
    ConnectPlc(run);
    EXPECT_EQ(fake::CallsTo("Cli_ConnectTo").size(), 1u) << family;
  }
}

TEST_F(ConnectionTest, APortBehindTheAddressIsSetBeforeTheFirstAttempt) {
  StartConnectedRun();
  run.profile.IpAddress = "127.0.0.1:10102";
  ASSERT_TRUE(ConnectPlc(run));
  // The port is a client parameter of its own and has to be set ahead of the attempt; the connect
  // call then receives the host without it.
  EXPECT_EQ(fake::Script().calls[1], "Cli_SetParam 2 10102");
  EXPECT_EQ(fake::CallsTo("Cli_ConnectTo"), std::vector<std::string>{"Cli_ConnectTo 127.0.0.1 0 2"});
  EXPECT_EQ(TraceLines()[2], "SPS Connected: 127.0.0.1:10102 Rack=0, Slot=2");  // as the profile gives it
}

TEST(SplitAddress, TakesOnlyADecimalPortFrom1To65535) {
  const struct {
    const char* text;
    const char* host;
    int port;  // 0: none
  } cases[] = {
      {"127.0.0.1:10102", "127.0.0.1", 10102}, {"10.0.0.7:1", "10.0.0.7", 1},   {"10.0.0.7:65535", "10.0.0.7", 65535},
      {"10.0.0.7", "10.0.0.7", 0},             {"10.0.0.7:0", "10.0.0.7:0", 0}, {"10.0.0.7:65536", "10.0.0.7:65536", 0},
      {"10.0.0.7:", "10.0.0.7:", 0},           {"10.0.0.7:1x", "10.0.0.7:1x", 0}, {"", "", 0},
      {"10.0.0.7:+5", "10.0.0.7:+5", 0},       {"10.0.0.7:000102", "10.0.0.7:000102", 0},
  };
  for (const auto& c : cases) {
    const quelbar::ControllerAddress address = SplitAddress(c.text);
    EXPECT_EQ(address.host, c.host) << c.text;
    // Zero can stand for "no port" because 0 itself is never accepted as one.
    EXPECT_EQ(address.port.value_or(0), c.port) << c.text;
  }
}

TEST_F(ConnectionTest, AHostNameIsLookedUpOnceAndEveryAttemptUsesItsAddress) {
  StartConnectedRun();
  run.profile.IpAddress = "localhost:10102";
  // The first attempt is made to fail so that two attempts can be compared: both must use the
  // looked-up address, and the port is set just once.
  fake::Script().connectedFlags = {0};
  fake::Script().results["Cli_ConnectTo"] = {0x6F, 0};
  ASSERT_TRUE(ConnectPlc(run));
  EXPECT_EQ(fake::CallsTo("Cli_ConnectTo"),
            (std::vector<std::string>{"Cli_ConnectTo 127.0.0.1 0 2", "Cli_ConnectTo 127.0.0.1 0 2"}));
  EXPECT_EQ(fake::CallsTo("Cli_SetParam 2"), std::vector<std::string>{"Cli_SetParam 2 10102"});
  const std::vector<std::string> trace = TraceLines();
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0], "SPS Host-Name: localhost = 127.0.0.1");
  EXPECT_EQ(trace[1], "SPS Connection-Type: PG");
  EXPECT_EQ(trace[2], "SPS Connection failed - Retry");
  EXPECT_EQ(trace[4], "SPS Connected: localhost:10102 Rack=0, Slot=2");  // as the profile gives it
}

TEST_F(ConnectionTest, ALogoByNameGetsItsAddressWithTheTsapPair) {
  StartConnectedRun("LOGO!");
  run.profile.IpAddress = "localhost";
  ASSERT_TRUE(ConnectPlc(run));
  // The looked-up address takes the place of the name, and the TSAP pair is the same as for a
  // numeric address.
  EXPECT_EQ(fake::CallsTo("Cli_SetConnectionParams"),
            std::vector<std::string>{"Cli_SetConnectionParams 127.0.0.1 512 8192"});
  EXPECT_EQ(TraceLines().front(), "SPS Host-Name: localhost = 127.0.0.1");
}

TEST_F(ConnectionTest, NoLookupOnceTheRunsTimeIsSpent) {
  StartConnectedRun();
  run.profile.IpAddress = "localhost";
  // Moves the fake clock on by the whole deadline, 30 s or 30000 ms, so no time is left when
  // ConnectPlc starts.
  host.monotonicMs += 1000 * run.profile.DeadlineSeconds;
  EXPECT_THROW(ConnectPlc(run), quelbar::DeadlineReached);
  EXPECT_TRUE(fake::CallsTo("Cli_ConnectTo").empty());
  // The trace has no host name line, so the deadline was checked before the lookup and not just
  // before the attempt.
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"SPx run deadline of 30 s reached"});
}
