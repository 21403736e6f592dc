// The PRTG document of health items and process values end to end, against
// the simulated controller: byte for byte (timing values masked), as PRTG
// takes it when it creates the channels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"

using e2e::PlcSim;
using e2e::RunProbe;
using e2e::XmlResult;
using testing_support::TempDir;

namespace {

// M0.0 1, M0.1 0, MB1 50.
const char* const kContents = "MK 0 01\nMK 1 32\n";

// A running flag, a door switch that must be closed, and a level with both ranges.
const char* const kValueLines =
    "SPS-Value..: M0.0;; Running\r\n"
    "SPS-Value..: M0.1;; Door Closed; ; ; 1:\r\n"
    "SPS-Value..: MB1; BYTE; Level; %; 10:90; ~:95\r\n";

std::string Timing(const std::string& name) { return XmlResult(name, " mSec", "#"); }

class PrtgDocumentEndToEnd : public ::testing::Test {
 protected:
  std::unique_ptr<PlcSim> StartPlc(const std::vector<std::string>& options = {}) {
    dir.Write("contents.txt", kContents);
    std::vector<std::string> all = options;
    all.insert(all.end(), {"--values", dir.File("contents.txt")});
    return std::make_unique<PlcSim>(all);
  }
  // The Xml document of the profile with these lines, its timing values
  // masked: the four of every run, and "Get Values" with values.
  std::string Document(const PlcSim& plc, const std::string& lines) {
    dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300", lines));
    const auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
    std::vector<long> timings;
    const std::string masked = e2e::MaskValues(result.out, timings, "<CustomUnit> mSec</CustomUnit>\r\n<Value>");
    const bool values = lines.find("SPS-Value..: ") != std::string::npos;
    EXPECT_EQ(timings.size(), values ? 5u : 4u) << result.out;
    return masked;
  }
  void WriteProfile(const PlcSim& plc, const std::string& lines) {
    dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300", lines));
  }
  TempDir dir;
};

// The health channels of a running plcsim, up to the values.
// "CPU Mode": with the lookups on its lookup alone (PRTG takes a lookup or
// limits, never both), else the limits that agree with the lookup.
std::string ModeChannel(const std::string& value, bool lookups) {
  if (lookups) return XmlResult("CPU Mode", "", value, "<ValueLookup>quelbar.s7.mode</ValueLookup>\r\n");
  return XmlResult("CPU Mode", "", value,
                   "<LimitMode>1</LimitMode>\r\n"
                   "<LimitMinWarning>8</LimitMinWarning>\r\n<LimitMaxWarning>9</LimitMaxWarning>\r\n"
                   "<LimitMinError>5</LimitMinError>\r\n<LimitMaxError>9</LimitMaxError>\r\n"
                   "<LimitWarningMsg>CPU starting up</LimitWarningMsg>\r\n"
                   "<LimitErrorMsg>CPU not running</LimitErrorMsg>\r\n");
}

// With the lookups, "CPU Run" names its own, and "CPU Mode" follows it.
std::string HealthChannels(bool lookups = false) {
  const std::string runLookup = lookups ? "<ValueLookup>quelbar.s7.run</ValueLookup>\r\n" : "";
  return XmlResult("CPU Run", "", "1",
                   runLookup +
                       "<LimitMode>1</LimitMode>\r\n<LimitMinError>1</LimitMinError>\r\n"
                       "<LimitErrorMsg>CPU not in RUN</LimitErrorMsg>\r\n") +
         (lookups ? ModeChannel("8", true) : "") + XmlResult("Cycle Time", "ms", "0") + XmlResult("Cycle Time Max", "ms", "1") +
         XmlResult("Fault LEDs", "#", "0",
                "<LimitMode>1</LimitMode>\r\n<LimitMaxError>0</LimitMaxError>\r\n"
                "<LimitErrorMsg>Fault LED lit</LimitErrorMsg>\r\n") +
         XmlResult("Free Connections", "#", "14",
                "<LimitMode>1</LimitMode>\r\n<LimitMinWarning>1</LimitMinWarning>\r\n"
                "<LimitWarningMsg>No free connection left</LimitWarningMsg>\r\n") +
         XmlResult("Diagnostic Events", "#", "0");
}

const std::string kDocumentStart = "\r\n<Prtg>\r\n" + Timing("Pdu Connection-Time") + Timing("Get Szl/Block-Listing") +
                                   Timing("Pdu Disconnect-Time") + Timing("Pdu Response-Time");

const std::string kDocumentEnd =
    XmlResult("Failures", "#", "0",
           "<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>0</LimitMaxWarning>\r\n"
           "<LimitWarningMsg>Failures in this scan: see the sensor's message</LimitWarningMsg>\r\n") +
    "\r\n<Text>(SPS) Press 7: System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n";

const std::string kLevelLimits =
    "<LimitMode>1</LimitMode>\r\n<LimitMinWarning>10</LimitMinWarning>\r\n"
    "<LimitMaxWarning>90</LimitMaxWarning>\r\n<LimitMaxError>95</LimitMaxError>\r\n";

}  // namespace

// Health items and values as profiles have written them so far: the limits
// PRTG can take, no messages on the values.
TEST_F(PrtgDocumentEndToEnd, HealthAndValuesKeepTheirDocument) {
  const auto plc = StartPlc();
  EXPECT_EQ(Document(*plc, std::string("SPS-Health.: All\r\n") + kValueLines),
            kDocumentStart + HealthChannels() + Timing("Get Values") + XmlResult("Running", "", "1") +
                XmlResult("Door Closed", "", "0", "<LimitMode>1</LimitMode>\r\n<LimitMinError>1</LimitMinError>\r\n") +
                XmlResult("Level", "%", "50", kLevelLimits) + kDocumentEnd);
}

// The same profile with the lookups on and the Mode item: "CPU Run", "CPU
// Mode" and the plain BOOL name their lookups, the values with ranges get
// messages; a BOOL with a range keeps its limit and shows no lookup.
TEST_F(PrtgDocumentEndToEnd, WithLookupsTheChannelsNameThemAndTheValuesGetMessages) {
  const auto plc = StartPlc();
  EXPECT_EQ(Document(*plc, std::string("SPS-Health.: All, Mode\r\nSPS-Lookups: On\r\n") + kValueLines),
            kDocumentStart + HealthChannels(true) + Timing("Get Values") +
                XmlResult("Running", "", "1", "<ValueLookup>quelbar.bool</ValueLookup>\r\n") +
                XmlResult("Door Closed", "", "0",
                          "<LimitMode>1</LimitMode>\r\n<LimitMinError>1</LimitMinError>\r\n"
                          "<LimitErrorMsg>Door Closed is 0</LimitErrorMsg>\r\n") +
                XmlResult("Level", "%", "50",
                          kLevelLimits + "<LimitWarningMsg>Level below 10 % or above 90 %</LimitWarningMsg>\r\n"
                                         "<LimitErrorMsg>Level above 95 %</LimitErrorMsg>\r\n") +
                kDocumentEnd);

  // The check run names the lookups to install.
  const auto check = RunProbe(dir.path(), {"plant.prf", "/Check", "Profiler.Prf"});
  EXPECT_EQ(check.out.rfind("* PRTG lookups: quelbar.s7.mode, quelbar.s7.run, quelbar.bool; install their .ovl files "
                            "in the lookups\\custom folder of the PRTG core server and load them before the sensor's "
                            "first scan\r\n* SPS Catalog",
                            0),
            0u)
      << check.out;
}

// "CPU Mode" alone, of a controller in each kind of mode: for PRTG the number
// with its limits (the messages PRTG keeps from the first scan name no mode),
// or with the lookups on its lookup, and the closing text.
TEST_F(PrtgDocumentEndToEnd, CpuModeForPrtg) {
  const struct {
    const char* mode;  // plcsim's --mode
    const char* value;
    const char* text;
  } cases[] = {
      {"RUN", "8", "System Informations / Responses"},
      {"STARTUP", "5", "CPU in STARTUP (complete restart)"},
      {"0x84", "4", "CPU in STOP (internal)"},
  };
  for (const bool lookups : {false, true}) {
    for (const auto& c : cases) {
      PlcSim plc({"--mode", c.mode});
      EXPECT_EQ(Document(plc, std::string("SPS-Health.: Mode\r\n") + (lookups ? "SPS-Lookups: On\r\n" : "")),
                kDocumentStart + ModeChannel(c.value, lookups) +
                    XmlResult("Failures", "#", "0",
                              "<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>0</LimitMaxWarning>\r\n"
                              "<LimitWarningMsg>Failures in this scan: see the sensor's message</LimitWarningMsg>\r\n") +
                    "\r\n<Text>(SPS) Press 7: " + c.text + "</Text>\r\n\r\n</Prtg>\r\n\r\n")
          << c.mode << " " << lookups;
    }
  }
}

// The other forms carry "CPU Mode" as a number; the plugin judges it as its
// lookup's states say, and names the mode.
TEST_F(PrtgDocumentEndToEnd, CpuModeInTheOtherForms) {
  const struct {
    const char* mode;  // plcsim's --mode
    const char* flavour;
    const char* expected;  // the line forms from the channel on; the plugin's first line up to its "|"
    int exitCode;
  } cases[] = {
      {"HOLD", "ConText", "ConText.CPU_Mode 10, <CPU Mode ()>\r\n# (SPS) Press 7: CPU in HOLD\r\n\r\n", 0},
      {"STARTUP", "Statistic",
       "Message.CPU_Mode: CPU Mode ()\r\nStatistic.CPU_Mode: 5\r\n\r\n"
       "# (SPS) Press 7: CPU in STARTUP (complete restart)\r\n\r\n",
       0},
      {"0x89", "Nagios", "S7 OK - Press 7: response time ", 0},
      {"STARTUP", "Nagios", "S7 WARNING - Press 7: CPU in STARTUP (complete restart) (CPU Mode is 5) | ", 1},
      {"STOP", "Nagios", "S7 CRITICAL - Press 7: CPU in STOP (internal) (CPU Mode is 4) | ", 2},
      {"DEFECT", "Nagios", "S7 CRITICAL - Press 7: CPU in DEFECT (CPU Mode is 13) | ", 2},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.mode) + " " + c.flavour;
    PlcSim plc({"--mode", c.mode});
    WriteProfile(plc, "SPS-Health.: Mode\r\n");
    const auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", c.flavour}});
    EXPECT_EQ(result.exitCode, c.exitCode) << label << "\n" << result.out;
    const std::string flavour = c.flavour;
    if (flavour != "Nagios") {
      const std::size_t channel = result.out.find(flavour == "ConText" ? "ConText.CPU_Mode" : "Message.CPU_Mode");
      ASSERT_NE(channel, std::string::npos) << label << "\n" << result.out;
      EXPECT_EQ(result.out.substr(channel), c.expected) << label;
      continue;
    }
    EXPECT_EQ(result.out.rfind(c.expected, 0), 0u) << label << "\n" << result.out;
    // Monitoring::Plugin reads the mode with the ranges of its states.
    const std::vector<std::string> items = e2e::PluginPerfdata(result.out, result.exitCode);
    ASSERT_EQ(items.size(), 5u) << result.out;
    EXPECT_EQ(items[4].rfind("CPU Mode\t", 0), 0u) << items[4];
    EXPECT_EQ(items[4].substr(items[4].find('\t', 9)), "\t\t8:9\t5:9\t\t") << items[4];
  }
}

// A run that judged no controller is Down in PRTG, which shows Down only for
// its error document: profiles with the newer keys and the options command
// line write it, with the reason as the plugin form names it; an older
// profile keeps its document.
TEST_F(PrtgDocumentEndToEnd, ARunThatJudgedNoControllerIsDown) {
  const std::string refused = "127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort());
  const std::string webPort = std::to_string(e2e::FreeLoopbackPort());
  dir.Write("newer.prf", e2e::Profile(refused, "S7-300", "SPS-Health.: State\r\n"));
  dir.Write("older.prf", e2e::Profile(refused, "S7-300"));
  dir.Write("misspelt.prf", "IP-Adr.....: 10.0.0.7\r\nSPS-Type...: S7-300\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n"
                            "SPS-Health.: State\r\n");
  const std::string connection = "Unit Connection: SPS TCP : Connection refused";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string text;  // the error's text; empty: no error document
  } cases[] = {
      {"newer keys", {"newer.prf"}, 0, "(SPS) Press 7: " + connection},
      {"options", {"-H", refused}, 0, "(SPS) " + refused + ": " + connection},
      {"options, usage", {"-H", refused, "-w", "soon"}, 1,
       "(SPS) Quelbar: usage: option -w/--warning: \"soon\" is no range: range bound \"soon\" is not a decimal number"},
      {"web api", {"-H", "127.0.0.1", "--webapi", "https:" + webPort, "--cert-pin", "Any", "-d", "Press 8"}, 0,
       "(SPS) Press 8: Https Connect: "},
      {"older profile", {"older.prf"}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto result = RunProbe(dir.path(), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.err;
    const testing_support::PrtgDocument read = testing_support::ReadPrtgDocument(result.out);
    EXPECT_TRUE(read.wellFormed) << c.name << "\n" << result.out;
    EXPECT_EQ(read.root, "Prtg") << c.name;
    EXPECT_EQ(read.undocumented, std::vector<std::string>{}) << c.name;
    if (c.text.empty()) {
      EXPECT_EQ(read.error, "") << c.name;
      EXPECT_EQ(read.text, "(SPS) Press 7: System Informations / Responses") << c.name;
      continue;
    }
    EXPECT_EQ(read.error, "1") << c.name << "\n" << result.out;
    EXPECT_EQ(read.text.substr(0, c.text.size()), c.text) << c.name;
    EXPECT_EQ(read.topLevel, (std::vector<std::string>{"Error", "Text"})) << c.name;
  }

  // A profile whose required key is misspelt: the reason, and the likely misspelling.
  const auto misspelt = RunProbe(dir.path(), {"misspelt.prf"});
  EXPECT_EQ(misspelt.exitCode, 0);
  const testing_support::PrtgDocument read = testing_support::ReadPrtgDocument(misspelt.out);
  EXPECT_EQ(read.error, "1") << misspelt.out;
  EXPECT_NE(read.text.find("lacks IP-Addr, SPS-Rack or SPS-Slot"), std::string::npos) << read.text;
  EXPECT_NE(read.text.find("did you mean \"IP-Addr....: \"?"), std::string::npos) << read.text;
}
