/*
 * Runs quelbar::SensorRun against a scripted controller library and compares what it asked for,
 * what it recorded and what it wrote. A test first fills fake::Script() with times, results, error
 * texts or a hook, and then starts the run, mostly through the fixture's RunWith, which selects
 * the ConText form. The outcome is read from four places: the channels of the run's record, the
 * library calls, the text in host.out and the lines of the trace. The script and the host outlive
 * a single run, so loops over cases reset the one and clear the output of the other before they
 * start again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <ostream>

#include "common/xml_check.h"
#include "run/run_kinds.h"
#include "unit/test_support.h"

using testing_support::CrLf;
using testing_support::ProbeTest;

namespace {

using Channels = std::vector<std::pair<std::string, std::string>>;

class SensorRunTest : public ProbeTest {
 protected:
  // Runs a sensor run in the ConText flavour; `params` is run.parameterString.
  bool RunWith(const std::string& family, const std::string& params = "plant.prf") {
    // Tests set the script, and one sets profile.Problems, before they call RunWith, so
    // StartConnectedRun must leave both alone. The result is false for the fatal ending; a refused
    // connection or a passed deadline still returns true.
    StartConnectedRun(family);
    run.flavour = quelbar::OutputFlavour::ConText;
    run.parameterString = params;
    run.profile.Description = "Press 7";
    run.StartOutput();
    return quelbar::SensorRun(run);
  }

  // (name, value) of each channel of the run's record.
  Channels WrittenChannels() {
    Channels channels;
    for (const quelbar::Channel& channel : run.Output().Channels()) {
      channels.emplace_back(channel.name, channel.ValueText());
    }
    return channels;
  }

  // The library requests after the connection, by function name.
  std::vector<std::string> Requests() const {
    std::vector<std::string> requests;
    for (const std::string& call : fake::Script().calls) {
      for (const char* name : {"Cli_GetPlcDateTime", "Cli_ReadSZLList", "Cli_ListBlocks", "Cli_GetOrderCode",
                               "Cli_GetCpuInfo", "Cli_GetCpInfo", "Cli_GetPlcStatus", "Cli_ReadMultiVars",
                               "Cli_Disconnect"}) {
        // Compares the beginning of the call, so its arguments stay in the list, as in
        // "Cli_ReadSZLList 255". No name in the list is the beginning of another; one that was
        // would enter the same call twice. Calls such as Cli_ConnectTo and Cli_GetExecTime match
        // no name and drop out.
        if (call.compare(0, std::string(name).size(), name) == 0) requests.push_back(call);
      }
    }
    return requests;
  }
};

}  // namespace

// Each family's default requests, their channels, and the trace after the
// connection: a LOGO! has no clock to read.
namespace {

struct FamilyCase {
  const char* family;
  // The clock read's time takes the place of the connection's: with {9, 2, 5, 7, 1} the S7-300
  // reports 2 as connection time, 5 + 7 = 12 for its two listings, 1 for the disconnect and 2 + 12
  // + 1 = 15 in total. The 9 appears nowhere. A LOGO! reads no clock, so its first value stays: 4,
  // 3 + 6 = 9, 1, total 14.
  std::deque<int> execTimes;  // connection, each request, disconnect
  Channels channels;
  std::vector<std::string> requests;
  std::vector<std::string> traced;  // after the connection and the PDU size
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FamilyCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.family; }

class SensorRunFamilies : public SensorRunTest, public ::testing::WithParamInterface<FamilyCase> {};

}  // namespace

TEST_P(SensorRunFamilies, DefaultRequestsChannelsAndTrace) {
  const FamilyCase& c = GetParam();
  fake::Script().execTimes = c.execTimes;
  ASSERT_TRUE(RunWith(c.family));
  EXPECT_EQ(WrittenChannels(), c.channels);
  EXPECT_EQ(Requests(), c.requests);
  // Takes the text from the first "# " to the end. An error line starts with the same two
  // characters, so a failure anywhere before the closing line would be part of the comparison and
  // break it.
  EXPECT_EQ(host.out.substr(host.out.find("# ")), CrLf({"# (SPS) Press 7: System Informations / Responses", ""}));
  const auto trace = TraceLines();
  const auto negotiated = std::find(trace.begin(), trace.end(), "PDU Negotiated = 240");
  // Stops the test here when the line is absent, because negotiated + 1 would then step past the
  // end of the vector.
  ASSERT_NE(negotiated, trace.end());
  EXPECT_EQ(std::vector<std::string>(negotiated + 1, trace.end()), c.traced);
}

INSTANTIATE_TEST_SUITE_P(
    Families, SensorRunFamilies,
    ::testing::Values(
        FamilyCase{"S7-300",
                   {9, 2, 5, 7, 1},
                   {{"Pdu Connection-Time", "2"}, {"Get Szl/Block-Listing", "12"}, {"Pdu Disconnect-Time", "1"},
                    {"Pdu Response-Time", "15"}},
                   {"Cli_GetPlcDateTime", "Cli_ReadSZLList 255", "Cli_ListBlocks", "Cli_Disconnect"},
                   {"PDU Date/Time: 15.01.24 13:05", "SPS SZL-Listing: OK", "SPS List Blocks in AG: OK"}},
        FamilyCase{"S7-1200",
                   {9, 2, 5, 1},
                   {{"Pdu Connection-Time", "2"}, {"Get Szl-Listing", "5"}, {"Pdu Disconnect-Time", "1"},
                    {"Pdu Response-Time", "8"}},
                   {"Cli_GetPlcDateTime", "Cli_ReadSZLList 255", "Cli_Disconnect"},
                   {"PDU Date/Time: 15.01.24 13:05", "SPS SZL-Listing: OK"}},
        FamilyCase{"LOGO!",
                   {4, 3, 6, 1},
                   {{"Pdu Connection-Time", "4"}, {"Get Digital In/Outputs", "9"}, {"Pdu Disconnect-Time", "1"},
                    {"Pdu Response-Time", "14"}},
                   {"Cli_ReadMultiVars 129 1", "Cli_ReadMultiVars 130 1", "Cli_Disconnect"},
                   {"SPS Multiread DigitalInput: OK", "SPS Multiread DigitalOutput: OK"}}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and wants them
      // unique: "S7-300" becomes S7300 and "LOGO!" becomes LOGO. Two families that differ in
      // punctuation alone would clash.
      std::string name;
      for (const char* p = info.param.family; *p != '\0'; ++p) {
        // The cast is needed because std::isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

TEST_F(SensorRunTest, KeywordsChooseTheRequestsAndTheSecondWordNamesTheChannel) {
  const struct {
    const char* params;
    // The order is the run's own, not that of the words: "Szl-Listing AgBlocks" asks for the block
    // list first. A keyword also counts inside a longer word, so "Catalogue" asks for the order
    // code, but its case matters: "catalog" is no keyword and the run falls back to the default
    // requests and their channel name.
    std::vector<std::string> requests;  // after the clock read, before the disconnect
    // Taken from the second word even when that is no keyword: "Fast Catalog" requests the catalog
    // but names the channel after Fast.
    const char* channel;
  } cases[] = {
      {"plant.prf AgBlocks", {"Cli_ListBlocks"}, "RespTime of AgBlocks"},
      {"plant.prf Catalog CP-Info", {"Cli_GetOrderCode", "Cli_GetCpInfo"}, "RespTime of Catalog"},
      {"plant.prf CPU-State", {"Cli_GetCpuInfo"}, "RespTime of CPU-State"},
      {"plant.prf Fast Catalog", {"Cli_GetOrderCode"}, "RespTime of Fast"},
      {"plant.prf Catalogue", {"Cli_GetOrderCode"}, "RespTime of Catalogue"},
      {"plant.prf Szl-Listing AgBlocks", {"Cli_ListBlocks", "Cli_ReadSZLList 255"}, "RespTime of Szl-Listing"},
      {"plant.prf  Catalog", {"Cli_GetOrderCode"}, "RespTime of "},  // two blanks: an empty word
      {"plant.prf catalog", {"Cli_ReadSZLList 255", "Cli_ListBlocks"}, "Get Szl/Block-Listing"},
  };
  for (const auto& c : cases) {
    // The calls recorded for the previous case would otherwise stand in front of this one's.
    fake::Reset();
    host.out.clear();
    ASSERT_TRUE(RunWith("S7-300", c.params));
    std::vector<std::string> expected = {"Cli_GetPlcDateTime"};
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    expected.push_back("Cli_Disconnect");
    EXPECT_EQ(Requests(), expected) << c.params;
    // An assertion, not an expectation, since the next line reads the second channel by index.
    ASSERT_EQ(WrittenChannels().size(), 4u) << c.params;
    EXPECT_EQ(WrittenChannels()[1].first, c.channel) << c.params;
  }
}

TEST_F(SensorRunTest, OnlyTheLastKeywordRequestIsTimed) {
  // The 50 of the CP info replaces the 7 of the catalog instead of adding to it, unlike the two
  // default listings, which are summed. The total is then 2 + 50 + 1 = 53.
  fake::Script().execTimes = {9, 2, 7, 50, 1};  // connection, clock, catalog, CP info, disconnect
  ASSERT_TRUE(RunWith("S7-300", "plant.prf Catalog CP-Info"));
  EXPECT_EQ(WrittenChannels()[1], (std::pair<std::string, std::string>{"RespTime of Catalog", "50"}));
  EXPECT_EQ(WrittenChannels()[3], (std::pair<std::string, std::string>{"Pdu Response-Time", "53"}));
}

TEST_F(SensorRunTest, UnknownTimesAreWrittenAndSummedAsMinusOne) {
  // All five time queries fail, and each unknown time counts as -1 in the sums: the two listings
  // give -2, and the total is -1 - 2 - 1 = -4.
  fake::Script().results["Cli_GetExecTime"] = {1, 1, 1, 1, 1};
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_EQ(WrittenChannels(), (Channels{{"Pdu Connection-Time", "-1"},
                                         {"Get Szl/Block-Listing", "-2"},
                                         {"Pdu Disconnect-Time", "-1"},
                                         {"Pdu Response-Time", "-4"}}));
}

TEST_F(SensorRunTest, ARefusedClockReadLeavesTheClockAtItsStart) {
  // A refused read differs from one that raises: the run goes on to its four channels, writes no
  // error line, and still traces a date, the one the clock variable began with.
  fake::Script().results["Cli_GetPlcDateTime"] = {0x02000000};
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_EQ(WrittenChannels().size(), 4u);
  EXPECT_EQ(host.out.find("Error"), std::string::npos);
  EXPECT_EQ(TraceLines()[5], "PDU Date/Time: 30.12.99 00:00");
}

TEST_F(SensorRunTest, AClockReadThatRaisesEndsTheRunThroughTheFatalDocument) {
  fake::Script().raising.insert("Cli_GetPlcDateTime");
  // RunWith is left out because it would switch to ConText; the fatal document is wanted in the
  // XML form. By the time SensorRun returns false it has released the client and closed the trace,
  // with the ending line already in the file.
  StartConnectedRun("S7-300");
  run.profile.Description = "Press 7";
  EXPECT_FALSE(quelbar::SensorRun(run));
  EXPECT_EQ(host.out, CrLf({"", "<Prtg>", "<Error>1</Error>", "<Text>Error 1008: SPS Date/Time failed...</Text>", "",
                            "</Prtg>"}));
  EXPECT_EQ(run.client, nullptr);
  EXPECT_FALSE(run.trace.IsOpen());
  EXPECT_EQ(TraceLines().back(), "SPS Ending Connection...");
}

TEST_F(SensorRunTest, AFailureBetweenChannelsStandsBetweenTheirBlocks) {
  fake::Script().results["Cli_ListBlocks"] = {0x6F};
  fake::Script().errorTexts[0x6F] = " TCP : Connection reset";
  // The failed block list still has its time counted: the channel shows 5 + 7 = 12, and the record
  // keeps its four channels.
  fake::Script().execTimes = {9, 2, 5, 7, 1};
  ASSERT_TRUE(RunWith("S7-300"));
  const std::size_t failure = host.out.find("# Error: List Blocks in AG: SPS TCP : Connection reset\r\n");
  // Needed before the comparisons: npos is the largest value of its type, so with no failure line
  // the next expectation would hold for nothing.
  ASSERT_NE(failure, std::string::npos);
  EXPECT_LT(host.out.find("ConText.Pdu_Connection-Time"), failure);
  EXPECT_GT(host.out.find("ConText.Get_Szl_Block-Listing 12"), failure);
  EXPECT_EQ(WrittenChannels().size(), 4u);
}

TEST_F(SensorRunTest, ARefusedConnectionGivesADocumentWithoutChannels) {
  // Two refusals are scripted, so a second attempt fails as well. As no connection was made, no
  // disconnect may follow, and the empty description leaves its blank before the colon in the
  // text.
  fake::Script().connectedFlags = {0, 0};
  fake::Script().results["Cli_ConnectTo"] = {0x6F, 0x6F};
  fake::Script().errorTexts[0x6F] = " TCP : Connection refused";
  StartConnectedRun("S7-300");
  run.profile.Description = "";
  ASSERT_TRUE(quelbar::SensorRun(run));
  EXPECT_EQ(host.out, CrLf({"", "<Prtg>", "# Error: Unit Connection: SPS TCP : Connection refused", "",
                            "<Text>(SPS) : System Informations / Responses</Text>", "", "</Prtg>", ""}));
  EXPECT_TRUE(fake::CallsTo("Cli_Disconnect").empty());
}

TEST_F(SensorRunTest, AProfileProblemIsReportedAtTheTopOfTheDocument) {
  run.profile.Problems = {"SPS-Timeout: \"0\" is no whole number of seconds from 1 to 600; the run keeps 30 s"};
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_EQ(host.out.substr(0, host.out.find("\r\n") + 2),
            CrLf({"# Error: Profile: SPS-Timeout: \"0\" is no whole number of seconds from 1 to 600; the run keeps 30 s"}));
  EXPECT_EQ(WrittenChannels().size(), 4u);
}

TEST_F(SensorRunTest, TheDeadlineEndsTheRequestsAndTheDocumentEndsNormally) {
  // The SZL list takes the run past its time: the block list is not asked for.
  fake::Script().onCall = [this](const std::string& call) {
    // The argument follows the name in the recorded call, hence the match on its beginning. 31000
    // ms exceed the 30 s a run gets without a timeout in its profile. The connection is still
    // closed once, but the channels for the listing, the disconnect and the total are not written.
    if (call.rfind("Cli_ReadSZLList", 0) == 0) host.monotonicMs += 31000;
  };
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_TRUE(fake::CallsTo("Cli_ListBlocks").empty());
  EXPECT_EQ(fake::CallsTo("Cli_Disconnect").size(), 1u);
  EXPECT_EQ(WrittenChannels(), (Channels{{"Pdu Connection-Time", "3"}}));
  EXPECT_EQ(host.out.substr(host.out.find("# Error")),
            CrLf({"# Error: run deadline of 30 s reached", "# (SPS) Press 7: System Informations / Responses", ""}));
  EXPECT_EQ(run.Output().Failures().back().state, quelbar::State::Critical);
}

TEST_F(SensorRunTest, ADeadlineBeforeTheConnectionMakesNoRequestAtAll) {
  // Exactly 30 s, not more: reaching the limit already counts as passing it, and the run's time
  // has begun before this line.
  host.monotonicMs += 30000;
  ASSERT_TRUE(RunWith("S7-300"));
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(fake::CallsTo("Cli_ConnectTo").empty());
  EXPECT_EQ(host.out, CrLf({"# Error: run deadline of 30 s reached", "# (SPS) Press 7: System Informations / Responses", ""}));
}

// A run that reached no controller is Down in PRTG, which shows Down only for
// its error document: profiles with the newer keys and the options command
// line end with it; older profiles keep their document.
TEST_F(SensorRunTest, ARunThatReachedNoControllerIsDownForPrtg) {
  const struct {
    const char* name;
    bool newerKeys;
    bool fromOptions;
    bool deadline;  // the run's time is spent before the connection; else the connection is refused
    std::vector<std::string> expected;
  } cases[] = {
      {"older profile, refused", false, false, false,
       {"", "<Prtg>", "# Error: Unit Connection: SPS TCP : Connection refused", "",
        "<Text>(SPS) Press 7: System Informations / Responses</Text>", "", "</Prtg>", ""}},
      {"newer keys, refused", true, false, false,
       {"", "<Prtg>", "# Error: Unit Connection: SPS TCP : Connection refused", "<Error>1</Error>",
        "<Text>(SPS) Press 7: Unit Connection: SPS TCP : Connection refused</Text>", "", "</Prtg>"}},
      {"options, refused", false, true, false,
       {"", "<Prtg>", "# Error: Unit Connection: SPS TCP : Connection refused", "<Error>1</Error>",
        "<Text>(SPS) Press 7: Unit Connection: SPS TCP : Connection refused</Text>", "", "</Prtg>"}},
      {"newer keys, deadline", true, false, true,
       {"", "<Prtg>", "# Error: run deadline of 30 s reached", "<Error>1</Error>",
        "<Text>(SPS) Press 7: run deadline of 30 s reached</Text>", "", "</Prtg>"}},
  };
  for (const auto& c : cases) {
    fake::Reset();
    host.out.clear();
    fake::Script().connectedFlags = {0, 0};
    fake::Script().results["Cli_ConnectTo"] = {0x6F, 0x6F};
    fake::Script().errorTexts[0x6F] = " TCP : Connection refused";
    // A Run of its own for each case, so no client, profile or start time carries over from the
    // case before.
    quelbar::Run probe(host);
    probe.parameterString = "plant.prf";
    probe.profile.IpAddress = "10.0.0.7";
    probe.profile.PlcFamily = "S7-300";
    probe.profile.Description = "Press 7";
    // 30 s is what a run gets anyway, so the two settings differ in nothing but the presence of
    // the newer key, and that alone changes the document.
    probe.profile.TimeoutText = c.newerKeys ? "30" : "";
    probe.fromOptions = c.fromOptions;
    probe.client = std::make_unique<quelbar::TS7Client>();
    // The clock moves on after the Run is built and before it starts its output, so the 30000 ms
    // come off this run's time.
    if (c.deadline) host.monotonicMs += 30000;
    probe.StartOutput();
    ASSERT_TRUE(quelbar::SensorRun(probe)) << c.name;
    EXPECT_EQ(host.out, CrLf(c.expected)) << c.name;
    const testing_support::PrtgDocument read = testing_support::ReadPrtgDocument(host.out);
    EXPECT_TRUE(read.wellFormed) << c.name;
    EXPECT_EQ(read.undocumented, std::vector<std::string>{}) << c.name;
    // The fourth expected line tells the two kinds of document apart: it is the error element
    // where the run must show as Down, and an empty line in the older document, for which no error
    // value may be read.
    EXPECT_EQ(read.error, c.expected[3] == "<Error>1</Error>" ? "1" : "") << c.name;
  }
}
