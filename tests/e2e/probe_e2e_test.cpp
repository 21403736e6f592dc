// The built probe against the simulated controller on loopback, one test per
// road of the two runs: exit code, standard output byte for byte (timing
// values matched as integers), standard error, the trace file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "common/silent_port.h"
#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"

using e2e::CrLfLines;
using e2e::PlcSim;
using e2e::Profile;
using e2e::RunProbe;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// The "#" in Value stands where MaskValues puts its mark for a number, so this text is compared
// with the masked output, not with the raw one. The name goes in as it stands: one with markup
// characters would have to be passed already escaped. The blank before mSec belongs to the
// expected bytes.
std::string XmlChannel(const std::string& name) {
  return "\r\n<Result><Channel>" + name + "</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit> mSec</CustomUnit>\r\n"
         "<Value>#</Value></Result>\r\n";
}

// Only the second channel's name depends on the family or keyword; the other three and their order
// are fixed, and ExpectTimedDocument relies on that order when it indexes the values. The default
// description is the one the probe shows for a profile made by Profile(). Like the channel names,
// a description is not escaped here.
std::string XmlDocument(const std::string& requestChannel, const std::string& description = "Press 7") {
  return "\r\n<Prtg>\r\n" + XmlChannel("Pdu Connection-Time") + XmlChannel(requestChannel) +
         XmlChannel("Pdu Disconnect-Time") + XmlChannel("Pdu Response-Time") + "\r\n<Text>(SPS) " + description +
         ": System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n";
}

// Checks a sensor run's Xml document against the expected channel and the sum rule.
void ExpectTimedDocument(const e2e::ProcessResult& result, const std::string& requestChannel) {
  // A failed expectation shows the probe's standard error, where a run that ended early gives its
  // reason.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::vector<long> values;
  // MaskValues does two jobs in one call: the text it returns is compared byte for byte, and the
  // numbers it took out land in values in document order: connection, request, disconnect,
  // response.
  EXPECT_EQ(e2e::MaskValues(result.out, values), XmlDocument(requestChannel)) << result.out;
  // Guards the indexing below. ASSERT leaves only this helper, so the calling test still goes on
  // with its own checks after a failure here.
  ASSERT_EQ(values.size(), 4u);
  for (long value : values) EXPECT_GE(value, 0);
  // Milliseconds, as the channels say: the requests fit into the run's own time.
  EXPECT_LE(values[0] + values[1] + values[2], result.seconds * 1000);
  // The total has to be the sum of the printed whole numbers, not a time measured and rounded by
  // itself. Three parts of 1.6 ms cut to 1 each must give 3, where their own sum of 4.8 would be
  // cut to 4.
  EXPECT_EQ(values[3], values[0] + values[1] + values[2]);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out));
}

// GoogleTest makes a new fixture object for each test, so each test starts with its own directory.
// The probe gets that directory as the place it runs in, and profiles and the trace file are found
// there. Several runs inside one test share it, and a later run meets the files of an earlier one.
class ProbeEndToEnd : public ::testing::Test {
 protected:
  // Always writes the same name, so a second call within a test replaces the profile of the first.
  // The simulator must be running already, because its address goes into the text. The extra lines
  // must bring their own CR LF.
  void WriteProfile(const PlcSim& plc, const std::string& family, const std::string& extra = "") {
    dir.Write("plant.prf", Profile(plc.address(), family, extra));
  }
  TempDir dir;
};

}  // namespace

TEST_F(ProbeEndToEnd, DefaultS7RunWritesFourChannelsAndPausesOneSecond) {
  PlcSim plc;
  WriteProfile(plc, "S7 - 300");
  // Without Profiler.Prf among the arguments the probe writes no trace and makes its closing
  // pause; both are checked below. The bound of 0.95 leaves 50 ms of slack under the full second.
  const auto result = RunProbe(dir.path(), {"plant.prf"});
  ExpectTimedDocument(result, "Get Szl/Block-Listing");
  EXPECT_GE(result.seconds, 0.95);  // the closing pause
  EXPECT_FALSE(std::ifstream(dir.File("Profiler.Trc")).good());
}

TEST_F(ProbeEndToEnd, S71200AndLogoDefaultGroups) {
  PlcSim plc;
  WriteProfile(plc, "S7-1200");
  ExpectTimedDocument(RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}), "Get Szl-Listing");
  WriteProfile(plc, "LOGO!");
  ExpectTimedDocument(RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}), "Get Digital In/Outputs");
  // Read after the second run only. A run replaces the trace of the one before, so both checks are
  // about the LOGO! run and not the S7-1200 one.
  const std::string trace = ReadFile(dir.File("Profiler.Trc"));
  EXPECT_NE(trace.find("SPS Multiread DigitalOutput: OK\r\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("PDU Date/Time"), std::string::npos);
}

// The channel takes its name from the first keyword alone, while each later keyword can still add
// a request: Catalog with CP-Info is reported as "RespTime of Catalog" but traces two requests.
// Fast adds no traced request of its own; its two lines come from CPU-State and Szl-Listing.
TEST_F(ProbeEndToEnd, KeywordRuns) {
  PlcSim plc;
  WriteProfile(plc, "S7-300");
  const struct {
    std::vector<std::string> arguments;
    const char* channel;
    std::vector<std::string> traced;
  } cases[] = {
      {{"plant.prf", "AgBlocks", "Profiler.Prf"}, "RespTime of AgBlocks", {"SPS List Blocks in AG: OK"}},
      {{"plant.prf", "Catalog", "CP-Info", "Profiler.Prf"}, "RespTime of Catalog", {"SPS Catalog: OK", "SPS CP Info: OK"}},
      {{"plant.prf", "Fast", "CPU-State", "Szl-Listing", "Profiler.Prf"},
       "RespTime of Fast",
       {"SPS CPU Info: OK", "SPS SZL-Listing: OK"}},
  };
  for (const auto& c : cases) {
    ExpectTimedDocument(RunProbe(dir.path(), c.arguments), c.channel);
    std::vector<std::string> requests;
    for (const std::string& line : CrLfLines(ReadFile(dir.File("Profiler.Trc")))) {
      // Drops the time stamp, eight characters and a blank, which differs from run to run.
      const std::string message = line.substr(9);
      // rfind with position 0 can match only at the start, so this is a prefix test. Together the
      // conditions keep the successful requests: "SPS Connection-Type: PG" falls out for want of
      // ": OK", and the connection's own OK line is excluded by name.
      if (message.rfind("SPS ", 0) == 0 && message.find(": OK") != std::string::npos &&
          message != "SPS Unit Connection: OK") {
        requests.push_back(message);
      }
    }
    // Compares the whole list, so a request too many or in the wrong order fails as well as a
    // missing one.
    EXPECT_EQ(requests, c.traced) << c.channel;
  }
}

TEST_F(ProbeEndToEnd, TheTraceOfAFullRunInItsOrder) {
  PlcSim plc;
  WriteProfile(plc, "S7-300");
  // Leftover content that the run must replace: had the probe appended to it, this line would be
  // too short for the time stamp checks and the count of 13 would be wrong.
  dir.Write("Profiler.Trc", "an earlier run\r\n");
  bool endedFirst = false;
  // The argument "#12" does not come back in the trace: the expected "VKO Params" line below names
  // only the two profiles.
  const auto result = e2e::RunProbeBesideAPause(dir.path(), {"plant.prf", "Profiler.Prf", "#12"}, {}, endedFirst);
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_TRUE(endedFirst);  // no closing pause with the profiler profile
  std::vector<std::string> messages;
  for (const std::string& line : CrLfLines(ReadFile(dir.File("Profiler.Trc")))) {
    // Makes the fixed positions below exist. A line of exactly nine characters is still allowed
    // and gives an empty message.
    ASSERT_GE(line.size(), 9u);
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line[8], ' ');
    messages.push_back(line.substr(9));
  }
  ASSERT_EQ(messages.size(), 13u);
  // The controller's date changes with each run, so only the 15 characters of its label are
  // checked. The message is then overwritten with a fixed text, which lets the whole list be
  // compared in one step.
  EXPECT_EQ(messages[9].substr(0, 15), "PDU Date/Time: ");
  messages[9] = "PDU Date/Time: ...";
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "VKO Quelbar Ver 3.2 / 18.01.22", "VKO Params: plant.prf Profiler.Prf",
                          "VKO IP=" + plc.address() + ",SPS=S7-300", "SPS Starting Connection...",
                          "SPS Connection-Type: PG", "SPS Unit Connection: OK",
                          "SPS Connected: " + plc.address() + " Rack=0, Slot=2", "PDU Requested = 480",
                          "PDU Negotiated = 480", "PDU Date/Time: ...", "SPS SZL-Listing: OK",
                          "SPS List Blocks in AG: OK", "SPS Ending Connection..."}));
}

TEST_F(ProbeEndToEnd, CheckRunOfARunningAndAStoppedS7) {
  for (const bool stopped : {false, true}) {
    // A new simulator for each pass, because the stopped state is chosen by its start argument.
    // Its address may differ from the last one, so the profile is written again after it.
    PlcSim plc(stopped ? std::vector<std::string>{"--stopped"} : std::vector<std::string>{});
    WriteProfile(plc, "S7-300");
    const auto result = RunProbe(dir.path(), {"plant.prf", "/Check", "Catalog", "Profiler.Prf"});
    EXPECT_EQ(result.exitCode, 0);
    // A stopped CPU changes one line of the report and nothing else; the exit code stays 0, since
    // the check run describes the controller and gives no verdict on it.
    EXPECT_EQ(result.out, std::string("* SPS Catalog.........:  Reading is OK\r\n"
                                      "* SPS Order Code...:  6ES7 315-2EH14-0AB0 \r\n"
                                      "* SPS Version.........:  3.2.6\r\n") +
                              (stopped ? "* SPS-State............:  Stopped\r\n"
                                       : "* SPS-State............:  Running\r\n") +
                              "* Max PDU Length.:  2048 Bytes\r\n"
                              "* Max Connections.:  1024 Users\r\n"
                              "* Max MPI Rate......:  12000 K-Bps\r\n"
                              "* Max Bus Rate......:  187 K-Bps\r\n");
  }
}

TEST_F(ProbeEndToEnd, CheckRunOfALogoWithoutFlagMemory) {
  // The simulator offers only the listed areas. With MK left out, the read of the Merkers fails
  // while inputs and outputs still answer.
  PlcSim plc({"--areas", "PE,PA"});
  WriteProfile(plc, "LOGO!");
  const auto result = RunProbe(dir.path(), {"plant.prf", "/Check", "Profiler.Prf"});
  EXPECT_EQ(result.exitCode, 0);
  // The failed read does not end the check run: it gives one line naming the request and one for
  // the area, after the two good areas, and the exit code remains 0.
  EXPECT_EQ(result.out,
            "* SPS Digital-Input....:  Reading is OK\r\n"
            "* SPS Digital-Output.:  Reading is OK\r\n"
            "* SPS Function.......:  Multiread Merker(s) failed...\r\n"
            "* SPS Merker(s)........:  Reading failed\r\n");
  // A failed request is traced with "SPx" in place of "SPS", so a search for "SPS " messages, as
  // in KeywordRuns, passes over it.
  EXPECT_NE(ReadFile(dir.File("Profiler.Trc")).find("SPx Multiread Merker(s) --> SPS CPU : Item not available\r\n"),
            std::string::npos);
}

TEST_F(ProbeEndToEnd, ALogoSensorRunReportsAnAreaItCannotRead) {
  // Here PE is the area left out, so the read of the digital inputs fails while PA and MK can be
  // read.
  PlcSim plc({"--areas", "PA,MK"});
  WriteProfile(plc, "LOGO!");
  const auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
  std::vector<long> values;
  const std::string masked = e2e::MaskValues(result.out, values);
  // The error line stands between the connection channel and the request channel. The run keeps
  // measuring after it, which is why four values are still expected and the document must still be
  // well formed.
  EXPECT_NE(masked.find("<Value>#</Value></Result>\r\n# Error: Multiread DigitalInput: SPS CPU : Item not available\r\n"
                        "\r\n<Result><Channel>Get Digital In/Outputs</Channel>"),
            std::string::npos)
      << result.out;
  ASSERT_EQ(values.size(), 4u);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out));
}

// A controller that refuses the connection, or one whose port drops it
// unanswered (a firewall dropping SYNs): the failure is in the document, and
// each attempt ends within the connect bound of 0.75 s, so that the monitor
// gets the report before it gives up on the sensor.
TEST_F(ProbeEndToEnd, AFailedConnectionIsReportedInTheDocumentInBoundedTime) {
  // The port was free when it was asked for, so a connection to it is refused at once; the silent
  // port below gives the other kind of failure, where only a time limit ends the attempt.
  const int refusingPort = e2e::FreeLoopbackPort();  // nothing listens there
  const testing_support::SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  // Without its own bound, a connection to a port that drops SYNs would wait
  // for the system's retries (over a minute); the run ends well before.
  constexpr double kSystemGivesUpSeconds = 60;
  // The lower bounds sit a little under the nominal times. For an S7 at the silent port that is
  // two attempts of 0.75 s and a pause of 2 s, 3.5 s in all, checked as 2.0 + 2 * 0.7 = 3.4. The
  // LOGO! makes one attempt, so 0.7 is enough there.
  const struct {
    const char* family;
    int port;
    const char* error;
    double minSeconds;  // the retry pause and the attempts that must time out
  } cases[] = {
      {"S7-300", refusingPort, "TCP : Connection refused", 1.95},  // one retry after two seconds
      {"LOGO!", refusingPort, "TCP : Connection refused", 0},      // no retry
      {"S7-300", silent.port(), "TCP : Unreachable peer", 2.0 + 2 * 0.7},
      {"LOGO!", silent.port(), "TCP : Unreachable peer", 0.7},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.family) + " " + c.error;
    dir.Write("plant.prf", Profile("127.0.0.1:" + std::to_string(c.port), c.family));
    // The last argument limits the run, and timedOut tells that the limit was reached. A probe
    // that left the waiting to the system would be caught there instead of holding up the suite.
    auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {}, kSystemGivesUpSeconds);
    EXPECT_FALSE(result.timedOut) << name;
    EXPECT_EQ(result.exitCode, 0) << name;
    // When no connection comes about, the document carries the error line and no channel at all,
    // not channels with zero values. The exit code is still 0, because the report itself was
    // delivered.
    EXPECT_EQ(result.out, "\r\n<Prtg>\r\n# Error: Unit Connection: SPS " + std::string(c.error) +
                              "\r\n\r\n<Text>(SPS) Press 7: System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n");
    EXPECT_GE(result.seconds, c.minSeconds) << name;
    const bool retried = ReadFile(dir.File("Profiler.Trc")).find(" SPS Connection failed - Retry\r\n") != std::string::npos;
    // The family is made a std::string because comparing two C strings with != would compare their
    // addresses. A retry is expected for the S7 and must be missing for the LOGO!.
    EXPECT_EQ(retried, std::string(c.family) != "LOGO!") << name;

    if (c.port != refusingPort) continue;  // the check run connects the same way
    result = RunProbe(dir.path(), {"plant.prf", "/Check", "Profiler.Prf"});
    EXPECT_EQ(result.out, "* SPS Function.......:  Unit Connection failed...\r\n* Unit Connection: SPS " +
                              std::string(c.error) + "\r\n")
        << name;
  }
}

// A monitor may name the profile by its full path; the trace file stays in
// the working directory.
TEST_F(ProbeEndToEnd, AnAbsoluteProfilePathIsUsedAsItStands) {
  PlcSim plc;
  TempDir profiles;
  // The profile lies in a directory of its own, so finding the trace in dir below shows that the
  // trace does not follow the profile's path.
  profiles.Write("press7.prf", Profile(plc.address(), "S7-300"));
  // The same converted path is passed to the probe and looked for in the trace, since the "VKO
  // Params" line repeats the argument as given.
  const std::string path = e2e::PathAsTheProbeSeesIt(profiles.File("press7.prf"));
  ExpectTimedDocument(RunProbe(dir.path(), {path, "Profiler.Prf"}), "Get Szl/Block-Listing");
  const std::string trace = ReadFile(dir.File("Profiler.Trc"));
  EXPECT_NE(trace.find(" VKO Params: " + path + " Profiler.Prf\r\n"), std::string::npos) << trace;
}

TEST_F(ProbeEndToEnd, TheThreeFlavours) {
  PlcSim plc;
  WriteProfile(plc, "S7-300");
  // Naming Xml must give the same document as leaving the variable unset, so the same helper
  // checks it.
  auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "Xml"}});
  ExpectTimedDocument(result, "Get Szl/Block-Listing");

  result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "Statistic"}});
  std::vector<std::string> lines = CrLfLines(result.out);
  // Four channels of three lines each, then the comment line and the empty rest after the last
  // line end: 4 * 3 + 2 = 14.
  ASSERT_EQ(lines.size(), 14u) << result.out;
  // A key is the channel's name with blanks and the slash turned into underscores, while the
  // hyphen stays: "Get Szl/Block-Listing" becomes "Get_Szl_Block-Listing". The two arrays run in
  // step and serve both flavours below.
  const char* keys[] = {"Pdu_Connection-Time", "Get_Szl_Block-Listing", "Pdu_Disconnect-Time", "Pdu_Response-Time"};
  const char* names[] = {"Pdu Connection-Time", "Get Szl/Block-Listing", "Pdu Disconnect-Time", "Pdu Response-Time"};
  std::vector<long> values;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[3 * i], std::string("Message.") + keys[i] + ": " + names[i] + " ( mSec)");
    const std::string prefix = std::string("Statistic.") + keys[i] + ": ";
    // Stops the test before std::stol is handed text from a line of another shape, on which it
    // would throw.
    ASSERT_EQ(lines[3 * i + 1].substr(0, prefix.size()), prefix);
    values.push_back(std::stol(lines[3 * i + 1].substr(prefix.size())));
    EXPECT_EQ(lines[3 * i + 2], "");
  }
  EXPECT_EQ(values[3], values[0] + values[1] + values[2]);
  EXPECT_EQ(lines[12], "# (SPS) Press 7: System Informations / Responses");
  EXPECT_EQ(lines[13], "");

  result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "ConText"}});
  lines = CrLfLines(result.out);
  // This flavour needs one line for each channel, with no blank lines between: 4 channels, the
  // comment and the empty rest make 6.
  ASSERT_EQ(lines.size(), 6u) << result.out;
  // The vector still holds the numbers of the Statistic run; without this the sum check below
  // would look at those again.
  values.clear();
  for (int i = 0; i < 4; ++i) {
    const std::string prefix = std::string("ConText.") + keys[i] + " ";
    ASSERT_EQ(lines[i].substr(0, prefix.size()), prefix);
    // The number lies between the prefix and this comma. If the comma is missing, the substr that
    // starts at it throws and the test fails there.
    const std::size_t comma = lines[i].find(", <");
    values.push_back(std::stol(lines[i].substr(prefix.size(), comma - prefix.size())));
    EXPECT_EQ(lines[i].substr(comma), std::string(", <") + names[i] + " ( mSec)>");
  }
  EXPECT_EQ(values[3], values[0] + values[1] + values[2]);
  EXPECT_EQ(lines[4], "# (SPS) Press 7: System Informations / Responses");
  EXPECT_EQ(lines[5], "");
}

TEST_F(ProbeEndToEnd, ADescriptionWithMarkupCharactersKeepsTheDocumentWellFormed) {
  PlcSim plc;
  // The Description line added after Profile's own lines is the one that must show up in the
  // title.
  dir.Write("plant.prf", Profile(plc.address(), "S7-300") + "Description: Line 3 & 4 <east>\r\n");
  const auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
  EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
  // Each character has to be escaped exactly once. Replacing "<" before "&" would turn the new
  // "&lt;" into "&amp;lt;" and fail here.
  EXPECT_NE(result.out.find("<Text>(SPS) Line 3 &amp; 4 &lt;east&gt;: System Informations / Responses</Text>"),
            std::string::npos);
}

TEST_F(ProbeEndToEnd, ProcessRoadsWithoutAController) {
  // No arguments: usage on standard error, nothing else, no pause.
  bool endedFirst = false;
  auto result = e2e::RunProbeBesideAPause(dir.path(), {}, {}, endedFirst);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("usage"), std::string::npos);
  EXPECT_TRUE(endedFirst);

  // A missing or incomplete profile: silent, no pause.
  dir.Write("half.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0\r\n");
  // half.prf has an address and a rack but no slot, and that is treated just like a file that does
  // not exist.
  for (const char* name : {"missing.prf", "half.prf"}) {
    result = e2e::RunProbeBesideAPause(dir.path(), {name}, {}, endedFirst);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_TRUE(endedFirst) << name;
  }

  // A rack that is not a whole number: exit code 1 and a diagnosis naming the profile.
  dir.Write("bad.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0 \r\nSPS-Slot...: 2\r\n");
  // The rack is "0" followed by a blank, and even that is refused. The slot is present, so this is
  // a complete profile with a bad value, unlike the silent half.prf.
  result = RunProbe(dir.path(), {"bad.prf", "Profiler.Prf"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("profile error"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(e2e::PathAsTheProbeSeesIt(dir.File("bad.prf"))), std::string::npos) << result.err;
  // Profiler.Prf was named, yet no trace may exist: the profile error has to end the run before
  // the trace file is created. No earlier run in this test asked for a trace, so none can be left
  // over.
  EXPECT_FALSE(std::ifstream(dir.File("Profiler.Trc")).good());

  // An unknown output flavour: exit code 1 before any output.
  dir.Write("good.prf", "IP-Addr....: 127.0.0.1:1\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n");
  // The profile is complete, so only the flavour can be the reason for the end.
  result = e2e::RunProbeBesideAPause(dir.path(), {"good.prf"}, {{"QUELBAR_OUTPUT", "json"}}, endedFirst);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("QUELBAR_OUTPUT"), std::string::npos) << result.err;
  EXPECT_TRUE(endedFirst);
}

TEST_F(ProbeEndToEnd, AnUncreatableTraceFileWritesOneLineAndPauses) {
  // A listener that never accepts: any connection the probe made stays in its queue.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  // The socket is non-blocking so that the accept at the end returns at once when its queue is
  // empty; a blocking one would hang in just the case the test wants to see.
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port field is still zero, so the system picks a free port here, and getsockname below
  // writes it back into address for the profile.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  dir.Write("plant.prf", Profile("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "S7-300"));
  // A directory with the trace file's name makes creating the file fail whatever the user's rights
  // are; taking away write permission would not stop root.
  std::filesystem::create_directory(dir.File("Profiler.Trc"));
  const auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "* Trace-File failed...\r\n");
  // Naming Profiler.Prf normally removes the closing pause, but this failure keeps it.
  EXPECT_GE(result.seconds, 0.95);
  // The system completes connections to a listening socket without the program's help, so an
  // attempt by the probe would still be queued here after the probe has ended.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the probe connected";  // no connection attempt
  ::close(listener);
}

// Line ends as a Windows console program writes them become "\n".
std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST_F(ProbeEndToEnd, HelpAndVersionAnswerOnStandardOutputAsArgumentOne) {
  const std::string usage = RunProbe(dir.path(), {}).err;
  // Stops the test if the usage text is not there; otherwise two empty strings could pass as equal
  // in the loop below.
  ASSERT_NE(usage.find("usage: Quelbar <profile file>"), std::string::npos) << usage;
  for (const char* word : {"--help", "-h"}) {
    // No plant.prf is written in this test, so the answer cannot depend on the second argument or
    // on reading a profile.
    const auto result = RunProbe(dir.path(), {word, "plant.prf"});
    EXPECT_EQ(result.exitCode, 0) << word;
    EXPECT_EQ(result.out, usage) << word;
    EXPECT_EQ(result.err, "") << word;
  }
  for (const char* word : {"--version", "-V"}) {
    const auto result = RunProbe(dir.path(), {word});
    EXPECT_EQ(result.exitCode, 0) << word;
    // The version is joined to the text at compile time, so QUELBAR_VERSION must be defined as a
    // string literal.
    EXPECT_EQ(WithoutCarriageReturns(result.out), "Quelbar " QUELBAR_VERSION "\n") << word;
    EXPECT_EQ(result.err, "") << word;
  }
  // Only as argument 1: after a profile they name a profile.
  const auto named = RunProbe(dir.path(), {"plant.prf", "--help"});
  // plant.prf does not exist here, so this run ends like one with a missing profile: exit code 0
  // and not a word, in particular no help text.
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_EQ(named.out + named.err, "");
  // Only these words, exactly: any other argument 1 with a dash is an option,
  // and these are none. PRTG is told in its error document.
  for (const char* word : {"--Help", "-v", "--version "}) {
    const auto result = RunProbe(dir.path(), {word});
    EXPECT_EQ(result.exitCode, 1) << word;
    // Both channels are told: the monitor reads the error document on standard output, and the
    // line on standard error goes with exit code 1. Only the starts are compared, because the rest
    // names the argument.
    EXPECT_EQ(result.out.rfind("\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>(SPS) Quelbar: usage: unknown option ", 0), 0u)
        << word << ": " << result.out;
    EXPECT_EQ(result.err.rfind("Quelbar: usage error: unknown ", 0), 0u) << word << ": " << result.err;
  }
}

TEST_F(ProbeEndToEnd, AVersionThatCannotBeWrittenEndsWithADiagnosis) {
  // A command of more than one word starts the probe through another program, where this device
  // path would not serve.
  if (e2e::ProbeCommand().size() != 1) GTEST_SKIP() << "/dev/full is a Linux device";
  e2e::ProcessLaunch launch;
  launch.argv = {e2e::ProbeCommand()[0], "--version"};
  // Each write to /dev/full fails with "no space left". With buffered output that may show only
  // when the buffer is flushed, so the probe must look at the result of the flush as well before
  // it ends with 0.
  launch.stdoutPath = "/dev/full";
  const auto result = e2e::RunProcess(launch);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Quelbar: output error: cannot write standard output: No space left on device\n");
}

TEST_F(ProbeEndToEnd, ExitCodeOfEachKindOfEnd) {
  PlcSim plc;
  dir.Write("orderly.prf", Profile(plc.address(), "S7-300"));
  // A LOGO! connection is not retried, so the refused run does without the two-second pause an S7
  // profile would add.
  dir.Write("refused.prf", Profile("127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort()), "LOGO!"));
  dir.Write("escaping.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Rack...: x\r\nSPS-Slot...: 2\r\n");
  // The line between 0 and 1 is whether the failure was reported in the output: a refused
  // connection is in the document and ends with 0, while an error that escapes leaves standard
  // output empty and ends with 1.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    bool output;  // something on standard output
    bool diagnosis;  // something on standard error
  } cases[] = {
      {"orderly", {"orderly.prf", "Profiler.Prf"}, 0, true, false},
      {"reported failure", {"refused.prf", "Profiler.Prf"}, 0, true, false},
      {"escaping error", {"escaping.prf"}, 1, false, true},
      {"usage", {}, 0, false, true},
      {"help", {"--help"}, 0, true, false},
      {"version", {"-V", "plant.prf"}, 0, true, false},
  };
  for (const auto& c : cases) {
    const auto result = RunProbe(dir.path(), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(!result.out.empty(), c.output) << c.name;
    EXPECT_EQ(!result.err.empty(), c.diagnosis) << c.name << ": " << result.err;
  }
}

// The monitoring-plugins form: the first line's state and the exit code for
// every state a run can end in. No closing pause: a plugin ends when it knows.
TEST_F(ProbeEndToEnd, PluginStatesAndExitCodes) {
  PlcSim plc;
  const std::string refused = "127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort());
  dir.Write("ok.prf", Profile(plc.address(), "S7-300", "SPS-Warn...: 20000\r\nSPS-Crit...: 30000\r\n"));
  // In the plugin range syntax a leading "@" turns the range round: it alerts inside 0 to 60000
  // ms, ends included. A response within a minute therefore sets off the alarm, which makes the
  // state certain without a slow controller.
  dir.Write("warning.prf", Profile(plc.address(), "S7-300", "SPS-Warn...: @0:60000\r\n"));
  // Both limits are hit at once, and the worse state has to win.
  dir.Write("critical.prf", Profile(plc.address(), "S7-1200", "SPS-Warn...: @0:60000\r\nSPS-Crit...: @0:60000\r\n"));
  // With the LOGO! there is no retry pause, which would otherwise delay the end that endedFirst
  // checks below.
  dir.Write("refused.prf", Profile(refused, "LOGO!"));
  dir.Write("badrange.prf", Profile(plc.address(), "S7-300", "SPS-Warn...: 10:5\r\n"));
  dir.Write("badrack.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Rack...: x\r\nSPS-Slot...: 2\r\n");
  // Ends that are silent or give 1 in the document flavours need codes of their own here, where 1
  // means WARNING: a missing profile goes from 0 to 3 and a bad rack from 1 to 3. A bad range
  // gives only a warning. The expected starts stop before any measured number.
  const struct {
    std::vector<std::string> arguments;
    const char* firstLineStart;
    int exitCode;
  } cases[] = {
      {{"ok.prf"}, "S7 OK - Press 7: response time ", 0},
      {{"warning.prf"}, "S7 WARNING - Press 7: Response time outside the warning range @0:60000 (Pdu Response-Time is ", 1},
      {{"critical.prf"}, "S7 CRITICAL - Press 7: Response time outside the critical range @0:60000", 2},
      {{"refused.prf"}, "S7 CRITICAL - Press 7: Unit Connection: SPS ", 2},
      {{"badrange.prf"}, "S7 WARNING - Press 7: Profile: SPS-Warn...: \"10:5\" is no range: ", 1},
      {{"missing.prf"}, "S7 UNKNOWN - missing.prf: the profile ", 3},
      {{"badrack.prf"}, "S7 UNKNOWN - badrack.prf: profile error: rack \"x\" in the profile ", 3},
      {{}, "S7 UNKNOWN - Quelbar: usage: no profile named", 3},
  };
  for (const auto& c : cases) {
    bool endedFirst = false;
    const auto result = e2e::RunProbeBesideAPause(dir.path(), c.arguments, {{"QUELBAR_OUTPUT", "Nagios"}}, endedFirst);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(result.exitCode, c.exitCode) << shown << ": " << result.out;
    EXPECT_EQ(result.out.rfind(c.firstLineStart, 0), 0u) << shown << ": " << result.out;
    const std::vector<std::string> lines = e2e::PluginLines(result.out);
    EXPECT_FALSE(lines.empty()) << shown;
    EXPECT_TRUE(endedFirst) << shown;  // a plugin ends as soon as it knows
  }
  // Performance data on the first line: every channel, the limits on the response time.
  const auto ok = RunProbe(dir.path(), {"ok.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
  // Skips the three characters of the separator. If it were missing, npos + 3 would wrap round to
  // 2 and the text from there on would fail the next check.
  const std::string perfdata = ok.out.substr(ok.out.find(" | ") + 3);
  EXPECT_EQ(perfdata.rfind("'Pdu Connection-Time'=", 0), 0u) << perfdata;
  EXPECT_NE(perfdata.find("ms 'Get Szl/Block-Listing'="), std::string::npos) << perfdata;
  // The response time is the last item on the line, so its two limits must be followed directly by
  // the line end.
  EXPECT_NE(perfdata.find("ms;20000;30000" + e2e::PluginLineEnd()), std::string::npos) << perfdata;

  // "/Check" keeps its lines and ends with exit code 0.
  const auto check = RunProbe(dir.path(), {"ok.prf", "/Check", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out.rfind("* SPS Catalog.........:  Reading is OK\r\n", 0), 0u) << check.out;
}

// The performance data as Monitoring::Plugin reads it: every channel under
// its own label with its unit, the response-time limits as the same ranges.
TEST_F(ProbeEndToEnd, PluginPerformanceDataAsMonitoringPluginReadsIt) {
  PlcSim plc;
  // The expected ranges are in their shortest form: a start of 0 is the default, so "0:2000" comes
  // back as "2000". "~:1500" has no lower end and "10:" no upper one, and both must keep their
  // marks. The last case has no limits, so both fields must be empty.
  const struct {
    const char* limits;
    const char* warning;
    const char* critical;
  } cases[] = {
      {"SPS-Warn...: 1000\r\nSPS-Crit...: 0:2000\r\n", "1000", "2000"},
      {"SPS-Warn...: ~:1500\r\nSPS-Crit...: 10:\r\n", "~:1500", "10:"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    dir.Write("plant.prf", Profile(plc.address(), "S7-300", c.limits));
    const auto result = RunProbe(dir.path(), {"plant.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
    const std::vector<std::string> items = e2e::PluginPerfdata(result.out, result.exitCode);
    ASSERT_EQ(items.size(), 4u) << result.out;
    const char* labels[] = {"Pdu Connection-Time", "Get Szl/Block-Listing", "Pdu Disconnect-Time", "Pdu Response-Time"};
    std::vector<long> values;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::vector<std::string> fields;
      std::istringstream line(items[i]);
      for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
      // std::getline yields no field after a trailing tab, so an item without limits can give
      // fewer fields than it has columns. Filling up with empty strings makes the fixed positions
      // below valid.
      fields.resize(7);
      EXPECT_EQ(fields[0], labels[i]);
      EXPECT_EQ(fields[2], "ms") << labels[i];
      values.push_back(std::stol(fields[1]));
      // The profile's limits apply to the response time, the last of the four; the other channels
      // must carry none.
      const bool limited = i == 3;
      EXPECT_EQ(fields[3], limited ? c.warning : "") << labels[i];
      EXPECT_EQ(fields[4], limited ? c.critical : "") << labels[i];
    }
    EXPECT_EQ(values[3], values[0] + values[1] + values[2]) << result.out;
  }
}

// Health items against the simulated controller, running and stopped, in
// every flavour: the channels after the timing channels, the alarm on the run
// state, and the verdict of the plugin form.
TEST_F(ProbeEndToEnd, HealthOfARunningAndAStoppedCpuInEveryFlavour) {
  // Nagios items read value;warning;critical. "'CPU Run'=0;;1: " has no warning range and is
  // critical below 1, so the stopped CPU alarms; "~:0" for the fault LEDs is critical above 0.
  // Only this flavour turns the stop into exit code 2; the others keep 0 and leave the verdict to
  // the limits or text they write.
  const struct {
    bool stopped;
    const char* flavour;
    std::vector<std::string> expected;  // texts the output must hold, in this order
    int exitCode;
  } cases[] = {
      {false, "Xml",
       {"<Channel>Pdu Response-Time</Channel>", "<Channel>CPU Run</Channel>", "<LimitMode>1</LimitMode>",
        "<LimitMinError>1</LimitMinError>", "<LimitErrorMsg>CPU not in RUN</LimitErrorMsg>",
        "<Value>1</Value></Result>", "<Channel>Cycle Time</Channel>", "<CustomUnit>ms</CustomUnit>",
        "<Channel>Cycle Time Max</Channel>", "<Channel>Fault LEDs</Channel>", "<LimitMaxError>0</LimitMaxError>",
        "<Channel>Free Connections</Channel>", "<LimitMinWarning>1</LimitMinWarning>",
        "<Channel>Diagnostic Events</Channel>", "<Text>(SPS) Press 7: System Informations / Responses</Text>"},
       0},
      {true, "Xml", {"<Channel>CPU Run</Channel>", "<Value>0</Value></Result>", "<Text>(SPS) Press 7: CPU in STOP"}, 0},
      {true, "Statistic", {"Message.CPU_Run: CPU Run ()\r\nStatistic.CPU_Run: 0\r\n", "# (SPS) Press 7: CPU in STOP"}, 0},
      {true, "ConText", {"ConText.CPU_Run 0, <CPU Run ()>\r\n", "ConText.Fault_LEDs 0, <Fault LEDs (#)>"}, 0},
      {false, "Nagios", {"S7 OK - Press 7: response time ", "'CPU Run'=1;;1: ", "'Fault LEDs'=0;;~:0 "}, 0},
      {true, "Nagios", {"S7 CRITICAL - Press 7: CPU not in RUN (STOP) (CPU Run is 0) | ", "'CPU Run'=0;;1: "}, 2},
  };
  for (const auto& c : cases) {
    PlcSim plc(c.stopped ? std::vector<std::string>{"--stopped"} : std::vector<std::string>{});
    WriteProfile(plc, "S7-300", "SPS-Health.: All\r\n");
    const auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", c.flavour}});
    const std::string label = std::string(c.flavour) + (c.stopped ? " stopped" : " running");
    EXPECT_EQ(result.exitCode, c.exitCode) << label;
    std::size_t at = 0;
    for (const std::string& text : c.expected) {
      // Each search starts where the last text was found, which enforces the order. It starts at
      // that match and not behind it, so the same text listed twice in a row would be satisfied by
      // one occurrence.
      at = result.out.find(text, at);
      ASSERT_NE(at, std::string::npos) << label << ": " << text << "\n" << result.out;
    }
    if (std::string(c.flavour) == "Xml") {
      EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
    }
  }
}

TEST_F(ProbeEndToEnd, HealthOnALogoAndAnUnknownWordAndInTheCheckRun) {
  PlcSim plc;
  WriteProfile(plc, "LOGO!", "SPS-Health.: All\r\n");
  auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "ConText"}});
  // On a LOGO! the health items are left out with one note, and the ordinary channels follow
  // directly after it.
  EXPECT_EQ(result.out.rfind("# Note: Health items (SPS-Health.:) are not available for LOGO!\r\nConText.", 0), 0u)
      << result.out;

  WriteProfile(plc, "S7-300", "SPS-Health.: State, Cycles\r\n");
  result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "ConText"}});
  // An unknown item is reported ahead of the channels, but it does not cancel the known ones:
  // State in the same list still has to give the CPU Run channel.
  EXPECT_EQ(result.out.rfind("# Error: Profile: SPS-Health.: unknown item \"Cycles\"", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("ConText.CPU_Run 1, <CPU Run ()>\r\n"), std::string::npos) << result.out;

  WriteProfile(plc, "S7-300", "SPS-Health.: All\r\n");
  result = RunProbe(dir.path(), {"plant.prf", "/Check", "Profiler.Prf"});
  // The health lines come straight after the last line of the ordinary check. The text stops at
  // "last " because the cycle times after it vary.
  EXPECT_NE(result.out.find("* Max Bus Rate......:  187 K-Bps\r\n* Health State.........:  RUN\r\n"
                            "* Health Cycle.........:  last "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("* Health Connections...:  14 free\r\n* Health Diagnostics...:  "), std::string::npos)
      << result.out;
}

// Profile mistakes that used to pass in silence: a byte-order mark is
// skipped; a misspelt key is named by the check run and the plugin form,
// while the documents stay as they are.
TEST_F(ProbeEndToEnd, ProfileMistakesAreDiagnosed) {
  PlcSim plc;
  // The mark sits directly before the first key, which would not be recognised if the mark were
  // taken as part of it.
  dir.Write("plant.prf", "\xEF\xBB\xBF" + Profile(plc.address(), "S7-300"));
  ExpectTimedDocument(RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}), "Get Szl/Block-Listing");

  std::string misspelt = Profile(plc.address(), "S7-300");
  // The old key with its colon and blank is 13 characters long, and the new one has a dot less. If
  // Profile() no longer wrote this key, find would give npos and replace would throw, so the test
  // cannot pass on an unchanged profile.
  misspelt.replace(misspelt.find("SPS-Slot...: "), 13, "SPS-Slot..: ");
  dir.Write("plant.prf", misspelt);
  auto result = RunProbe(dir.path(), {"plant.prf", "/Check", "CPU_State"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("* line 3 starts with \"SPS-Slot..: \", which looks like a misspelt key; did you mean "
                            "\"SPS-Slot...: \"?\r\n"),
            std::string::npos)
      << result.out;
  // Arguments are counted from 1 with the profile as the first, so the word after "/Check" is
  // number 3. The keyword is written with a hyphen, as in KeywordRuns; the underscore makes it
  // unknown.
  EXPECT_NE(result.out.find("* argument 3 \"CPU_State\" is no keyword"), std::string::npos) << result.out;

  result = RunProbe(dir.path(), {"plant.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
  EXPECT_EQ(result.exitCode, 3) << result.out;  // still no slot: nothing was judged
  EXPECT_NE(result.out.find("looks like a misspelt key"), std::string::npos) << result.out;
  e2e::PluginPerfdata(result.out, result.exitCode);

  result = RunProbe(dir.path(), {"plant.prf"});
  EXPECT_EQ(result.out, "");  // the documents end silently, as before

  // This line stands tenth because Profile() writes nine before the extra text; a change to that
  // helper moves the number expected below. The slot is intact this time, so the run can judge the
  // controller and ends as a warning with 1, not as unknown with 3.
  dir.Write("plant.prf", Profile(plc.address(), "S7-300", "SPS-Value.: MW0; INT; Level\r\n"));
  result = RunProbe(dir.path(), {"plant.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_EQ(result.out.rfind("S7 WARNING - Press 7: line 10 starts with \"SPS-Value.: \"", 0), 0u) << result.out;
  e2e::PluginPerfdata(result.out, result.exitCode);
}
