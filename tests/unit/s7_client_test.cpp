/*
 * Tests the thin wrapper around the snap7 client against a fake library. A test first puts result
 * codes and values into fake::Script(), then calls TS7Client or ErrorText, and at the end compares
 * what came back and what fake::CallsTo recorded. Script and record are shared by the whole
 * program, so they are reset for each test.
 */
#include <gtest/gtest.h>

#include "fake_snap7/fake_snap7.h"
#include "plc/s7/s7_client.h"

using quelbar::ErrorText;
using quelbar::TS7Client;

class ClientTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this runs before the test body and before
  // any client in it exists.
  ClientTest() { fake::Reset(); }
};

TEST_F(ClientTest, CreatesAndDestroysOneLibraryClient) {
  {
    // The inner block ends the client's life before the count is read again.
    TS7Client client;
    EXPECT_EQ(fake::Script().liveClients, 1);
  }
  EXPECT_EQ(fake::Script().liveClients, 0);
}

TEST_F(ClientTest, PassesValuesAndResultCodesUnchanged) {
  TS7Client client;
  fake::Script().results["Cli_ConnectTo"] = {0x6F};
  EXPECT_EQ(client.ConnectTo("", -1, 33), 0x6F);
  EXPECT_EQ(client.SetConnectionParams("", 512, 8192), 0);
  EXPECT_EQ(client.SetRemotePort(10102), 0);
  EXPECT_EQ(client.SetPingTimeout(0), 0);
  // The two blanks are the empty address between them. The -1 shows that the wrapper leaves odd
  // values to the library.
  EXPECT_EQ(fake::CallsTo("Cli_ConnectTo"), std::vector<std::string>{"Cli_ConnectTo  -1 33"});
  EXPECT_EQ(fake::CallsTo("Cli_SetConnectionParams"), std::vector<std::string>{"Cli_SetConnectionParams  512 8192"});
  // Port and ping timeout go through the same library call, told apart by the parameter numbers 2
  // and 3.
  EXPECT_EQ(fake::CallsTo("Cli_SetParam"), (std::vector<std::string>{"Cli_SetParam 2 10102", "Cli_SetParam 3 0"}));
}

TEST_F(ClientTest, ConnectedNeedsASuccessfulCallAndAFlag) {
  TS7Client client;
  // The scripted flags and results are used up in order, one for each call.
  fake::Script().connectedFlags = {1, 0, 1};
  fake::Script().results["Cli_GetConnected"] = {0, 0, 5};
  EXPECT_TRUE(client.Connected());
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.Connected());  // the call failed: the flag is not looked at
}

TEST_F(ClientTest, ExecTimeIsMinusOneWhenTheLibraryCannotTell) {
  TS7Client client;
  fake::Script().execTimes = {17, 17};
  // The second call fails although a time of 17 is scripted for it, so -1 must come from the
  // result code.
  fake::Script().results["Cli_GetExecTime"] = {0, 1};
  EXPECT_EQ(client.ExecTime(), 17);
  EXPECT_EQ(client.ExecTime(), -1);
}

TEST_F(ClientTest, PduLengthsComeFromTwoSeparateCalls) {
  TS7Client client;
  EXPECT_EQ(client.PduRequested(), 480);
  EXPECT_EQ(client.PduLength(), 240);
  EXPECT_EQ(fake::CallsTo("Cli_GetPduLength").size(), 2u);
}

TEST_F(ClientTest, ClockReadStoresTheValueOnlyOnSuccess) {
  TS7Client client;
  double clock = 42.5;
  fake::Script().results["Cli_GetPlcDateTime"] = {0x02000000, 0};
  EXPECT_EQ(client.GetPlcDateTime(clock), 0x02000000);
  EXPECT_EQ(clock, 42.5);
  EXPECT_EQ(client.GetPlcDateTime(clock), 0);
  // The clock is a count of days: 13:05:09 is 47109 seconds, and 47109 / 86400 = 0.545243. The
  // tolerance of 1e-6 days is less than a tenth of a second.
  EXPECT_NEAR(clock, 45306.545243, 1e-6);  // 15.01.2024 13:05:09
}

TEST_F(ClientTest, ErrorTextNeedsNoClientAndCopesWithAFullBuffer) {
  fake::Script().errorTexts[0x6F] = " TCP : Connection refused";
  EXPECT_EQ(ErrorText(0x6F), " TCP : Connection refused");
  EXPECT_TRUE(fake::CallsTo("Cli_Create").empty());

  fake::Script().errorTextFillsBuffer = true;
  // A text as long as the buffer must come back whole, without a lost character or anything read
  // beyond it.
  EXPECT_EQ(ErrorText(1), std::string(1024, 'x'));

  fake::Script().errorTextFillsBuffer = false;
  fake::Script().results["Cli_ErrorText"] = {-1};
  EXPECT_EQ(ErrorText(1), "LIB : Error getting text");
}
