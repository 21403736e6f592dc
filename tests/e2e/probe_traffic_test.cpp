// What a default S7 sensor run puts on the wire, read by an independent
// decoder: tshark captures the run on loopback and its S7 dissector names the
// requests. The probe's own timings cannot show a request sent twice, in
// another order, or to the wrong TSAP; the capture can.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace

TEST(ProbeTraffic, DefaultS7RunSendsConnectionSetupClockSzlDirectoryAndBlockList) {
  const std::string tshark = FindOnPath("tshark");
  if (tshark.empty()) GTEST_SKIP() << "tshark is not installed (Debian package tshark): the traffic cannot be decoded";

  PlcSim plc;
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300"));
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
      GTEST_SKIP() << "capturing on the loopback interface is not permitted here (root or CAP_NET_RAW and "
                      "CAP_NET_ADMIN for dumpcap are needed):\n" << said;
    }
    FAIL() << "tshark did not start capturing:\n" << said;
  }

  const auto run = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Get Szl/Block-Listing"), std::string::npos) << run.out;
  EXPECT_TRUE(capture.WaitFor([&](const std::string& said) { return SawClientFin(said, port); }, 30))
      << capture.output();
  const int status = capture.Stop(SIGINT);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tshark status " << status << "\n" << capture.output();

  // Every packet towards the controller that carries the ISO connection
  // request or an S7 PDU, one line each.
  e2e::ProcessSpec decode;
  decode.argv = {tshark, "-r", pcap, "-d", "tcp.port==" + port + ",tpkt",
                 "-Y", "tcp.dstport == " + port + " && (cotp.type == 0x0e || s7comm)",
                 "-T", "fields", "-E", "separator=,",
                 "-e", "cotp.type", "-e", "cotp.dst-tsap",
                 "-e", "s7comm.header.rosctr", "-e", "s7comm.param.func",
                 "-e", "s7comm.param.userdata.type", "-e", "s7comm.param.userdata.funcgroup",
                 "-e", "s7comm.param.userdata.subfunc", "-e", "s7comm.data.userdata.szl_id"};
  const auto decoded = e2e::RunProcess(decode);
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;

  // Columns: COTP type, called TSAP, ROSCTR, job function, userdata type
  // (4: request), function group, subfunction, SZL ID.
  const std::vector<std::string> expected = {
      "0x0e,0x0102,,,,,,",       // ISO connection request: PG connection (1), rack 0, slot 2
      "0x0f,,1,0xf0,,,,",        // job: setup communication
      "0x0f,,7,,4,7,1,",         // userdata request, time functions: read clock
      "0x0f,,7,,4,4,1,0x0000",   // userdata request, CPU functions: read SZL, ID 0x0000 (directory)
      "0x0f,,7,,4,3,1,",         // userdata request, block functions: list blocks
  };
  EXPECT_EQ(Lines(decoded.out), expected) << decoded.out << decoded.err;
}
