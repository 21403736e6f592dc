// TS7Client over the real Snap7 library against the simulated controller.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "common/silent_port.h"
#include "e2e/e2e_support.h"
#include "plc/s7/s7_client.h"

using quelbar::TS7Client;

TEST(ClientAgainstPlcSim, EveryRequestOfTheProbeSucceeds) {
  e2e::PlcSim plc;
  TS7Client client;
  ASSERT_EQ(client.SetRemotePort(static_cast<std::uint16_t>(plc.port())), 0);
  ASSERT_EQ(client.SetConnectionType(1), 0);
  ASSERT_EQ(client.ConnectTo("127.0.0.1", 0, 2), 0);
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.PduRequested(), 480);
  EXPECT_EQ(client.PduLength(), 480);

  double clock = 0;
  EXPECT_EQ(client.GetPlcDateTime(clock), 0);
  EXPECT_GT(clock, 45000.0);  // a date of this century

  quelbar::SzlListBuffer list;
  int count = 255;
  EXPECT_EQ(client.ReadSZLList(list, count), 0);
  EXPECT_GT(count, 0);
  quelbar::BlockCountRecord blocks{};
  EXPECT_EQ(client.ListBlocks(blocks), 0);

  quelbar::OrderCodeRecord order{};
  EXPECT_EQ(client.GetOrderCode(order), 0);
  EXPECT_EQ(std::string(order.code), "6ES7 315-2EH14-0AB0 ");
  EXPECT_EQ(order.version1, 32);
  EXPECT_EQ(order.version2, 9);
  EXPECT_EQ(order.version3, 9);

  quelbar::CpuInfoRecord cpu{};
  EXPECT_EQ(client.GetCpuInfo(cpu), 0);
  quelbar::CpInfoRecord cp{};
  EXPECT_EQ(client.GetCpInfo(cp), 0);
  EXPECT_EQ(cp.maxPduLength, 2048);
  EXPECT_EQ(cp.maxConnections, 1024);
  int status = 0;
  EXPECT_EQ(client.GetPlcStatus(status), 0);
  EXPECT_EQ(status, 8);

  std::uint8_t buffer[16] = {};
  quelbar::MultiReadItem item{0x81, 2, 0, 0, 0, 16, buffer};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(client.ReadMultiVars(&item, 1), 0);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(item.result, 0);
  EXPECT_EQ(buffer[5], 5);  // plcsim's inputs count up from 0

  const int time = client.ExecTime();
  EXPECT_GE(time, 0);
  // Milliseconds of the last call: within the time the call took here.
  EXPECT_LE(time, std::chrono::duration_cast<std::chrono::milliseconds>(took).count() + 1);
  EXPECT_EQ(client.Disconnect(), 0);
  EXPECT_FALSE(client.Connected());
}

TEST(ClientAgainstPlcSim, AnUnregisteredAreaIsRefusedInTheItem) {
  e2e::PlcSim plc({"--areas", "none"});
  TS7Client client;
  client.SetRemotePort(static_cast<std::uint16_t>(plc.port()));
  ASSERT_EQ(client.ConnectTo("127.0.0.1", 0, 2), 0);
  std::uint8_t buffer[16] = {};
  quelbar::MultiReadItem item{0x83, 2, 0, 0, 0, 16, buffer};
  EXPECT_EQ(client.ReadMultiVars(&item, 1), 0);
  EXPECT_EQ(item.result, 0x00C00000);
  EXPECT_EQ(quelbar::ErrorText(item.result), "CPU : Item not available");
}

TEST(ClientAgainstPlcSim, NothingListeningIsRefusedAtOnce) {
  TS7Client client;
  client.SetRemotePort(static_cast<std::uint16_t>(e2e::FreeLoopbackPort()));
  const int code = client.ConnectTo("127.0.0.1", 0, 2);
  EXPECT_EQ(code, 0x6F);
  EXPECT_EQ(quelbar::ErrorText(code), " TCP : Connection refused");
  EXPECT_FALSE(client.Connected());
}

// A connect to a port that drops SYNs ends with the ping timeout (0.75 s), or
// with the receive timeout when that is shorter: the run's time left. Two
// clients connect at once, one with a receive timeout of 0.2 s and one whose
// receive timeout is longer than the ping timeout: the first gives up first.
TEST(ClientConnect, WaitsNoLongerThanTheReceiveTimeout) {
  const testing_support::SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  struct Attempt {
    int code = -1;
    std::chrono::steady_clock::time_point started, ended;
  };
  const auto connect = [&silent](int receiveTimeoutMs) {
    TS7Client client;
    client.SetRemotePort(static_cast<std::uint16_t>(silent.port()));
    Attempt attempt;
    if (client.SetRecvTimeout(receiveTimeoutMs) != 0) return attempt;
    attempt.started = std::chrono::steady_clock::now();
    attempt.code = client.ConnectTo("127.0.0.1", 0, 2);
    attempt.ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connected()) << receiveTimeoutMs;
    return attempt;
  };
  auto byPing = std::async(std::launch::async, connect, 5000);
  const Attempt byReceive = connect(200);
  const Attempt pinged = byPing.get();
  for (const Attempt& attempt : {byReceive, pinged}) {
    EXPECT_EQ(quelbar::ErrorText(attempt.code), " TCP : Unreachable peer");
  }
  EXPECT_GE(byReceive.ended - byReceive.started, std::chrono::milliseconds(190));
  EXPECT_LT(byReceive.ended, pinged.ended);
}
