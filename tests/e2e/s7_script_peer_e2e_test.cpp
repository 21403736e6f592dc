// The built probe against the scripted controllers: a run of today's profile
// gets its complete document from them, and the check run shows what their
// lists say, so that later tests can rely on them for what Snap7's server
// cannot be told.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"
#include "e2e/s7_script_peer.h"

using e2e::S7ScriptPeer;
using e2e::SzlKey;
using testing_support::TempDir;

namespace {

// The sensor run's document with its four timing values masked.
std::string TimedDocument(const std::string& requestChannel) {
  // The test compares this text with the probe's output byte for byte, so each blank line and CRLF
  // counts. Where a number would stand there is a "#", the form in which the masked output is
  // expected.
  std::string document = "\r\n<Prtg>\r\n";
  // The order of the names matters twice: the document is compared as a whole, and the test reads
  // the fourth value as the total of the first three. Only the second name depends on the profile.
  for (const char* channel : {"Pdu Connection-Time", requestChannel.c_str(), "Pdu Disconnect-Time", "Pdu Response-Time"}) {
    document += std::string("\r\n<Result><Channel>") + channel +
                "</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit> mSec</CustomUnit>\r\n<Value>#</Value></Result>\r\n";
  }
  return document + "\r\n<Text>(SPS) Press 7: System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n";
}

// The script is held as a function, not as a finished ControllerScript, so each test builds its
// own when it runs and none is built while the table is initialized.
struct ProfileCase {
  const char* name;
  const char* family;
  e2e::ControllerScript (*script)();
  const char* requestChannel;
};

// The request channel's name goes with the family: the 300 is expected to report SZL and block
// listing, the 1200 the SZL listing alone.
const ProfileCase kProfiles[] = {
    {"Cpu300WithRecentDiagnostics", "S7-300", e2e::Cpu300WithRecentDiagnostics, "Get Szl/Block-Listing"},
    {"Cpu1200RefusingHealth", "S7-1200", e2e::Cpu1200RefusingHealth, "Get Szl-Listing"},
};

// gtest shows a case by its name.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// gtest constructs the fixture anew for each case, so the profiles do not share a directory.
class ScriptedController : public ::testing::TestWithParam<ProfileCase> {
 protected:
  TempDir dir;
};

TEST_P(ScriptedController, TodaysProfileGetsItsCompleteDocument) {
  const ProfileCase& c = GetParam();
  // The peer comes first because the profile needs its address, and it stays in scope until its
  // recorded requests are read at the end.
  S7ScriptPeer peer(c.script());
  dir.Write("plant.prf", e2e::Profile(peer.address(), c.family));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::vector<long> values;
  EXPECT_EQ(e2e::MaskValues(result.out, values), TimedDocument(c.requestChannel)) << result.out;
  // An ASSERT, because the next line reads values[3] and would run past the end of a shorter
  // vector.
  ASSERT_EQ(values.size(), 4u);
  // The total has to fit the printed numbers exactly, without room for rounding: 4, 9 and 1 must
  // give 14.
  EXPECT_EQ(values[3], values[0] + values[1] + values[2]);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out));
  // The SZL list is the only list that today's sensor run asks for.
  EXPECT_EQ(peer.szlRequests(), (std::vector<SzlKey>{{0x0000, 0x0000}}));
}

// The case's name becomes the end of the test's name, as in
// Profiles/ScriptedController.TodaysProfileGetsItsCompleteDocument/Cpu1200RefusingHealth. gtest
// therefore needs it unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Profiles, ScriptedController, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// The check run's lines of a controller with the scripts' communication limits.
std::string CheckOutput(const std::string& orderCode, const std::string& version, const std::string& stateLine) {
  // The limits, 240 bytes and 16 users, are fixed here, so both scripts must carry the same ones.
  // The state line is passed without its CRLF, which is added here.
  return "* SPS Catalog.........:  Reading is OK\r\n* SPS Order Code...:  " + orderCode +
         " \r\n* SPS Version.........:  " + version + "\r\n" + stateLine +
         "\r\n* Max PDU Length.:  240 Bytes\r\n* Max Connections.:  16 Users\r\n"
         "* Max MPI Rate......:  187 K-Bps\r\n* Max Bus Rate......:  12000 K-Bps\r\n";
}

TEST(ScriptedControllerCheck, TheCheckRunShowsWhatTheListsSay) {
  S7ScriptPeer peer(e2e::Cpu300WithRecentDiagnostics());
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(peer.address(), "S7-300"));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf", "/Check", "Catalog", "Profiler.Prf"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, CheckOutput("1AB2 315-2CD14-0EF0", "3.2.6", "* SPS-State............:  Running"));

  // A 1200 that refuses the run state: the check run names the failed request.
  S7ScriptPeer refusing(e2e::Cpu1200RefusingHealth());
  // The same file name is used again, now with the second controller's address, so the next run
  // reads that one.
  dir.Write("plant.prf", e2e::Profile(refusing.address(), "S7-1200"));
  const auto refused = e2e::RunProbe(dir.path(), {"plant.prf", "/Check", "Catalog", "Profiler.Prf"});
  // The refused run state costs only its own line: the exit code stays 0 and the limits are still
  // printed after it.
  EXPECT_EQ(refused.exitCode, 0) << refused.err;
  EXPECT_EQ(refused.out,
            CheckOutput("1AB2 214-1CD40-0EF0", "4.2.3", "* SPS Function.......:  CPU Status failed..."));
  EXPECT_NE(testing_support::ReadFile(dir.File("Profiler.Trc")).find("SPx CPU Status --> SPS CPU : Item not available\r\n"),
            std::string::npos);
  // szlRequests() returns a new vector at each call, so one copy is kept: begin() and end() of two
  // calls would belong to different vectors.
  const std::vector<SzlKey> asked = refusing.szlRequests();
  // Only the presence of the run state's list is checked; which others are asked for, and in what
  // order, is left open.
  EXPECT_NE(std::find(asked.begin(), asked.end(), SzlKey{0x0424, 0x0000}), asked.end());
}

}  // namespace

namespace {

// The health items against controllers whose lists the test knows.
TEST(ScriptedControllerHealth, RecentDiagnosticsAreCountedAndNamed) {
  S7ScriptPeer peer(e2e::Cpu300WithRecentDiagnostics());
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(peer.address(), "S7-300", "SPS-Health.: All\r\n"));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "ConText"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The comparison starts at the first health item, which leaves out the varying timings before
  // it, and runs to the end of the output. If the item is missing, find gives npos and substr
  // throws, which fails the test.
  const std::string health = result.out.substr(result.out.find("ConText.CPU_Run"));
  // At a clock of 10:30:00 the last hour starts at 09:30:00, so the entries at 10:25:12.900 and
  // 10:25:13.250 count and the one at 09:12:00 does not: 2 events. The later of the two is named,
  // without its milliseconds.
  EXPECT_EQ(health,
            "ConText.CPU_Run 1, <CPU Run ()>\r\nConText.Cycle_Time 12, <Cycle Time (ms)>\r\n"
            "ConText.Cycle_Time_Max 31, <Cycle Time Max (ms)>\r\nConText.Fault_LEDs 0, <Fault LEDs (#)>\r\n"
            "ConText.Free_Connections 12, <Free Connections (#)>\r\n"
            "ConText.Diagnostic_Events 2, <Diagnostic Events (#)>\r\n"
            "# (SPS) Press 7: newest diagnostic event 0x4302 at 09.03.24 10:25:13\r\n\r\n");
}

TEST(ScriptedControllerHealth, ACpuThatRefusesTheListsScansAsBefore) {
  e2e::ControllerScript script = e2e::Cpu1200RefusingHealth();
  script.maxConnections = 4;  // two runs; the Windows program looks at the port before each connection
  S7ScriptPeer peer(script);
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(peer.address(), "S7-1200", "SPS-Health.: All\r\n"));
  auto result = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "ConText"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // A refusal must leave neither an error line nor a value in the output; only the trace tells of
  // it.
  EXPECT_EQ(result.out.find("# Error"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("CPU_Run"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("# (SPS) Press 7: System Informations / Responses\r\n"), std::string::npos);
  const std::string trace = testing_support::ReadFile(dir.File("Profiler.Trc"));
  for (const char* item : {"State", "Cycle", "LEDs", "Connections", "Diagnostics"}) {
    EXPECT_NE(trace.find(std::string("SPx Health ") + item + " --> not offered: CPU : Item not available\r\n"),
              std::string::npos)
        << item << "\n" << trace;
  }
  result = e2e::RunProbe(dir.path(), {"plant.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(result.out.rfind("S7 OK - Press 7: ", 0), 0u) << result.out;
}

TEST(ScriptedControllerHealth, LitFaultLedsMakeThePluginCritical) {
  // This test uses the simulator, not the scripted peer. One LED is lit and one flashes, and both
  // count as lit, which makes the expected value 2.
  e2e::PlcSim plc({"--leds", "SF,BUS1F:flash"});
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300", "SPS-Health.: LEDs, state\r\n"));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
  // 2 is the exit code by which a Nagios plugin reports CRITICAL.
  EXPECT_EQ(result.exitCode, 2) << result.out;
  EXPECT_EQ(result.out.rfind("S7 CRITICAL - Press 7: Fault LEDs lit: SF, BUS1F (Fault LEDs is 2) | ", 0), 0u)
      << result.out;
  // Without QUELBAR_OUTPUT the same profile gives the XML document, where the LEDs must appear
  // both as the channel's limit message and in the closing text.
  const auto xml = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
  EXPECT_NE(xml.out.find("<LimitErrorMsg>Fault LEDs lit: SF, BUS1F</LimitErrorMsg>\r\n<Value>2</Value></Result>"),
            std::string::npos)
      << xml.out;
  EXPECT_NE(xml.out.find("<Text>(SPS) Press 7: fault LEDs SF, BUS1F</Text>"), std::string::npos) << xml.out;
}

}  // namespace

namespace {

// A controller whose health lists hold nonsense: each is reported as a
// malformed answer, and the document is complete.
TEST(ScriptedControllerHealth, MalformedHealthAnswersAreReportedAndNothingBreaks) {
  // Four lists of a good script are replaced and the diagnostics stay as they were, so the end of
  // the test can show that one good item survives among bad ones.
  e2e::ControllerScript script = e2e::Cpu300WithRecentDiagnostics();
  script.szl[{0x0424, 0x0000}] = e2e::SzlRecords(2, {std::string("\x51\x44", 2)});  // no mode byte
  // The length is given because the bytes hold zeros: built from the literal alone, the string
  // would end at the first one and be empty.
  e2e::ScriptedSzl leds = e2e::SzlRecords(4, {std::string("\x00\x01\x01\x00", 4)});
  // One record of 4 bytes is sent where 40 records would take 160. This is set before the answer
  // is copied into the script below; a later change would not reach it.
  leds.declaredRecords = 40;  // promises more LEDs than it sends
  script.szl[{0x0074, 0x0000}] = leds;
  // Length and content agree here, 28 bytes declared and 28 sent, so the answer has to be rejected
  // for what the bytes say.
  script.szl[{0x0222, 0x0001}] = e2e::SzlRecords(28, {std::string(28, '\x35')});  // no OB1 start information
  script.szl[{0x0132, 0x0001}] = e2e::SzlRecords(4, {std::string(4, '\0')});     // too short for "free"
  S7ScriptPeer peer(script);
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(peer.address(), "S7-300", "SPS-Health.: All\r\n"));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
  for (const char* item : {"State", "Cycle", "LEDs", "Connections"}) {
    EXPECT_NE(result.out.find(std::string("# Error: Health ") + item + ": malformed answer: "), std::string::npos)
        << item << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("<Channel>Diagnostic Events</Channel>"), std::string::npos) << result.out;
  // "</Prtg>" has 7 characters and two CRLFs have 4, hence 11. An output shorter than that makes
  // substr throw, which fails the test too.
  EXPECT_EQ(result.out.substr(result.out.size() - 11), "</Prtg>\r\n\r\n");
}

}  // namespace
