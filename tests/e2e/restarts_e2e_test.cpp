// Restarts and program loads against the simulated controller: each raises
// its warning in the next scan and the warning clears once the window has
// passed, by the controller's clock; the identifications are kept between
// scans in a file for the owner alone, and "/Check" shows them.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "e2e/e2e_support.h"

using e2e::PlcSim;
using e2e::RunProbe;
using testing_support::TempDir;

namespace {

// Wide enough that the scans after a restart or a load still fall inside it
// on a loaded machine or under the sanitizers (a scan there can take a second).
constexpr int kWindowSeconds = 8;

class RestartsEndToEnd : public ::testing::Test {
 protected:
  void WriteProfile(const PlcSim& plc, const std::string& health, const std::string& extra = "") {
    dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300",
                                        "SPS-Health.: " + health + "\r\nSPS-Window.: " +
                                            std::to_string(kWindowSeconds) + "s\r\nSPS-State..: " + dir.File("state") +
                                            "\r\n" + extra));
  }
  e2e::ProcessResult Scan(const std::string& flavour = "Nagios") {
    return RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", flavour}});
  }
  // Long enough for everything stamped until now to leave the window: the
  // stamps are to the second.
  static void LetTheWindowPass() { std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds + 1)); }
  TempDir dir;
};

std::string StatusLine(const e2e::ProcessResult& result) { return result.out.substr(0, result.out.find('\n')); }

TEST_F(RestartsEndToEnd, ARestartWarnsUntilTheWindowHasPassed) {
  if (e2e::WindowsProgram()) GTEST_SKIP() << "plcsim's clock and the signals are those of this host";
  PlcSim plc;
  WriteProfile(plc, "Restarts");
  auto result = Scan();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("'Restarts'=0;~:0 'Since Startup'="), std::string::npos) << result.out;

  ASSERT_TRUE(plc.Signal(SIGUSR1, "plcsim restarted"));
  result = Scan();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_EQ(StatusLine(result).rfind("S7 WARNING - Press 7: CPU restarted 20", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("'Restarts'=1;~:0 'Since Startup'="), std::string::npos) << result.out;
  result = Scan("Xml");
  EXPECT_NE(result.out.find("<Channel>Since Startup</Channel>\r\n<Unit>TimeSeconds</Unit>\r\n<Value>"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("<Text>(SPS) Press 7: CPU restarted 20"), std::string::npos) << result.out;

  LetTheWindowPass();
  result = Scan();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("'Restarts'=0;~:0 "), std::string::npos) << result.out;
}

TEST_F(RestartsEndToEnd, AProgramLoadWarnsUntilTheWindowHasPassed) {
  PlcSim plc({"--program-id", "2A001351"});
  WriteProfile(plc, "Changes");
  // The first scan records and does not warn.
  auto result = Scan();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("'Program Changes'=0;~:0 'Hardware Changes'=0;~:0"), std::string::npos) << result.out;
  // The Windows program's folder is judged by its access list, which no
  // POSIX mode under Wine shows.
  struct stat kept {};
  ASSERT_EQ(::stat(dir.File("state").c_str(), &kept), 0);
  if (!e2e::WindowsProgram()) {
    EXPECT_EQ(kept.st_mode & 077, 0u);
  }

  ASSERT_TRUE(plc.Signal(SIGUSR2, "plcsim program loaded 2B011452"));
  result = Scan();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_EQ(StatusLine(result).rfind("S7 WARNING - Press 7: program changed 20", 0), 0u) << result.out;
  EXPECT_NE(StatusLine(result).find(" (checksum 2B01 1452, was 2A00 1351) (Program Changes is 1) | "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("'Hardware Changes'=0;~:0"), std::string::npos) << result.out;

  result = RunProbe(dir.path(), {"plant.prf", "/Check", "Profiler.Prf"});
  const std::size_t line = result.out.find("* Health Changes.......:  program 2B01 1452, hardware ");
  ASSERT_NE(line, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(", valid flag 0x5656; program last changed 20", line), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" (was 2A00 1351), hardware not seen changing\r\n", line), std::string::npos)
      << result.out;

  LetTheWindowPass();
  result = Scan();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("'Program Changes'=0;~:0"), std::string::npos) << result.out;
}

// The selector and protection level in the forms that chart them; no alarm.
TEST_F(RestartsEndToEnd, ModeSelectorAndProtectionLevelInEveryForm) {
  PlcSim plc({"--selector", "RUN"});
  WriteProfile(plc, "Protection");
  const struct {
    const char* flavour;
    std::vector<std::string> expected;
  } cases[] = {
      {"Xml", {"<Channel>Mode Selector</Channel>", "<Value>1</Value>", "<Channel>Protection Level</Channel>"}},
      {"Nagios", {"S7 OK - Press 7: ", "'Mode Selector'=1 'Protection Level'=1"}},
      {"Statistic", {"Statistic.Mode_Selector: 1\r\n", "Statistic.Protection_Level: 1\r\n"}},
      {"ConText", {"ConText.Mode_Selector 1, <Mode Selector ()>", "ConText.Protection_Level 1"}},
      {"Prometheus", {"Mode Selector", "Protection Level"}},
      {"Json", {"\"Mode Selector\"", "\"Protection Level\""}},
  };
  for (const auto& c : cases) {
    const auto result = Scan(c.flavour);
    EXPECT_EQ(result.exitCode, 0) << c.flavour << "\n" << result.out;
    std::size_t at = 0;
    for (const std::string& text : c.expected) {
      at = result.out.find(text, at);
      ASSERT_NE(at, std::string::npos) << c.flavour << ": " << text << "\n" << result.out;
    }
  }
}

// A plant that wants to know of RUN-P sets a range on the selector.
TEST_F(RestartsEndToEnd, ARangeOnTheSelectorWarns) {
  const struct {
    const char* selector;
    int exitCode;
    const char* statusStart;
  } cases[] = {
      {"RUN-P", 1, "S7 WARNING - Press 7: Mode selector in RUN-P (Mode Selector is 2) | "},
      {"RUN", 0, "S7 OK - Press 7: response time "},
  };
  for (const auto& c : cases) {
    PlcSim plc({"--selector", c.selector});
    WriteProfile(plc, "Protection", "SPS-Switch.: @2:2\r\n");
    const auto result = Scan();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_EQ(StatusLine(result).rfind(c.statusStart, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("'Mode Selector'="), std::string::npos) << result.out;
  }
}

// The Web API road knows a restart by the CPU id Api.Ping answers, kept
// between scans, on every firmware; the mode selector from firmware 3.1. The
// change item, for which the Web API has no checksum, is left out without a
// word, and so is the selector where the firmware does not tell it.
TEST_F(RestartsEndToEnd, TheWebApiRoadSeesARestartByTheCpuId) {
  for (const char* firmware : {"2.9", "3.1"}) {
    SCOPED_TRACE(firmware);
    e2e::WebPlcSim sim({"--webapi-firmware", firmware, "--webapi-anonymous", "read_diagnostics"});
    ASSERT_TRUE(sim.started());
    dir.Write("plant.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" +
                               std::to_string(sim.webPort()) + "\r\nSPS-CertPin: " + sim.fingerprint() +
                               "\r\nDescription: Press 9\r\nSPS-Health.: Restarts, Changes, Protection\r\n"
                               "SPS-Window.: " + std::to_string(kWindowSeconds) + "s\r\nSPS-State..: " +
                               dir.File("state-" + std::string(firmware)) + "\r\n");
    auto result = Scan();
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("'Restarts'=0;~:0"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Program Changes"), std::string::npos) << result.out;
    if (std::string(firmware) == "3.1") {
      EXPECT_NE(result.out.find("'Mode Selector'=1"), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.out.find("Mode Selector"), std::string::npos) << result.out;
    }

    ASSERT_TRUE(sim.Signal(SIGUSR1, "plcsim restarted"));
    result = Scan();
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(StatusLine(result).rfind("S7 WARNING - Press 9: CPU restarted, seen 20", 0), 0u) << result.out;

    LetTheWindowPass();
    result = Scan();
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("'Restarts'=0;~:0"), std::string::npos) << result.out;
  }
}

}  // namespace
