// The built probe started with its own options in place of a profile, as
// Nagios and Icinga 2 start a plugin, against the simulated controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "e2e/e2e_support.h"

using e2e::PlcSim;
using e2e::RunProbe;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

const std::pair<std::string, std::string> kPluginForm{"QUELBAR_OUTPUT", "Nagios"};

const std::string kUsage =
    "Usage: Quelbar -H ADDRESS[:PORT] [-T FAMILY] [-r RACK] [-s SLOT] [-C PG/OP/S7] [--local-tsap TSAP]"
    " [--remote-tsap TSAP] [-t SECONDS] [-w RANGE] [-c RANGE] [--health ITEMS] [--value LINE]..."
    " [-P PROFILE] [-d TEXT] [--trace FILE] [keywords...]";

// The fields of each performance data item as Monitoring::Plugin reads them:
// label, value, unit, warning, critical.
std::vector<std::vector<std::string>> Items(const e2e::ProcessResult& result) {
  std::vector<std::vector<std::string>> items;
  for (const std::string& line : e2e::PluginPerfdata(result.out, result.exitCode)) {
    std::vector<std::string> fields;
    std::istringstream text(line);
    for (std::string field; std::getline(text, field, '\t');) fields.push_back(field);
    fields.resize(5);
    items.push_back(fields);
  }
  return items;
}

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

}  // namespace

TEST(CommandLineEndToEnd, ThePluginsStatesFromItsOptions) {
  PlcSim plc;
  TempDir dir;
  const std::string address = plc.address();
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string firstLineStart;
  } cases[] = {
      {{"-H", address, "-T", "S7-1500", "-w", "20000", "-c", "30000", "--health", "State"}, 0,
       "S7 OK - " + address + ": response time "},
      // "~:-1" alerts above -1: on every time.
      {{"-H", address, "-w", "~:-1", "-c", "60000"}, 1,
       "S7 WARNING - " + address + ": Response time outside the warning range ~:-1 (Pdu Response-Time is "},
      {{"--description", "Press 7", "--host", address, "-w", "20000", "-c", "@0:60000"}, 2,
       "S7 CRITICAL - Press 7: Response time outside the critical range @0:60000 (Pdu Response-Time is "},
  };
  for (const auto& c : cases) {
    bool endedFirst = false;
    const auto result = e2e::RunProbeBesideAPause(dir.path(), c.arguments, {kPluginForm}, endedFirst);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_EQ(result.out.rfind(c.firstLineStart, 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(endedFirst);  // a plugin ends when it knows
  }

  // The response-time limits and the health item's channel, as Monitoring::Plugin reads them.
  const auto ok = RunProbe(dir.path(), cases[0].arguments, {kPluginForm});
  const auto items = Items(ok);
  ASSERT_EQ(items.size(), 5u) << ok.out;
  EXPECT_EQ(items[3][0], "Pdu Response-Time");
  EXPECT_EQ(items[3][3], "20000");
  EXPECT_EQ(items[3][4], "30000");
  EXPECT_EQ(items[4][0], "CPU Run");
  EXPECT_EQ(items[4][1], "1");
}

// Started as check_quelbar (the Debian package's link), the program answers
// in the plugin form and its usage line names it so.
TEST(CommandLineEndToEnd, StartedAsCheckQuelbar) {
  if (e2e::ProbeCommand().size() != 1) GTEST_SKIP() << "the Windows program is started through Wine";
  PlcSim plc;
  TempDir dir;
  const std::string plugin = dir.File("check_quelbar");
  std::filesystem::create_symlink(e2e::ProbeCommand()[0], plugin);
  e2e::ProcessLaunch launch;
  launch.argv = {plugin, "-H", plc.address(), "-T", "S7-1500", "-w", "20000", "-c", "30000", "--health", "State"};
  launch.workingDirectory = dir.path();
  const auto ok = e2e::RunProcess(launch);
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  EXPECT_EQ(ok.out.rfind("S7 OK - " + plc.address() + ": response time ", 0), 0u) << ok.out;
  EXPECT_EQ(e2e::PluginPerfdata(ok.out, ok.exitCode).size(), 5u);

  launch.argv = {plugin, "-H", plc.address(), "-w"};
  const auto bad = e2e::RunProcess(launch);
  EXPECT_EQ(bad.exitCode, 3);
  EXPECT_EQ(e2e::PluginLines(bad.out),
            (std::vector<std::string>{"S7 UNKNOWN - Quelbar: usage: option -w/--warning needs a value",
                                      "Usage: check_quelbar" + kUsage.substr(14)}));
  e2e::PluginPerfdata(bad.out, bad.exitCode);
}

// A bad option: UNKNOWN with the reason and the usage line in the plugin
// form, once, on standard output where the monitor reads it; a diagnosis and
// the usage on standard error in the documents, and PRTG's error document in
// the Xml form; the controller is never asked. A mistyped option never takes
// the next argument for its value, and the reason never repeats it.
TEST(CommandLineEndToEnd, ABadOptionIsAUsageError) {
  TempDir dir;
  for (const auto& [reason, arguments] :
       {std::pair<std::string, std::vector<std::string>>{
            "unknown option \"--port\"", {"-H", "127.0.0.1", "--port", "102", "--trace", "run.trc"}},
        {"unknown option \"--password\"", {"-H", "127.0.0.1", "--password", "S3cretPW", "--trace", "run.trc"}}}) {
    const auto plugin = RunProbe(dir.path(), arguments, {kPluginForm});
    EXPECT_EQ(plugin.exitCode, 3);
    EXPECT_EQ(e2e::PluginLines(plugin.out),
              (std::vector<std::string>{"S7 UNKNOWN - Quelbar: usage: " + reason, kUsage}));
    EXPECT_EQ(plugin.err, "");

    for (const char* form : {"Xml", "Statistic"}) {
      const auto document = RunProbe(dir.path(), arguments, {{"QUELBAR_OUTPUT", form}});
      EXPECT_EQ(document.exitCode, 1) << form;
      EXPECT_EQ(document.out, std::string(form) == "Xml" ? "\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>(SPS) Quelbar: usage: " +
                                                              reason + "</Text>\r\n\r\n</Prtg>\r\n"
                                                        : "")
          << form;
      EXPECT_EQ(WithoutCarriageReturns(document.err), "Quelbar: usage error: " + reason + "\n" + kUsage + "\n") << form;
      EXPECT_EQ((document.out + document.err).find("S3cretPW"), std::string::npos);
    }
    EXPECT_EQ((plugin.out + plugin.err).find("S3cretPW"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("run.trc")));
  }
}

// The options give the same document as the profile they stand for; --trace
// traces as Profiler.Prf does, to the file named, without the closing pause.
TEST(CommandLineEndToEnd, TheXmlDocumentOfTheOptionsIsThatOfTheirProfile) {
  PlcSim plc;
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300", "SPS-Warn...: 100\r\nSPS-Health.: State\r\n"));
  const auto fromProfile = RunProbe(dir.path(), {"plant.prf", "AgBlocks", "Profiler.Prf"});
  bool endedFirst = false;
  const auto fromOptions =
      e2e::RunProbeBesideAPause(dir.path(), {"-H", plc.address(), "-T", "S7-300", "-d", "Press 7", "-w", "100",
                                             "--health", "State", "AgBlocks", "--trace", "options.trc"},
                                {}, endedFirst);
  ASSERT_EQ(fromOptions.exitCode, 0) << fromOptions.err;
  EXPECT_EQ(fromOptions.err, "");
  std::vector<long> profileValues, optionValues;
  const std::string document = e2e::MaskValues(fromProfile.out, profileValues);
  EXPECT_EQ(e2e::MaskValues(fromOptions.out, optionValues), document);
  EXPECT_NE(document.find("<Channel>RespTime of AgBlocks</Channel>"), std::string::npos) << document;
  EXPECT_NE(document.find("<LimitMaxWarning>100</LimitMaxWarning>"), std::string::npos) << document;
  EXPECT_TRUE(endedFirst);  // a run with a trace file does not pause

  const std::string trace = ReadFile(dir.File("options.trc"));
  EXPECT_NE(trace.find(" VKO Params: -H " + plc.address() +
                       " -T S7-300 -d Press 7 -w 100 --health State AgBlocks --trace options.trc\r\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" SPS Ending Connection...\r\n"), std::string::npos) << trace;
}
