// What a default S7 sensor run puts on the wire, read by an independent
// decoder: tshark captures the run on loopback and its S7 dissector names the
// requests. The probe's own timings cannot show a request sent twice, in
// another order, or to the wrong TSAP; the capture can.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "e2e/e2e_support.h"

using e2e::Background;
using e2e::PlcSim;
using testing_support::TempDir;

namespace {

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// True once a packet to the controller's port with the FIN flag was seen: the
// probe has closed its side, so every request it made is in the capture file.
// (tshark prints Booleans as 1 up to 4.0, as True after.)
bool SawClientFin(const std::string& output, const std::string& port) {
  for (const std::string& line : Lines(output)) {
    if (line == port + "\t1" || line == port + "\tTrue") return true;
  }
  return false;
}

// Runs the probe once against plcsim with the profile's extra lines while
// tshark captures, and answers every packet towards the controller that
// carries the ISO connection request or an S7 PDU, one line each, with the
// given fields. Skips the test where the traffic cannot be captured.
std::vector<std::string> CapturedRequests(const std::string& profileExtra, const std::vector<std::string>& fields,
                                          const std::vector<std::string>& plcOptions = {}) {
  const std::string tshark = FindOnPath("tshark");
  if (tshark.empty()) {
    ADD_FAILURE() << "tshark is not installed (Debian package tshark): the traffic cannot be decoded";
    return {};
  }
  PlcSim plc(plcOptions);
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300", profileExtra));
  const std::string port = std::to_string(plc.port());
  const std::string pcap = dir.File("run.pcap");

  // Writes the capture file and, packet by packet (-P -l), the destination
  // port and FIN flag, so the test knows when the run's last packet is in.
  Background capture({tshark, "-i", "lo", "-f", "tcp port " + port, "-w", pcap, "-P", "-l", "-T", "fields", "-e",
                      "tcp.dstport", "-e", "tcp.flags.fin"});
  const bool capturing = capture.WaitFor(
      [](const std::string& said) { return said.find("Capture started") != std::string::npos; }, 60);
  if (!capturing) {
    capture.Stop(SIGKILL);
    const std::string& said = capture.output();
    if (said.find("permission to capture") != std::string::npos ||
        said.find("Operation not permitted") != std::string::npos) {
      std::cout << "[ skipped  ] capturing on the loopback interface is not permitted here (root or CAP_NET_RAW "
                   "and CAP_NET_ADMIN for dumpcap are needed):\n"
                << said;
      return {"skipped"};
    }
    ADD_FAILURE() << "tshark did not start capturing:\n" << said;
    return {};
  }

  // The line form: it has room for every value (the wire is the same in each form).
  const auto run = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", "Statistic"}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("# Error"), std::string::npos) << run.out;
  EXPECT_TRUE(capture.WaitFor([&](const std::string& said) { return SawClientFin(said, port); }, 30))
      << capture.output();
  const int status = capture.Stop(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tshark status " << status << "\n"
                                                            << capture.output();

  e2e::ProcessLaunch decode;
  decode.argv = {tshark, "-r", pcap, "-d", "tcp.port==" + port + ",tpkt",
                 "-Y", "tcp.dstport == " + port + " && (cotp.type == 0x0e || s7comm)",
                 "-T", "fields", "-E", "separator=,"};
  for (const std::string& field : fields) {
    decode.argv.push_back("-e");
    decode.argv.push_back(field);
  }
  const auto decoded = e2e::RunProcess(decode);
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  return Lines(decoded.out);
}

}  // namespace

TEST(ProbeTraffic, DefaultS7RunSendsConnectionSetupClockSzlDirectoryAndBlockList) {
  const auto requests = CapturedRequests(
      "", {"cotp.type", "cotp.dst-tsap", "s7comm.header.rosctr", "s7comm.param.func", "s7comm.param.userdata.type",
           "s7comm.param.userdata.funcgroup", "s7comm.param.userdata.subfunc", "s7comm.data.userdata.szl_id"});
  if (requests == std::vector<std::string>{"skipped"}) GTEST_SKIP();
  // Columns: COTP type, called TSAP, ROSCTR, job function, userdata type
  // (4: request), function group, subfunction, SZL ID.
  const std::vector<std::string> expected = {
      "0x0e,0x0102,,,,,,",       // ISO connection request: PG connection (1), rack 0, slot 2
      "0x0f,,1,0xf0,,,,",        // job: setup communication
      "0x0f,,7,,4,7,1,",         // userdata request, time functions: read clock
      "0x0f,,7,,4,4,1,0x0000",   // userdata request, CPU functions: read SZL, ID 0x0000 (directory)
      "0x0f,,7,,4,3,1,",         // userdata request, block functions: list blocks
  };
  EXPECT_EQ(requests, expected);
}

TEST(ProbeTraffic, HealthReadsFollowTheTimedRequestsAndEndTheRun) {
  const auto requests = CapturedRequests("SPS-Health.: All\r\n",
                                         {"s7comm.header.rosctr", "s7comm.param.func",
                                          "s7comm.param.userdata.funcgroup", "s7comm.data.userdata.szl_id",
                                          "s7comm.data.userdata.szl_index"});
  if (requests == std::vector<std::string>{"skipped"}) GTEST_SKIP();
  // Columns: ROSCTR, job function, function group, SZL ID, SZL index.
  const std::vector<std::string> expected = {
      ",,,,",                    // ISO connection request
      "1,0xf0,,,",               // setup communication
      "7,,7,,",                  // read clock
      "7,,4,0x0000,0x0000",      // SZL directory
      "7,,3,,",                  // block list
      "7,,4,0x0424,0x0000",      // the mode
      "7,,4,0x0222,0x0001",      // OB1's start information
      "7,,4,0x0074,0x0000",      // the LEDs
      "7,,4,0x0132,0x0001",      // the communication status
      "7,,4,0x01a0,0x000a",      // the ten newest diagnostic entries
  };
  EXPECT_EQ(requests, expected);
}

// 45 values of every width (in the Statistic form, which has room for all of
// them; PRTG's Xml takes 50 channels). plcsim answers a 480-byte PDU (Snap7's server),
// so a request holds up to (480 - 10 - 2) / 12 = 39 items, and the largest
// answer of 20 items is 12 + 2 + 20 * (4 + 4) = 174 bytes: Snap7's 20 items
// per call is the bound, and the 45 values go in calls of 20, 20 and 5, after
// the timed requests and before the connection ends.
TEST(ProbeTraffic, ValuesGoInAsFewMultiReadRequestsAsTheItemLimitAllows) {
  std::string lines;
  for (int i = 0; i < 15; ++i) {
    const std::string n = std::to_string(i);
    lines += "SPS-Value..: M" + std::to_string(i / 8) + "." + std::to_string(i % 8) + ";; Bit " + n + "\r\n";
    lines += "SPS-Value..: MW" + std::to_string(10 + 2 * i) + "; INT; Word " + n + "\r\n";
    lines += "SPS-Value..: MD" + std::to_string(50 + 4 * i) + "; REAL; Real " + n + "\r\n";
  }
  const auto requests =
      CapturedRequests(lines, {"s7comm.header.rosctr", "s7comm.param.func", "s7comm.param.itemcount"});
  if (requests == std::vector<std::string>{"skipped"}) GTEST_SKIP();
  // Columns: ROSCTR, job function (0x04: read variables), items.
  const std::vector<std::string> expected = {
      ",,",        // ISO connection request
      "1,0xf0,",   // setup communication
      "7,,",       // read clock
      "7,,",       // SZL directory
      "7,,",       // block list
      "1,0x04,20", // the values, in as few calls as fit
      "1,0x04,20",
      "1,0x04,5",
  };
  EXPECT_EQ(requests, expected);
}
