#include <gtest/gtest.h>

#include "run/run_kinds.h"
#include "unit/test_support.h"

using testing_support::CrLf;
using testing_support::ProbeTest;

class CheckRunTest : public ProbeTest {
 protected:
  // Passes on what CheckRun returned, which is true in every test here except the one whose clock
  // read raises.
  bool RunWith(const std::string& family, const std::string& params = "plant.prf /Check") {
    StartConnectedRun(family);
    run.parameterString = params;
    const bool endingDue = quelbar::CheckRun(run);
    run.Output().Finish();
    return endingDue;
  }
};

TEST_F(CheckRunTest, LogoAreasEachGetTheirOwnVerdict) {
  // One result each for inputs, outputs and merkers, in that order. The first and third are
  // refused, and each of them gets a line for the function and one for the area, while the outputs
  // between them still read OK.
  fake::Script().itemResults = {0x00C00000, 0, 0x00C00000};
  ASSERT_TRUE(RunWith("LOGO!"));
  EXPECT_EQ(host.out, CrLf({"* SPS Function.......:  Multiread DigitalInput failed...",
                            "* SPS Digital-Input....:  Reading failed", "* SPS Digital-Output.:  Reading is OK",
                            "* SPS Function.......:  Multiread Merker(s) failed...",
                            "* SPS Merker(s)........:  Reading failed"}));
  EXPECT_TRUE(fake::CallsTo("Cli_GetPlcDateTime").empty());
  EXPECT_EQ(fake::CallsTo("Cli_Disconnect").size(), 1u);
}

TEST_F(CheckRunTest, S7GetsClockCatalogStateAndLimitsButNoAreas) {
  ASSERT_TRUE(RunWith("S7-300", "plant.prf /Check Catalog AgBlocks"));
  EXPECT_EQ(host.out, CrLf({"* SPS Catalog.........:  Reading is OK", "* SPS Order Code...:  6ES7 315-2EH14-0AB0",
                            "* SPS Version.........:  3.2.6", "* SPS-State............:  Running",
                            "* Max PDU Length.:  240 Bytes", "* Max Connections.:  16 Users",
                            "* Max MPI Rate......:  187 K-Bps", "* Max Bus Rate......:  12000 K-Bps"}));
  EXPECT_TRUE(fake::CallsTo("Cli_ReadMultiVars").empty());
  EXPECT_TRUE(fake::CallsTo("Cli_ListBlocks").empty());  // keywords have no effect here
  const auto trace = TraceLines();
  // The clock is read before the catalog. The lines are addressed by position, so a trace line
  // added earlier in the run shifts both indexes.
  EXPECT_EQ(trace[5], "PDU Date/Time: 15.01.24 13:05");
  EXPECT_EQ(trace[6], "SPS Catalog: OK");
}

TEST_F(CheckRunTest, AFailedQueryDoesNotStopTheOthers) {
  fake::Script().results["Cli_ReadSZL"] = {0x6F};  // the module identification
  ASSERT_TRUE(RunWith("S7-1200"));
  // The failure comes first in the output. The two searches below show that the state and the
  // limits were still queried after it.
  EXPECT_EQ(host.out.substr(0, host.out.find("\r\n")), "* SPS Function.......:  Catalog failed...");
  EXPECT_NE(host.out.find("* SPS-State............:  Running"), std::string::npos);
  EXPECT_NE(host.out.find("* Max Bus Rate......:  12000 K-Bps"), std::string::npos);
}

// The function's line as ever; the reason the sensor run knows closes the diagnosis.
TEST_F(CheckRunTest, ARefusedConnectionWritesItsLineAndItsReason) {
  fake::Script().connectedFlags = {0, 0};
  // 0x6F is 111 in decimal, the number that the reason line quotes.
  fake::Script().results["Cli_ConnectTo"] = {0x6F, 0x6F};
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_EQ(host.out,
            CrLf({"* SPS Function.......:  Unit Connection failed...", "* Unit Connection: SPS text of 111"}));
  // No connection came about, so there is none to close.
  EXPECT_TRUE(fake::CallsTo("Cli_Disconnect").empty());
}

TEST_F(CheckRunTest, AClockReadThatRaisesEndsTheRunSilently) {
  fake::Script().raising.insert("Cli_GetPlcDateTime");
  EXPECT_FALSE(RunWith("S7-300"));
  EXPECT_EQ(host.out, "");
  // Even this early end has to release everything: the client is destroyed after one disconnect,
  // and the trace is closed once its last line is written.
  EXPECT_EQ(run.client, nullptr);
  EXPECT_EQ(fake::Script().liveClients, 0);
  EXPECT_EQ(fake::CallsTo("Cli_Disconnect").size(), 1u);
  EXPECT_FALSE(run.trace.IsOpen());
  EXPECT_EQ(TraceLines().back(), "SPS Ending Connection...");
}

// SZL 0x0011 as a real CPU answers it: module, basic hardware, basic firmware
// and boot loader. The version shown is the firmware's, not the last record's.
TEST_F(CheckRunTest, TheVersionIsTheBasicFirmwaresWhereTheCpuNamesIt) {
  // Builds one record of 28 bytes: the index with its high byte first, spaces up to byte 22, then
  // two fixed bytes, the letter and the three parts of the version.
  const auto record = [](std::uint16_t index, char letter, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    bytes.resize(22, ' ');
    bytes.insert(bytes.end(), {0x00, 0xC0, static_cast<std::uint8_t>(letter), a, b, c});
    return bytes;
  };
  // The record length and count have to match the data appended below: four records of 28 bytes,
  // 112 in all.
  fake::SzlScript answer{28, 4, {}};
  // The boot loader stands last on purpose. A reader that simply took the final three bytes would
  // show 32.9.9 instead of 3.2.7.
  for (const auto& r : {record(0x0001, ' ', 0, 0, 1), record(0x0006, ' ', 0, 0, 1), record(0x0007, 'V', 3, 2, 7),
                        record(0x0081, 'A', 32, 9, 9)}) {
    answer.data.insert(answer.data.end(), r.begin(), r.end());
  }
  fake::Script().szlAnswers[{0x0011, 0}] = answer;
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_NE(host.out.find("* SPS Version.........:  3.2.7\r\n"), std::string::npos) << host.out;
  // One read gives the order code and the version.
  EXPECT_EQ(fake::CallsTo("Cli_ReadSZL "), std::vector<std::string>{"Cli_ReadSZL 0x0011 0"});
  EXPECT_TRUE(fake::CallsTo("Cli_GetOrderCode").empty());

  // Without that record, the version stands as the library reads it: the last three bytes.
  fake::Reset();
  // The output belongs to the host and not to the fake, so it is cleared separately. Otherwise,
  // the search below would also run over the first run's lines.
  host.out.clear();
  // Two records are announced, and the second is appended below. The data then ends in 32, 9, 9,
  // which is the version expected.
  fake::Script().szlAnswers[{0x0011, 0}] = fake::SzlScript{28, 2, record(0x0001, ' ', 0, 0, 1)};
  const auto bootLoader = record(0x0081, 'A', 32, 9, 9);
  fake::Script().szlAnswers[{0x0011, 0}].data.insert(fake::Script().szlAnswers[{0x0011, 0}].data.end(),
                                                     bootLoader.begin(), bootLoader.end());
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_NE(host.out.find("* SPS Version.........:  32.9.9\r\n"), std::string::npos) << host.out;
}

// Set-up mistakes close the diagnosis, after every line of the controller's.
TEST_F(CheckRunTest, SetUpMistakesFollowTodaysLines) {
  run.profile.Hints = {"SPS-Slot...: slot 99 is outside 0 to 31"};
  ASSERT_TRUE(RunWith("S7-300"));
  // Compares everything from the bus rate to the end, so the hint has to be the very last line.
  EXPECT_EQ(host.out.substr(host.out.find("* Max Bus Rate")),
            CrLf({"* Max Bus Rate......:  12000 K-Bps", "* SPS-Slot...: slot 99 is outside 0 to 31"}));
}
