/*
 * Drives whole runs through quelbar::RunProbe, from the argument list to the exit code, and checks
 * on their own the functions that join and shorten parameters, choose the output form and find the
 * profile. The fixture puts plant.prf into a temporary directory; a test adds further profiles,
 * scripts the fake library and then starts the run. It judges by the text in host.out, the
 * recorded pauses, the trace file and the library calls. The script is shared by the runs of a
 * test, so loops reset it before they set up the next case. Errors that a run does not handle
 * leave RunProbe as exceptions, which EndAsPlugin can turn into a verdict.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "run/command_line.h"
#include "run/errors.h"
#include "run/platform.h"
#include "run/startup.h"
#include "unit/test_support.h"

using quelbar::RunProbe;
using testing_support::CrLf;
using testing_support::ProbeTest;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Without SPS-Timeout a run gets 30 s, and without the newer keys it counts as an older profile,
// which several tests depend on. It must end with a line end, because tests append further keys to
// it. The blanks in "S7 - 300" are dropped: the trace shows S7-300.
const std::string kProfile =
    "IP-Addr....: 10.0.0.7\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7 - 300\r\n"
    "SPS-ConTyp.: PG\r\nSPS-Profile: Line 3\r\nDescription: Press 7\r\n";

class StartupTest : public ProbeTest {
 protected:
  StartupTest() { dir.Write("plant.prf", kProfile); }
  void RunArgs(std::vector<std::string> arguments) {
    // The program's name is argument zero, so the lists in the tests begin with argument one, the
    // profile.
    arguments.insert(arguments.begin(), "Quelbar");
    RunProbe(run, arguments);
  }
};

}  // namespace

TEST(JoinParameters, JoinsArgumentsOneToFiveTrimmed) {
  const struct {
    std::vector<std::string> arguments;
    const char* joined;
  } cases[] = {
      {{"Quelbar"}, ""},
      {{"Quelbar", " plant.prf ", "", "  Catalog"}, "plant.prf   Catalog"},
      {{"Quelbar", "a", "b c", "d", "e", "f", "/Check"}, "a b c d e f"},
      {{"Quelbar", "", "", "x"}, "x"},
  };
  // Blanks inside the joined text are kept, three of them between plant.prf and Catalog. That
  // matters to a sensor run, which takes the empty word between two blanks as its second word. The
  // sixth argument is dropped, here "/Check".
  for (const auto& c : cases) EXPECT_EQ(quelbar::JoinParameters(c.arguments), c.joined);
}

TEST(ShortenedParameters, CutsCommentsAndNamesTheProfilerProfile) {
  const struct {
    const char* params;
    const char* shown;
  } cases[] = {
      {"Plant.Prf #42 (Parameters)", "Plant.Prf"},
      {"Plant.Prf (Parameters) #42", "Plant.Prf"},
      {"(Parameters) Plant.Prf", ""},
      {"Profiler.Prf AgBlocks", "Line 3 AgBlocks"},
      {"Profiler.Prf", "Line 3"},
      {"Plant.Prf Profiler.Prf", "Plant.Prf Profiler.Prf"},
      {"Plant.Prf#1", "Plant.Prf#1"},
  };
  // A comment starts at a "#" or "(" that opens the text or follows a blank, so "Plant.Prf#1"
  // stays whole while "(Parameters) Plant.Prf" leaves nothing. Profiler.Prf is replaced by the
  // profile's name in first place only; as a second word it stays.
  for (const auto& c : cases) EXPECT_EQ(quelbar::ShortenedParameters(c.params, "Line 3"), c.shown) << c.params;
}

TEST(ChooseFlavour, APluginsNameChoosesNagiosUnlessTheSettingSaysOtherwise) {
  const struct {
    const char* setting;
    const char* program;
    quelbar::OutputFlavour flavour;
  } cases[] = {
      {"", "/usr/lib/nagios/plugins/check_quelbar", quelbar::OutputFlavour::Nagios},
      {"", "check_s7", quelbar::OutputFlavour::Nagios},
      {"", "C:\\Plugins\\check_quelbar.exe", quelbar::OutputFlavour::Nagios},
      {"", "/usr/bin/quelbar", quelbar::OutputFlavour::Xml},
      {"", "/opt/check_x/quelbar", quelbar::OutputFlavour::Xml},  // the folder's name does not count
      {"Statistic", "check_quelbar", quelbar::OutputFlavour::Statistic},
  };
  // The name is what follows the last slash or backslash, so a Windows path works here too. A
  // setting that is not empty wins over the name: "Statistic" holds even for check_quelbar.
  for (const auto& c : cases) EXPECT_EQ(quelbar::ChooseFlavour(c.setting, c.program), c.flavour) << c.program;
}

TEST(ChooseFlavour, TakesTheSixNamesAndRejectsTheRest) {
  EXPECT_EQ(quelbar::ChooseFlavour(""), quelbar::OutputFlavour::Xml);
  EXPECT_EQ(quelbar::ChooseFlavour("Xml"), quelbar::OutputFlavour::Xml);
  EXPECT_EQ(quelbar::ChooseFlavour("Statistic"), quelbar::OutputFlavour::Statistic);
  EXPECT_EQ(quelbar::ChooseFlavour("ConText"), quelbar::OutputFlavour::ConText);
  EXPECT_EQ(quelbar::ChooseFlavour("Nagios"), quelbar::OutputFlavour::Nagios);
  EXPECT_EQ(quelbar::ChooseFlavour("Prometheus"), quelbar::OutputFlavour::Prometheus);
  EXPECT_EQ(quelbar::ChooseFlavour("Json"), quelbar::OutputFlavour::Json);
  // Neither case nor surrounding blanks are forgiven: " Xml" is refused just as "xml" is. An empty
  // setting is no error and gives Xml.
  for (const char* wrong : {"xml", "CONTEXT", " Xml", "JSON", "json", "prometheus", "nagios"}) {
    try {
      quelbar::ChooseFlavour(wrong);
      // Reached when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << wrong;
    } catch (const quelbar::SetupError& error) {
      EXPECT_NE(std::string(error.what()).find("QUELBAR_OUTPUT"), std::string::npos);
      EXPECT_NE(std::string(error.what()).find("Statistic"), std::string::npos);
      EXPECT_NE(std::string(error.what()).find("Nagios, Prometheus and Json"), std::string::npos);
    }
  }
}

TEST_F(StartupTest, ARejectedProfileEndsSilentlyAndTouchesNothing) {
  // Profiler.Prf among the arguments asks for a trace, so a run that opened the file would replace
  // these bytes. Their survival shows that the profile is judged before the trace is opened.
  dir.Write("Profiler.Trc", "earlier run\r\n");
  dir.Write("empty.prf", "IP-Addr....: 10.0.0.7\r\n");
  // Three ways to be rejected: a profile that holds the address alone, one that does not exist,
  // and an empty name.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"empty.prf", "Profiler.Prf"}, {"missing.prf", "Profiler.Prf"}, {"", "Profiler.Prf"}}) {
    RunArgs(arguments);
  }
  EXPECT_EQ(host.out, "");
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_TRUE(fake::Script().calls.empty());
  EXPECT_EQ(ReadFile(dir.File("Profiler.Trc")), "earlier run\r\n");
}

TEST_F(StartupTest, ARackThatIsNoNumberEscapesBeforeTheTraceIsTouched) {
  dir.Write("Profiler.Trc", "earlier run\r\n");
  // The blank after the 0 is enough to make the rack no number. Unlike a missing profile, this is
  // thrown as a ProfileError and not passed over in silence.
  dir.Write("bad.prf", "IP-Addr....: 10.0.0.7\r\nSPS-Rack...: 0 \r\nSPS-Slot...: 2\r\n");
  EXPECT_THROW(RunArgs({"bad.prf", "Profiler.Prf"}), quelbar::ProfileError);
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(ReadFile(dir.File("Profiler.Trc")), "earlier run\r\n");
}

TEST_F(StartupTest, AnUncreatableTraceWritesOneLineAndPausesWithoutClient) {
  // A directory under the trace's name makes opening it as a file fail whatever rights the user
  // running the tests has.
  std::filesystem::create_directory(dir.File("Profiler.Trc"));
  RunArgs({"plant.prf", "Profiler.Prf"});
  EXPECT_EQ(host.out, CrLf({"* Trace-File failed..."}));
  EXPECT_EQ(host.pauses, std::vector<int>{1000});
  EXPECT_TRUE(fake::Script().calls.empty());
}

TEST_F(StartupTest, ATracedRunStartsWithTheFourOpeningLinesAndEndsWithoutPause) {
  RunArgs({"Profiler.Prf", "AgBlocks #7"});  // no profile of that name yet: rejected
  EXPECT_EQ(host.out, "");

  dir.Write("Profiler.Prf", kProfile);
  RunArgs({"Profiler.Prf", "AgBlocks #7"});
  const auto trace = TraceLines();
  ASSERT_GE(trace.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 4),
            (std::vector<std::string>{"VKO Quelbar Ver 3.2 / 18.01.22", "VKO Params: Line 3 AgBlocks",
                                      "VKO IP=10.0.0.7,SPS=S7-300", "SPS Starting Connection..."}));
  EXPECT_EQ(trace.back(), "SPS Ending Connection...");
  EXPECT_TRUE(host.pauses.empty());
  // The client must be gone when RunProbe returns, not merely disconnected.
  EXPECT_EQ(fake::Script().liveClients, 0);
  EXPECT_FALSE(run.trace.IsOpen());
  EXPECT_NE(host.out.find("<Result><Channel>RespTime of AgBlocks</Channel>"), std::string::npos);
}

TEST_F(StartupTest, AnUntracedRunPausesOneSecondAtTheEnd) {
  RunArgs({"plant.prf"});
  // A traced run ends without this pause; the other untraced endings differ: the fatal one skips
  // it and a near deadline shortens it.
  EXPECT_EQ(host.pauses, std::vector<int>{1000});
  EXPECT_FALSE(std::filesystem::exists(dir.File("Profiler.Trc")));
  EXPECT_EQ(host.out.substr(0, 10), "\r\n<Prtg>\r\n");
}

TEST_F(StartupTest, DispatchesOnTheCaseSensitiveCheckKeywordInTheFirstFiveArguments) {
  RunArgs({"plant.prf", "/Check"});
  EXPECT_EQ(host.out.substr(0, 7), "* SPS C");
  // The second case puts "/Check" in sixth place, beyond the five arguments that are joined, so it
  // starts a sensor run just as the lower-case spelling does.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"plant.prf", "/check"}, {"plant.prf", "a", "b", "c", "d", "/Check"}}) {
    host.out.clear();
    RunArgs(arguments);
    EXPECT_EQ(host.out.substr(0, 10), "\r\n<Prtg>\r\n");
  }
}

TEST_F(StartupTest, TheFatalEndingLeavesOutTheCommonEnding) {
  // The clock read is the one request whose exception becomes a document. That ending is complete
  // in itself: the closing tag is written and the client released, but the pause is skipped.
  fake::Script().raising.insert("Cli_GetPlcDateTime");
  RunArgs({"plant.prf"});
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_EQ(host.out.substr(host.out.size() - 11), "\r\n</Prtg>\r\n");
  EXPECT_EQ(fake::Script().liveClients, 0);
}

TEST_F(StartupTest, ProfilePathUsesArgumentOneUntrimmed) {
  // The blank belongs to the file's name. The path is built from the raw argument while the
  // parameter string is trimmed, so trimming both alike would look for another file.
  dir.Write(" plant.prf", kProfile);
  RunArgs({" plant.prf"});
  EXPECT_EQ(run.profilePath, dir.File(" plant.prf"));
  EXPECT_EQ(run.parameterString, "plant.prf");
  EXPECT_FALSE(host.out.empty());
}

TEST(ProfilePathFor, AbsolutePathsStandRelativeNamesJoinTheBaseDirectory) {
  using quelbar::PathStyle;
  const struct {
    PathStyle style;
    const char* base;
    const char* argument;
    const char* path;
  } cases[] = {
      {PathStyle::Posix, "/srv/probe", "/etc/quelbar/press7.prf", "/etc/quelbar/press7.prf"},
      {PathStyle::Posix, "/srv/probe", "press7.prf", "/srv/probe/press7.prf"},
      {PathStyle::Posix, "/srv/probe", "profiles/press7.prf", "/srv/probe/profiles/press7.prf"},
      {PathStyle::Posix, "/srv/probe", " /etc/press7.prf", "/srv/probe/ /etc/press7.prf"},
      {PathStyle::Posix, "/srv/probe", "C:\\Profiles\\press7.prf", "/srv/probe/C:\\Profiles\\press7.prf"},
      {PathStyle::Posix, "/", "", "//"},
      {PathStyle::Windows, "C:\\PRTG", "C:\\Profiles\\press7.prf", "C:\\Profiles\\press7.prf"},
      {PathStyle::Windows, "C:\\PRTG", "d:/profiles/press7.prf", "d:/profiles/press7.prf"},
      {PathStyle::Windows, "C:\\PRTG", "\\\\server\\share\\press7.prf", "\\\\server\\share\\press7.prf"},
      {PathStyle::Windows, "C:\\PRTG", "\\Profiles\\press7.prf", "\\Profiles\\press7.prf"},
      {PathStyle::Windows, "C:\\PRTG", "/profiles/press7.prf", "/profiles/press7.prf"},
      {PathStyle::Windows, "C:\\PRTG", "press7.prf", "C:\\PRTG\\press7.prf"},
      {PathStyle::Windows, "C:\\PRTG", "1:press7.prf", "C:\\PRTG\\1:press7.prf"},
      {PathStyle::Windows, "C:\\PRTG", "", "C:\\PRTG\\"},
  };
  for (const auto& c : cases) {
    // The style is passed in, so both sets of rules are checked on either platform. On Windows a
    // drive needs a letter, hence "1:press7.prf" is joined to the base, while one leading slash or
    // backslash is enough to stand alone. On Posix a blank before the slash makes the name
    // relative. Joining puts a separator in even after a base that ends with one: "/" and an empty
    // name give "//".
    EXPECT_EQ(quelbar::ProfilePathFor(c.base, c.argument, c.style), c.path) << c.argument;
  }
}

TEST_F(StartupTest, AnAbsoluteProfilePathIsReadWhereItIs) {
  TempDir elsewhere;
  elsewhere.Write("press7.prf", kProfile);
  RunArgs({elsewhere.File("press7.prf")});
  EXPECT_EQ(run.profilePath, elsewhere.File("press7.prf"));
  EXPECT_EQ(run.profile.Description, "Press 7");
}

TEST_F(StartupTest, AFailedWriteOfStandardOutputEscapes) {
  // Writing fails from the start, so the error has no document to go into and must reach the
  // caller.
  host.failWrites = true;
  EXPECT_THROW(RunArgs({"plant.prf"}), quelbar::OutputError);
}

TEST_F(StartupTest, AnErrorRaisedByAnyOtherRequestEscapes) {
  // In contrast to the clock read, an exception from the SZL list is not turned into the fatal
  // document, and the closing pause is not reached either.
  fake::Script().raising.insert("Cli_ReadSZLList");
  EXPECT_THROW(RunArgs({"plant.prf"}), fake::RequestRaised);
  EXPECT_TRUE(host.pauses.empty());
}

// A monitor's verdict is never OK for a controller the run did not judge:
// every way a run ends early gives a plugin state other than OK.
TEST_F(StartupTest, NoRunThatEndsEarlyIsOkInThePluginForm) {
  dir.Write("bad.prf", "IP-Addr....: 10.0.0.7\r\nSPS-Rack...: x\r\nSPS-Slot...: 2\r\n");
  const struct {
    const char* ending;
    std::vector<std::string> arguments;
    std::function<void()> script;
    // 3 is UNKNOWN, for runs stopped by their own set-up before asking the controller; 2 is
    // CRITICAL, for a controller that could not be reached or read in time.
    int exitCode;
    const char* names;  // what the verdict's first line names
  } cases[] = {
      {"no profile", {"missing.prf"}, [] {}, 3, "is missing or lacks IP-Addr"},
      {"bad profile", {"bad.prf"}, [] {}, 3, "profile error: rack \"x\""},
      {"trace failure",
       {"plant.prf", "Profiler.Prf"},
       [this] { std::filesystem::create_directory(dir.File("Profiler.Trc")); },
       3,
       "cannot write the trace file "},
      {"connection failure",
       {"plant.prf"},
       [] {
         fake::Script().connectedFlags = {0, 0};
         // No error text is scripted, so the fake supplies its own with the code in decimal: 0x6F
         // is 111.
         fake::Script().results["Cli_ConnectTo"] = {0x6F, 0x6F};
       },
       2,
       "Unit Connection: SPS text of 111"},
      {"deadline",
       {"plant.prf"},
       [this] {
         fake::Script().onCall = [this](const std::string& call) {
           // The connection itself uses up the whole 30 s, so the deadline is met right after it.
           if (call.rfind("Cli_ConnectTo", 0) == 0) host.monotonicMs += 30000;
         };
       },
       2,
       "run deadline of 30 s reached"},
      {"fatal clock", {"plant.prf"}, [] { fake::Script().raising.insert("Cli_GetPlcDateTime"); }, 2,
       "Error 1008: SPS Date/Time failed..."},
  };
  for (const auto& c : cases) {
    fake::Reset();
    host.out.clear();
    // Clears what an earlier case left, a directory in the trace failure case. This has to come
    // before c.script(), which may create it anew.
    std::filesystem::remove_all(dir.File("Profiler.Trc"));
    c.script();
    quelbar::Run plugin(host);
    plugin.flavour = quelbar::OutputFlavour::Nagios;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "check_quelbar");
    int exitCode = 0;
    try {
      exitCode = RunProbe(plugin, arguments);
    } catch (const quelbar::ProbeError& error) {
      // The bad profile arrives here as an exception; its kind and text together make the "profile
      // error: ..." of the verdict. The other cases return their exit code from RunProbe.
      exitCode = quelbar::EndAsPlugin(plugin, std::string(error.Kind()) + ": " + error.what());
    }
    EXPECT_EQ(exitCode, c.exitCode) << c.ending;
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the output begins with "S7 ".
    EXPECT_EQ(host.out.rfind("S7 ", 0), 0u) << c.ending;
    EXPECT_EQ(host.out.find("S7 OK"), std::string::npos) << c.ending << ": " << host.out;
    // Cut at the first line end because a monitor shows the first line as the verdict; the reason
    // further down would not be enough.
    EXPECT_NE(host.out.substr(0, host.out.find('\n')).find(c.names), std::string::npos) << c.ending << ": " << host.out;
  }
}

// The trace file that cannot be written: the documents keep their one line,
// the plugin's verdict names the file and the reason.
TEST_F(StartupTest, AnUnwritableTraceIsUnknownForAPluginWithTheFileAndTheReason) {
  std::filesystem::create_directory(dir.File("Profiler.Trc"));
  run.flavour = quelbar::OutputFlavour::Nagios;
  EXPECT_EQ(RunProbe(run, {"check_quelbar", "plant.prf", "Profiler.Prf"}), 3);
  // The reason is the system's own error text for opening a directory as a file, in the wording of
  // POSIX systems.
  EXPECT_EQ(host.out, "S7 UNKNOWN - Press 7: cannot write the trace file " + dir.File("Profiler.Trc") +
                          ": Is a directory" + std::string(quelbar::kPluginLineEnd));
}

// The closing pause never takes the run beyond its deadline.
TEST_F(StartupTest, TheClosingPauseEndsByTheDeadline) {
  dir.Write("plant.prf", kProfile + "SPS-Timeout: 2\r\n");
  fake::Script().onCall = [this](const std::string& call) {
    // Of the 2000 ms the profile allows, the connection takes 1600, so the usual pause of 1000 ms
    // is cut to the remaining 400.
    if (call.rfind("Cli_ConnectTo", 0) == 0) host.monotonicMs += 1600;
  };
  RunArgs({"plant.prf"});
  EXPECT_EQ(host.pauses, std::vector<int>{400});
}

// Collectors time the program: the Prometheus and Json forms end without the
// closing pause, with exit code 0 whatever the verdict, and write their text
// at the end, for a rejected profile too (the documents stay silent then).
// "/Check" speaks to a person in every form.
TEST_F(StartupTest, TheCollectorsFormsEndAtOnceAndAlwaysSayTheVerdict) {
  const struct {
    quelbar::OutputFlavour flavour;
    std::vector<std::string> arguments;
    const char* starts;
    const char* holds;
  } cases[] = {
      {quelbar::OutputFlavour::Json, {"plant.prf"}, "{\"subject\":\"Press 7\",", "\"up\":true,"},
      {quelbar::OutputFlavour::Json, {"missing.prf"}, "{\"subject\":\"missing.prf\",\"state\":\"UNKNOWN\",",
       "\"failures\":[{\"text\":\"the profile "},
      {quelbar::OutputFlavour::Prometheus, {"plant.prf"}, "# HELP quelbar_up ", "quelbar_up{controller=\"Press 7\"} 1\n"},
      {quelbar::OutputFlavour::Prometheus, {"missing.prf"}, "# HELP quelbar_up ",
       "quelbar_state{controller=\"missing.prf\"} 3\n"},
      {quelbar::OutputFlavour::Json, {"plant.prf", "/Check"}, "* SPS C", "\r\n"},
  };
  for (const auto& c : cases) {
    fake::Reset();
    testing_support::FakeHost collectorHost;
    // A new host has its own output and pauses but needs the fixture's directory to find
    // plant.prf.
    collectorHost.directory = host.directory;
    quelbar::Run collector(collectorHost);
    collector.flavour = c.flavour;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "quelbar");
    // The exit code is 0 for the missing profile as well; the collector learns of it from the
    // text, which names the argument as subject because no description could be read.
    EXPECT_EQ(RunProbe(collector, arguments), 0) << c.arguments[0];
    EXPECT_TRUE(collectorHost.pauses.empty()) << c.arguments[0];
    EXPECT_EQ(collectorHost.out.rfind(c.starts, 0), 0u) << collectorHost.out;
    EXPECT_NE(collectorHost.out.find(c.holds), std::string::npos) << collectorHost.out;
  }
  // Output that cannot be written escapes, as from the documents (exit code 1 and the diagnosis).
  for (const quelbar::OutputFlavour flavour : {quelbar::OutputFlavour::Prometheus, quelbar::OutputFlavour::Json}) {
    fake::Reset();
    testing_support::FakeHost brokenHost;
    brokenHost.directory = host.directory;
    brokenHost.failWrites = true;
    quelbar::Run collector(brokenHost);
    collector.flavour = flavour;
    EXPECT_THROW(RunProbe(collector, {"quelbar", "plant.prf"}), quelbar::OutputError);
  }
}

TEST(EndAsPlugin, WithoutArgumentsTheVerdictIsUnknownAndNamesTheProgram) {
  testing_support::FakeHost host;
  quelbar::Run run(host);
  run.flavour = quelbar::OutputFlavour::Nagios;
  // With no profile and no argument to name, the verdict's subject falls back to the program's
  // name.
  EXPECT_EQ(quelbar::EndAsPlugin(run, "usage: no profile named"), 3);
  EXPECT_EQ(host.out, "S7 UNKNOWN - Quelbar: usage: no profile named" + std::string(quelbar::kPluginLineEnd));
}

// A check run of a set-up with the newer keys or options closes with one line
// that sums it up; an older profile keeps its lines.
TEST_F(StartupTest, TheCheckRunOfANewerSetUpEndsWithOneLineThatSumsItUp) {
  dir.Write("health.prf", kProfile + "SPS-Health.: State\r\n");
  // SPS-Sloot is one letter off SPS-Slot and accounts for the single set-up hint in the expected
  // line, while the refused connection is the single failure. SPS-Timeout makes the profile a
  // newer one.
  dir.Write("refused.prf", kProfile + "SPS-Timeout: 5\r\nSPS-Sloot..: 2\r\n");
  const struct {
    std::vector<std::string> arguments;
    bool refused;    // the connection is refused
    const char* last;  // the last line; empty: no summing up
  } cases[] = {
      {{"plant.prf", "/Check"}, false, ""},
      {{"health.prf", "/Check"}, false, "* In short: the controller answered and was looked at; no failures; no set-up hints"},
      {{"refused.prf", "/Check"}, true,
       "* In short: the controller was not judged; 1 failure; 1 set-up hint, see above"},
      {{"-H", "10.0.0.7", "/Check"}, false,
       "* In short: the controller answered and was looked at; no failures; no set-up hints"},
  };
  for (const auto& c : cases) {
    fake::Reset();
    if (c.refused) {
      fake::Script().connectedFlags = {0, 0};
      fake::Script().results["Cli_ConnectTo"] = {0x6F, 0x6F};
      fake::Script().errorTexts[0x6F] = " TCP : Connection refused";
    }
    testing_support::FakeHost checkHost;
    checkHost.directory = host.directory;
    quelbar::Run check(checkHost);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "Quelbar");
    // Index 1, since the program's name was just put in front. Options are parsed first and handed
    // over as a command line; profile names go to the overload that takes plain arguments.
    if (arguments[1] == "-H") {
      quelbar::RunProbe(check, quelbar::ParseCommandLine(arguments));
    } else {
      RunProbe(check, arguments);
    }
    const std::string& out = checkHost.out;
    // The output ends with a line end at size - 2, so the search starts one character earlier and
    // finds the one before the last line. If there is none, the whole output is the last line.
    const std::size_t lastStart = out.rfind("\r\n", out.size() - 3);
    const std::string last = out.substr(lastStart == std::string::npos ? 0 : lastStart + 2);
    // For the older profile the sentence may not stand anywhere in the output, not just not at its
    // end.
    if (*c.last == '\0') {
      EXPECT_EQ(out.find("In short"), std::string::npos) << out;
    } else {
      EXPECT_EQ(last, std::string(c.last) + "\r\n") << out;
    }
  }
}
