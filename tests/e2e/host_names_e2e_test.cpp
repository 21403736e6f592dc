// Host names in the profile's address, end to end: "localhost", a name from
// the hosts file, a name the name server does not know, and a name server
// that never answers. All but "localhost" run the probe in a mount namespace
// of its own, with a hosts file, resolv.conf and nsswitch.conf of the test
// bound over the machine's, and a name server of the test on loopback: no
// query leaves the machine. That needs root (unshare, port 53).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"
#include "e2e/name_server.h"

using e2e::CrLfLines;
using e2e::PlcSim;
using e2e::RunProbe;
using e2e::Profile;
using e2e::TestNameServer;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

constexpr double kLookupBoundSeconds = 6;

// In CI every stage must run; elsewhere a machine without root may skip.
bool Required() {
  const char* ci = std::getenv("QUELBAR_CI");
  return ci != nullptr && std::string(ci) == "1";
}

// The trace's messages, without their time stamps.
std::vector<std::string> TraceMessages(const std::string& trace) {
  std::vector<std::string> messages;
  for (const std::string& line : CrLfLines(trace)) messages.push_back(line.substr(9));
  return messages;
}

// The resolver's words for a name that does not exist: c-ares's, or those of
// Windows for the Windows program.
std::string NoSuchNameReason() {
  return e2e::PathAsTheProbeSeesIt("/") == "/" ? "Domain name not found" : "Host not found.";
}

std::string FailureDocument(const std::string& failure) {
  return "\r\n<Prtg>\r\n# Error: " + failure +
         "\r\n\r\n<Text>(SPS) Press 7: System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n";
}

void ExpectChannelsWithoutFailure(const e2e::ProcessResult& result) {
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find("# Error"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("<Channel>Pdu Response-Time</Channel>"), std::string::npos) << result.out;
  EXPECT_TRUE(testing_support::WellFormedXml(result.out));
}

class HostNames : public ::testing::Test {
 protected:
  // The machine's name service as the probe will see it: the hosts file
  // first, then DNS at the test's name server.
  void SetUpNames(const std::string& hosts, const TestNameServer& server) {
    names.Write("hosts", hosts);
    names.Write("resolv.conf", "nameserver " + server.address() + "\n");
    names.Write("nsswitch.conf", "hosts: files dns\n");
  }

  // False (and the test skipped or failed) where the probe cannot be given a
  // name service of its own.
  bool Isolatable(const TestNameServer& server) {
    e2e::ProcessLaunch probe;
    probe.argv = {"/usr/bin/unshare", "--mount", "--", "/bin/true"};
    probe.timeoutSeconds = 10;
    if (server.listening() && e2e::RunProcess(probe).exitCode == 0) return true;
    if (Required()) ADD_FAILURE() << "cannot run the probe in a mount namespace with a name server on port 53";
    return false;
  }

  // Runs the probe in a mount namespace where the files of SetUpNames are the machine's.
  e2e::ProcessResult RunIsolated(const std::vector<std::string>& arguments,
                                 const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    e2e::ProcessLaunch launch;
    launch.argv = {"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
                   "mount --bind \"$1\"/hosts /etc/hosts && mount --bind \"$1\"/resolv.conf /etc/resolv.conf && "
                   "mount --bind \"$1\"/nsswitch.conf /etc/nsswitch.conf && shift && exec \"$@\"",
                   "sh", names.path()};
    for (const std::string& word : e2e::ProbeCommand()) launch.argv.push_back(word);
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.workingDirectory = dir.path();
    launch.environment = environment;
    launch.timeoutSeconds = 60;
    return e2e::RunProcess(launch);
  }

  TempDir dir;
  TempDir names;
};

}  // namespace

TEST_F(HostNames, LocalhostReachesTheController) {
  PlcSim plc;
  const std::string address = "localhost:" + std::to_string(plc.port());
  dir.Write("plant.prf", Profile(address, "S7-300"));
  ExpectChannelsWithoutFailure(RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}));
  const std::vector<std::string> trace = TraceMessages(ReadFile(dir.File("Profiler.Trc")));
  ASSERT_GE(trace.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(trace.begin() + 2, trace.begin() + 7),
            (std::vector<std::string>{"VKO IP=" + address + ",SPS=S7-300", "SPS Starting Connection...",
                                      "SPS Host-Name: localhost = 127.0.0.1", "SPS Connection-Type: PG",
                                      "SPS Unit Connection: OK"}));
}

TEST_F(HostNames, NamesFromTheHostsFileAskNoNameServer) {
  TestNameServer server(TestNameServer::Mode::NoSuchName);
  if (!Isolatable(server)) GTEST_SKIP() << "needs root: a mount namespace and port 53";
  SetUpNames("127.0.0.1 localhost\n127.0.0.1 press7.plant.test press7\n", server);
  PlcSim plc;
  for (const char* family : {"S7-300", "LOGO!"}) {
    for (const std::string name : {"press7.plant.test", "press7"}) {
      const std::string address = name + ":" + std::to_string(plc.port());
      dir.Write("plant.prf", Profile(address, family));
      ExpectChannelsWithoutFailure(RunIsolated({"plant.prf", "Profiler.Prf"}));
      const std::vector<std::string> trace = TraceMessages(ReadFile(dir.File("Profiler.Trc")));
      ASSERT_GE(trace.size(), 5u) << name;
      EXPECT_EQ(trace[4], "SPS Host-Name: " + name + " = 127.0.0.1") << family;
      const std::string connected = std::string(family) == "LOGO!"
                                        ? "SPS Connected: " + address + ", LTsap=02.00, RTsap=20.00"
                                        : "SPS Connected: " + address + " Rack=0, Slot=2";
      EXPECT_NE(std::find(trace.begin(), trace.end(), connected), trace.end()) << family;
    }
  }
  EXPECT_EQ(server.queries(), 0);
}

TEST_F(HostNames, ANameTheNameServerDoesNotKnowFailsTheConnectionWithoutRetry) {
  TestNameServer server(TestNameServer::Mode::NoSuchName);
  if (!Isolatable(server)) GTEST_SKIP() << "needs root: a mount namespace and port 53";
  SetUpNames("127.0.0.1 localhost\n", server);
  dir.Write("plant.prf", Profile("no-such-host.invalid:1102", "S7-300"));

  auto result = RunIsolated({"plant.prf", "Profiler.Prf"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string reason = "Host-Name no-such-host.invalid not resolved: " + NoSuchNameReason();
  EXPECT_EQ(result.out, FailureDocument("Unit Connection: SPS " + reason));
  const std::vector<std::string> trace = TraceMessages(ReadFile(dir.File("Profiler.Trc")));
  EXPECT_EQ(std::vector<std::string>(trace.begin() + 3, trace.end()),
            (std::vector<std::string>{"SPS Starting Connection...",
                                      "SPx Unit Connection --> SPS " + reason,
                                      "SPS Ending Connection..."}));
  EXPECT_GE(server.queries(), 1);

  result = RunIsolated({"plant.prf", "/Check", "Profiler.Prf"});
  EXPECT_EQ(result.out, "* SPS Function.......:  Unit Connection failed...\r\n* Unit Connection: SPS " + reason + "\r\n");

  // A monitoring plugin's verdict: CRITICAL, as for a refused connection.
  result = RunIsolated({"plant.prf"}, {{"QUELBAR_OUTPUT", "Nagios"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out.rfind("S7 CRITICAL - Press 7: Unit Connection: SPS " + reason, 0), 0u) << result.out;
  e2e::PluginPerfdata(result.out, result.exitCode);
}

// glibc's resolver waits 10 s for one silent name server (two tries of 5 s),
// c-ares with its defaults over a minute: the probe gives up after its bound,
// or at the run's deadline when that comes first. Which of them ended the
// lookup, the document says; the wall clock only shows it was not sooner.
TEST_F(HostNames, ASilentNameServerCostsNoMoreThanTheLookupBound) {
  TestNameServer server(TestNameServer::Mode::Silent);
  if (!Isolatable(server)) GTEST_SKIP() << "needs root: a mount namespace and port 53";
  SetUpNames("127.0.0.1 localhost\n", server);

  dir.Write("plant.prf", Profile("press7.plant.test", "S7-300"));
  auto result = RunIsolated({"plant.prf", "Profiler.Prf"});
  EXPECT_EQ(result.out, FailureDocument("Unit Connection: SPS Host-Name press7.plant.test not resolved: "
                                        "no answer within 6 s"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_GE(result.seconds, kLookupBoundSeconds);

  dir.Write("plant.prf", Profile("press7.plant.test", "S7-300", "SPS-Timeout: 3\r\n"));
  result = RunIsolated({"plant.prf", "Profiler.Prf"});
  // SPS-Timeout is one of the newer keys: a run that reached no controller is
  // PRTG's error, with its reason.
  EXPECT_EQ(result.out,
            "\r\n<Prtg>\r\n# Error: run deadline of 3 s reached\r\n<Error>1</Error>\r\n"
            "<Text>(SPS) Press 7: run deadline of 3 s reached</Text>\r\n\r\n</Prtg>\r\n");
  EXPECT_FALSE(result.timedOut);
  EXPECT_GE(result.seconds, 3);
  EXPECT_GE(server.queries(), 2);
}
