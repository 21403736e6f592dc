/*
 * Sends single requests to a scripted fake controller and checks what reaches the library, the
 * output and the trace. Successful requests leave an "OK" line in the trace, and some print their
 * data as well in check mode. Failures are printed in either mode, in different forms. Before a
 * request goes out, the time left of the run's deadline is compared with the library's timeout,
 * which is lowered or, with no time left, replaced by an exception. The fixture connects first;
 * scripted answers must be in place before the query that uses them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "run/controller_requests.h"
#include "unit/test_support.h"

using testing_support::CrLf;
using testing_support::ProbeTest;

// Each test gets a new fixture and so starts with a run that has just been connected.
class RequestsTest : public ProbeTest {
 protected:
  RequestsTest() { StartConnectedRun(); }
  // The mode follows from "/Check" in the parameter text, so this has to be called before the
  // query whose output is to change.
  void CheckMode() { run.parameterString = "plant.prf /Check"; }
};

TEST_F(RequestsTest, AreaReadSendsOneSixteenByteItem) {
  quelbar::QueryArea(run, "DigitalInput");
  quelbar::QueryArea(run, "DigitalOutput");
  quelbar::QueryArea(run, "Merker(s)");
  const auto& items = fake::Script().readItems;
  ASSERT_EQ(items.size(), 3u);
  // In the order of the three calls above. Only the area code differs between them; start, length
  // and the cleared result are the same.
  const int areas[] = {0x81, 0x82, 0x83};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].area, areas[i]);
    EXPECT_EQ(items[i].wordLength, 2);
    EXPECT_EQ(items[i].result, 0);
    EXPECT_EQ(items[i].dbNumber, 0);
    EXPECT_EQ(items[i].start, 0);
    EXPECT_EQ(items[i].amount, 16);
    EXPECT_NE(items[i].buffer, nullptr);
  }
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"SPS Multiread DigitalInput: OK", "SPS Multiread DigitalOutput: OK",
                                                    "SPS Multiread Merker(s): OK"}));
}

TEST_F(RequestsTest, AreaReadJudgesTheItemsOwnResult) {
  // The call as a whole succeeds here while its item carries an error, so looking at the call's
  // code alone would report the read as OK.
  fake::Script().itemResults = {0x00C00000};
  fake::Script().errorTexts[0x00C00000] = "CPU : Item not available";
  quelbar::QueryArea(run, "DigitalInput");
  EXPECT_EQ(host.out, CrLf({"# Error: Multiread DigitalInput: SPS CPU : Item not available"}));

  host.out.clear();
  fake::Script().results["Cli_ReadMultiVars"] = {0x6F};  // the call's own code comes first
  fake::Script().itemResults = {0x00C00000};
  quelbar::QueryArea(run, "Merker(s)");
  EXPECT_EQ(host.out, CrLf({"# Error: Multiread Merker(s): SPS text of 111"}));
}

TEST_F(RequestsTest, QueriesWithoutCheckModePrintNothing) {
  quelbar::QuerySzlList(run);
  quelbar::QueryBlockList(run);
  quelbar::QueryCatalog(run);
  quelbar::QueryCpuInfo(run);
  quelbar::QueryCpInfo(run);
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(fake::CallsTo("Cli_ReadSZLList"), std::vector<std::string>{"Cli_ReadSZLList 255"});
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"SPS SZL-Listing: OK", "SPS List Blocks in AG: OK",
                                                    "SPS Catalog: OK", "SPS CPU Info: OK", "SPS CP Info: OK"}));
}

TEST_F(RequestsTest, CheckModeLines) {
  CheckMode();
  quelbar::QueryCatalog(run);
  quelbar::QueryCpuStatus(run);
  quelbar::QueryCpInfo(run);
  quelbar::QuerySzlList(run);
  quelbar::QueryCpuInfo(run);
  // Three lines come from the catalog, one from the CPU state and four from the CP info. The SZL
  // listing and the CPU info print nothing even in check mode.
  EXPECT_EQ(host.out, CrLf({"* SPS Catalog.........:  Reading is OK", "* SPS Order Code...:  6ES7 315-2EH14-0AB0",
                            "* SPS Version.........:  3.2.6", "* SPS-State............:  Running",
                            "* Max PDU Length.:  240 Bytes", "* Max Connections.:  16 Users",
                            "* Max MPI Rate......:  187 K-Bps", "* Max Bus Rate......:  12000 K-Bps"}));
}

TEST_F(RequestsTest, OrderCodeVersionAndRatesAtTheirLimits) {
  CheckMode();
  quelbar::OrderCodeRecord& order = fake::Script().orderCode;
  std::memcpy(order.code, "123456789012345678901", 21);  // no zero byte: the record holds 20
  order.version1 = 0;
  order.version2 = 10;
  order.version3 = 255;
  // The rates are divided by 1000 and cut towards zero: 999 gives 0 and -1500 gives -1. The PDU
  // length and the connection count are printed as they are, even when negative.
  fake::Script().cpInfo = {-1, 0, 999, -1500};
  quelbar::QueryCatalog(run);
  quelbar::QueryCpInfo(run);
  EXPECT_EQ(host.out, CrLf({"* SPS Catalog.........:  Reading is OK", "* SPS Order Code...:  12345678901234567890",
                            "* SPS Version.........:  0.10.255", "* Max PDU Length.:  -1 Bytes",
                            "* Max Connections.:  0 Users", "* Max MPI Rate......:  0 K-Bps",
                            "* Max Bus Rate......:  -1 K-Bps"}));
}

TEST_F(RequestsTest, CpuStates) {
  CheckMode();
  // 8 is shown as running and 4 as stopped; other codes, such as 0 and 5, count as unknown and not
  // as a failure.
  for (int status : {8, 4, 0, 5}) {
    fake::Script().plcStatus = status;
    quelbar::QueryCpuStatus(run);
  }
  // When the request itself fails, the line names the function, and no state is shown.
  fake::Script().results["Cli_GetPlcStatus"] = {0x6F};
  quelbar::QueryCpuStatus(run);
  EXPECT_EQ(host.out, CrLf({"* SPS-State............:  Running", "* SPS-State............:  Stopped",
                            "* SPS-State............:  Unknown", "* SPS-State............:  Unknown",
                            "* SPS Function.......:  CPU Status failed..."}));
}

TEST_F(RequestsTest, FailedQueriesWriteOnlyTheOutcomeLine) {
  CheckMode();
  fake::Script().results["Cli_ReadSZL"] = {0x6F};  // the module identification
  // A negative code is a failure just like a positive one; a test for values above zero would miss
  // it.
  fake::Script().results["Cli_GetCpInfo"] = {-2};
  fake::Script().results["Cli_ListBlocks"] = {0x6F};
  quelbar::QueryCatalog(run);
  quelbar::QueryCpInfo(run);
  quelbar::QueryBlockList(run);
  // Each failure gives one line and none of the data lines, so stale or empty records are never
  // printed.
  EXPECT_EQ(host.out, CrLf({"* SPS Function.......:  Catalog failed...", "* SPS Function.......:  CP Info failed...",
                            "* SPS Function.......:  List Blocks in AG failed..."}));
}

TEST_F(RequestsTest, EachRequestWaitsNoLongerThanTheRunsTimeLeft) {
  // 30000 - 28800 leaves 1200 ms, which is the first timeout set. Another 1000 ms later 200
  // remain, so the timeout is lowered again.
  host.monotonicMs += 28800;  // 1.2 s of the 30 s left
  quelbar::QuerySzlList(run);
  host.monotonicMs += 1000;
  quelbar::QueryBlockList(run);
  quelbar::QueryCatalog(run);  // the same time left: the timeout stays
  // There are three requests but two settings, because the clock did not move between the last
  // two.
  EXPECT_EQ(fake::CallsTo("Cli_SetParam"), (std::vector<std::string>{"Cli_SetParam 5 1200", "Cli_SetParam 5 200"}));
  EXPECT_EQ(fake::CallsTo("Cli_ListBlocks").size(), 1u);

  host.monotonicMs += 200;  // spent: no further request
  // The exception comes before the library is called, as the empty list of calls below confirms.
  EXPECT_THROW(quelbar::QueryCpInfo(run), quelbar::DeadlineReached);
  EXPECT_TRUE(fake::CallsTo("Cli_GetCpInfo").empty());
  EXPECT_EQ(host.out, CrLf({"# Error: run deadline of 30 s reached"}));
}

TEST_F(RequestsTest, WithTimeToSpareTheLibrarysTimeoutStands) {
  // Nearly the whole deadline is left, more than the library's own timeout, so nothing is set.
  quelbar::QuerySzlList(run);
  quelbar::QueryArea(run, "DigitalInput");
  EXPECT_TRUE(fake::CallsTo("Cli_SetParam").empty());
}
