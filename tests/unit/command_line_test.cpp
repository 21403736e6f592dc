/*
 * Turns option-style arguments into profile settings, keywords, a trace file name and whole runs,
 * and compares the outcome with fixed expectations. The table tests send arguments through
 * ParseCommandLine and ApplyCommandLine, send the equivalent profile text through
 * ProfileLineReader and SettleFamily, and compare both results as one text. Refusals are compared
 * by the message of the UsageError. The CommandLineRun tests hand the parsed line to RunProbe with
 * a fake host and a scripted fake library, then read the recorded calls, output and pauses. That
 * script outlives a single run, so tests that need fresh answers call fake::Reset between runs.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/errors.h"
#include "run/profile.h"
#include "run/startup.h"
#include "unit/test_support.h"

using quelbar::CommandLine;
using quelbar::ParseCommandLine;
using quelbar::ProfileSettings;
using testing_support::CrLf;
using testing_support::ProbeTest;
using testing_support::ReadFile;

namespace {

// ParseCommandLine expects the program's name in front, as main receives it: {"-H", "a"} becomes
// {"check_quelbar", "-H", "a"}. The list is taken by value, so the insertion never reaches the
// caller's table row.
std::vector<std::string> WithProgram(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "check_quelbar");
  return arguments;
}

// The settings the options give when no profile is named.
ProfileSettings FromOptions(const std::vector<std::string>& arguments) {
  // Starts from default settings, so whatever the arguments leave out shows the defaults. A
  // UsageError is not caught here; Refusal depends on it passing through.
  ProfileSettings settings;
  quelbar::ApplyCommandLine(settings, ParseCommandLine(WithProgram(arguments)));
  return settings;
}

// The settings a profile of these lines gives.
ProfileSettings FromProfile(const std::string& text) {
  ProfileSettings settings;
  // The reader is bound to settings and fills it while it takes text. Finish must follow the last
  // text, and SettleFamily comes after both because its defaults depend on the controller type the
  // lines have given.
  quelbar::ProfileLineReader reader(settings);
  reader.Take(text);
  reader.Finish();
  quelbar::SettleFamily(settings);
  return settings;
}

// Every setting as the profile's lines leave it, one per line.
std::string Shown(const ProfileSettings& s) {
  // Turning both sides into text lets one comparison cover all the fields, and a mismatch shows
  // the label it belongs to. Text fields compare by spelling, so "$1" and "0x3" must arrive
  // unconverted, while the connection type is a number, in which "op" and "OP" meet. A setting
  // that is not added here is not compared by the table test.
  std::string shown = "address " + s.IpAddress + "\nrack " + s.RackText + "\nslot " + s.SlotText + "\ntype " +
                      s.PlcFamily + "\nconnection " + std::to_string(s.ConnectionType) + "\nlocal " + s.LocalTsap +
                      "\nremote " + s.RemoteTsap + "\nprofile " + s.ProfileName + "\ndescription " + s.Description +
                      "\ntimeout " + s.TimeoutText + "\nwarn " + s.WarnText + "\ncrit " + s.CritText + "\nhealth " +
                      s.HealthText + "\nwebapi " + s.WebApiText + "\nuser " + s.WebUser + "\npassword file " +
                      s.WebPasswordFile + "\npassword variable " + s.WebPasswordEnv + "\npins " + s.CertPinText + "\nca " + s.CaFileText + "\nstate " +
                      s.StateFolderText + "\n";
  // Value lines are appended in their stored order, so a lost, doubled or swapped one makes the
  // texts differ.
  for (const std::string& value : s.ValueLines) shown += "value " + value + "\n";
  return shown;
}

// The reason a command line is refused; empty when it is taken.
std::string Refusal(const std::vector<std::string>& arguments) {
  // The settings themselves are dropped; only whether they could be made matters. An exception of
  // another type is not caught and fails the test that called.
  try {
    // Goes through FromOptions rather than ParseCommandLine alone, so that a refusal raised while
    // the options are applied counts as well.
    FromOptions(arguments);
  } catch (const quelbar::UsageError& error) {
    return error.what();
  }
  return "";
}

}  // namespace

// Each option is the profile line it stands for; what neither gives is filled
// in by family.
TEST(CommandLine, EachOptionIsTheProfileLineItStandsFor) {
  const struct {
    std::vector<std::string> arguments;
    std::string profile;
  } cases[] = {
      {{"-H", "10.0.0.7"}, "IP-Addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: PG\n"},
      {{"--host=press7:10102", "--type", "S7-1500"},
       "IP-Addr....: press7:10102\nSPS-Type...: S7-1500\nSPS-Rack...: 0\nSPS-Slot...: 1\nSPS-ConTyp.: PG\n"},
      {{"-H10.0.0.7", "-Ts7-1200", "-r", "$1", "--slot", "0x3"},
       "IP-Addr....: 10.0.0.7\nSPS-Type...: S7-1200\nSPS-Rack...: $1\nSPS-Slot...: 0x3\nSPS-ConTyp.: PG\n"},
      {{"-H", "10.0.0.7", "-T", "S7-400", "-r", "1", "-s", "3", "-C", "op"},
       "IP-Addr....: 10.0.0.7\nSPS-Type...: S7-400\nSPS-Rack...: 1\nSPS-Slot...: 3\nSPS-ConTyp.: OP\n"},
      {{"-H", "10.0.0.7", "--connection", "s7"},
       "IP-Addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: S7 Basic\n"},
      // Nagios takes "!" for its argument separator: "LOGO" will do.
      {{"-H", "10.0.0.9", "-T", "LOGO"},
       "IP-Addr....: 10.0.0.9\nSPS-Type...: LOGO!\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: PG\n"
       "SPS-Local..: 02.00\nSPS-Remote.: 20.00\n"},
      {{"-H", "10.0.0.9", "-T", "logo!", "--local-tsap", "03.00", "--remote-tsap", "2a.01"},
       "IP-Addr....: 10.0.0.9\nSPS-Type...: LOGO!\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: PG\n"
       "SPS-Local..: 03.00\nSPS-Remote.: 2a.01\n"},
      {{"-H", "10.0.0.7", "-t", "5", "-w", "100", "-c", "~:500", "--health", "State,Cycle", "-d", "Press 7"},
       "IP-Addr....: 10.0.0.7\nSPS-Timeout: 5\nSPS-Warn...: 100\nSPS-Crit...: ~:500\nSPS-Health.: State,Cycle\n"
       "Description: Press 7\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: PG\n"},
      // Repeated: every value counts, in order; any other option, the last.
      {{"-H", "a", "--value", "MW4; INT; Level; %; 10:90", "-H", "b", "--value", "DB1.DBX0.0;;Pump"},
       "IP-Addr....: b\nSPS-Value..: MW4; INT; Level; %; 10:90\nSPS-Value..: DB1.DBX0.0;;Pump\n"
       "SPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: PG\n"},
      // The Web API road; a symbolic value is taken as well as an S7 address.
      {{"-H", "10.0.0.8", "--webapi", "https:8443", "--user", "monitor", "--password-file", "/etc/quelbar/pw",
        "--cert-pin", "Any", "--ca-file", "ca.pem", "--state-dir", "Off", "--value", "\"Tank\".Level; REAL; Level"},
       "IP-Addr....: 10.0.0.8\nSPS-WebApi.: https:8443\nSPS-User...: monitor\nSPS-PwdFile: /etc/quelbar/pw\n"
       "SPS-CertPin: Any\nSPS-CA-File: ca.pem\nSPS-State..: Off\nSPS-Value..: \"Tank\".Level; REAL; Level\n"
       "SPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: PG\n"},
      // The password from an environment variable, as monitors hand secrets to their checks.
      {{"-H", "10.0.0.8", "--webapi", "https", "--user", "monitor", "--password-env", "prtg_linuxpassword"},
       "IP-Addr....: 10.0.0.8\nSPS-WebApi.: https\nSPS-User...: monitor\nSPS-PwdEnv.: prtg_linuxpassword\n"
       "SPS-Rack...: 0\nSPS-Slot...: 2\nSPS-ConTyp.: PG\n"},
      // An empty value is the key without one: the default.
      {{"-H", "10.0.0.7", "-T", "S7-1500", "-s", "", "-w", "", "--health", ""},
       "IP-Addr....: 10.0.0.7\nSPS-Type...: S7-1500\nSPS-Rack...: 0\nSPS-Slot...: 1\nSPS-ConTyp.: PG\n"},
  };
  // The second argument labels a failing row, so a row needs at least two arguments.
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(FromOptions(c.arguments)), Shown(FromProfile(c.profile))) << c.arguments[1];
  }
}

// Sorts one mixed line into its separate fields. Keywords are collected in order from between and
// behind the options. The "--" ends the options without becoming a keyword itself, so AgBlocks
// behind it still counts.
TEST(CommandLine, KeywordsTraceAndProfileAreNoSettings) {
  const CommandLine line = ParseCommandLine(WithProgram(
      {"/Check", "-H", "10.0.0.7", "Catalog", "--trace", "run.trc", "-P", "plant.prf", "--", "AgBlocks"}));
  EXPECT_EQ(line.answer, CommandLine::Answer::Run);
  EXPECT_EQ(line.keywords, (std::vector<std::string>{"/Check", "Catalog", "AgBlocks"}));
  EXPECT_EQ(line.traceFile, "run.trc");
  EXPECT_EQ(line.profileFile, "plant.prf");
  // Only -H leaves a setting line, written in the profile's own form. The trace file and the
  // profile name have fields of their own and must not turn up among the settings.
  EXPECT_EQ(line.settingLines, std::vector<std::string>{"IP-Addr....: 10.0.0.7"});
  // The shown text is the arguments joined by single blanks, without the program's name but with
  // the "--".
  EXPECT_EQ(line.shown, "/Check -H 10.0.0.7 Catalog --trace run.trc -P plant.prf -- AgBlocks");

  // What a monitor appends to the arguments is left alone, as in the classic form.
  EXPECT_EQ(ParseCommandLine(WithProgram({"-H", "a", "Catalog #12", "junk"})).keywords,
            std::vector<std::string>{"Catalog"});
  // Here the cut falls between arguments: "(Parameters)" and all behind it are ignored. In the
  // call before, it falls inside one, and "Catalog #12" still gives Catalog. In neither is "junk"
  // refused as an unknown keyword.
  EXPECT_EQ(ParseCommandLine(WithProgram({"-H", "a", "AgBlocks", "(Parameters)", "junk"})).keywords,
            std::vector<std::string>{"AgBlocks"});
}

TEST(CommandLine, HelpAndVersionAnswerWhereverTheyStand) {
  // Reading ends at --help, so the unknown -x behind it raises no refusal.
  EXPECT_EQ(ParseCommandLine(WithProgram({"-H", "a", "--help", "-x"})).answer, CommandLine::Answer::Help);
  EXPECT_EQ(ParseCommandLine(WithProgram({"-H", "a", "-V"})).answer, CommandLine::Answer::Version);
  // No address is given here, yet the version is still answered: the demand for a controller must
  // not come before the answer.
  EXPECT_EQ(ParseCommandLine(WithProgram({"-r", "1", "--version"})).answer, CommandLine::Answer::Version);
}

// An option counts only by its whole name: getopt would take a beginning of
// one for it, and a mistyped option its next argument for its value. The
// refusal names the option alone, never what followed it.
TEST(CommandLine, OnlyWholeOptionNamesCount) {
  // The password stands once as an argument of its own and once behind "=", because the two reach
  // the message by different ways: in the second the name has to be cut off at the "=".
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"-H", "a", "--password", "S3cretPW"}, "unknown option \"--password\""},
      {{"-H", "a", "--password=S3cretPW"}, "unknown option \"--password\""},
      {{"-H", "a", "--password-f", "pw.txt"}, "unknown option \"--password-f\""},
      {{"-H", "a", "--desc", "Press 7"}, "unknown option \"--desc\""},
      {{"-H", "a", "--desc=Press 7"}, "unknown option \"--desc\""},
      {{"-r", "1", "--vers"}, "unknown option \"--vers\""},
      {{"--ho", "a"}, "unknown option \"--ho\""},
  };
  for (const auto& c : cases) {
    // Refusal returns an empty text when the line is accepted, so an abbreviation taken for its
    // option would fail the comparison below.
    const std::string reason = Refusal(c.arguments);
    EXPECT_EQ(reason, c.reason) << c.arguments.back();
    // Stated apart from the exact comparison, so that the password stays out of the message even
    // if the expected wording is changed one day.
    EXPECT_EQ(reason.find("S3cretPW"), std::string::npos);
  }
  // The whole names, with their values in either form.
  EXPECT_EQ(FromOptions({"--host", "b"}).IpAddress, "b");
  // The "=" form must be split at the sign, or the address would be "=c" or the name would be
  // unknown.
  EXPECT_EQ(FromOptions({"--host=c"}).IpAddress, "c");
  EXPECT_EQ(FromOptions({"-H", "a", "--user", "monitor", "--password-file", "pw.txt"}).WebPasswordFile, "pw.txt");
}

// getopt keeps its place between calls; each parse must start afresh, also
// after one that stopped in the middle of "-Vx" or at an error.
TEST(CommandLine, EveryParseStartsAfresh) {
  // The second round puts the last parse of the first round in front of the "-Vx" case, so each
  // parse is also tried after a different predecessor.
  for (int round = 0; round < 2; ++round) {
    // The answer is given at V while x is still unread in the same argument; the next parse must
    // not go on with that x.
    EXPECT_EQ(ParseCommandLine(WithProgram({"-Vx"})).answer, CommandLine::Answer::Version);
    EXPECT_EQ(Refusal({"-H", "a"}), "");
    // The refusal comes at x, with H and b still unread. If the position survived, the next parse
    // would begin in the middle of an argument instead of reading "b" from "-Hb".
    EXPECT_EQ(Refusal({"-H", "a", "-xH", "b"}), "unknown option \"-x\"");
    EXPECT_EQ(FromOptions({"-Hb"}).IpAddress, "b");
    EXPECT_EQ(ParseCommandLine(WithProgram({"-H", "a", "Catalog"})).keywords, std::vector<std::string>{"Catalog"});
    EXPECT_EQ(FromOptions({"-Hc"}).IpAddress, "c");
  }
}

TEST(CommandLine, ABadCommandLineIsRefusedWithItsReason) {
  // Messages are compared whole, so their wording is part of what is fixed here. They name an
  // option by its short and long form, whichever was typed: "--help=yes" is reported as
  // "-h/--help". Several rows sit just outside a limit: timeout 0 where 1 to 600 is allowed, "2 "
  // with a trailing blank, and range 10:5, whose start exceeds its end. MW4 with REAL fails
  // because a word has two bytes and a REAL needs four. An empty address counts as none.
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"-x"}, "unknown option \"-x\""},
      {{"-H", "a", "--port", "102"}, "unknown option \"--port\""},
      {{"-H", "a", "--h=x"}, "unknown option \"--h\""},
      {{"-H", "a", "--help=yes"}, "option -h/--help takes no value"},
      {{"-H"}, "option -H/--host needs a value"},
      {{"-H", "a", "--value"}, "option --value needs a value"},
      {{"-H", "a", "-P", ""}, "option -P/--profile needs a file name"},
      {{"-H", "a", "--trace="}, "option --trace needs a file name"},
      {{"-H", "a", "-r", "one"}, "option -r/--rack: \"one\" is no whole number"},
      {{"-H", "a", "-s", "2 "}, "option -s/--slot: \"2 \" is no whole number"},
      {{"-H", "a", "-t", "0"}, "option -t/--timeout: \"0\" is no whole number of seconds from 1 to 600"},
      {{"-H", "a", "-t", "30s"}, "option -t/--timeout: \"30s\" is no whole number of seconds from 1 to 600"},
      {{"-H", "a", "-w", "10:5"}, "option -w/--warning: \"10:5\" is no range: range start is greater than its end"},
      {{"-H", "a", "-c", "fast"}, "option -c/--critical: \"fast\" is no range: range bound \"fast\" is not a decimal number"},
      {{"-H", "a", "-T", "S7-200"},
       "option -T/--type: \"S7-200\" is no controller type (known: S7-300, S7-400, S7-1200, S7-1500, LOGO!)"},
      {{"-H", "a", "-C", "PC"}, "option -C/--connection: \"PC\" is no connection type (known: PG, OP, S7)"},
      {{"-H", "a", "--local-tsap", "0200"}, "option --local-tsap: \"0200\" is no TSAP such as 02.00"},
      {{"-H", "a", "--remote-tsap", "2G.00"}, "option --remote-tsap: \"2G.00\" is no TSAP such as 02.00"},
      {{"-H", "a", "--health", "State Cycles"},
       "option --health: unknown item \"Cycles\" (known: State, Cycle, LEDs, Connections, Diagnostics, Mode, Load, Restarts, Changes, Protection, All)"},
      {{"-H", "a", "--value", "MW4; REAL; Level"},
       "option --value: \"MW4; REAL; Level\" is no value: REAL needs a double word address"},
      {{"-H", "a", "-d", "two\nlines"}, "option -d/--description: \"two\nlines\" holds a line break"},
      {{"-H", "a", "--webapi", "http"}, "option --webapi: \"http\" is neither https nor https:PORT"},
      {{"-H", "a", "--webapi", "https:0"}, "option --webapi: \"https:0\" is neither https nor https:PORT"},
      {{"-H", "a", "--cert-pin", "AB:CD"},
       "option --cert-pin: \"AB:CD\" is neither Any nor SHA-256 fingerprints (64 hex digits)"},
      {{"-H", "a", "--webapi", "https", "--password-file", "pw.txt"},
       "option --password-file needs --user: a password is used only for a login"},
      {{"-H", "a", "--value", "\"Tank\".Level; LREAL; Level"},
       "option --value: \"\"Tank\".Level; LREAL; Level\" is no value: unknown type \"LREAL\""},
      // A value without its option, and an argument that is no keyword.
      {{"-H", "a", "-w", "100", "200"}, "argument \"200\" is no keyword (known: AgBlocks, Catalog, CPU-State, "
                                        "CP-Info, Szl-Listing, /Check, Profiler.Prf)"},
      {{"-H", "a", "catalog"}, "argument \"catalog\" is no keyword; did you mean \"Catalog\"?"},
      {{"-T", "S7-1500"}, "no controller named: give its address with -H"},
      {{"-H", "", "-w", "100"}, "no controller named: give its address with -H"},
  };
  // The last argument labels a failing row.
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.arguments), c.reason) << c.arguments.back();
}

// Only the first argument after the program's name decides. A dash further back does not count,
// nor does one behind a leading blank, and a list holding just the program's name is answered with
// false.
TEST(CommandLine, OptionsAreTheFormWhenArgumentOneBeginsWithADash) {
  EXPECT_TRUE(quelbar::TakesOptions({"Quelbar", "-H"}));
  EXPECT_TRUE(quelbar::TakesOptions({"Quelbar", "--host=a"}));
  EXPECT_FALSE(quelbar::TakesOptions({"Quelbar", "plant.prf", "-H", "a"}));
  EXPECT_FALSE(quelbar::TakesOptions({"Quelbar", " -H"}));
  EXPECT_FALSE(quelbar::TakesOptions({"Quelbar"}));
}

TEST(CommandLine, TheUsageLineNamesTheProgramAsStartedAndHoldsNoBar) {
  // The expected text is 37 characters long, which is where the cut comes from. The folder in
  // front of the program's name must be gone.
  EXPECT_EQ(quelbar::UsageLine("/usr/lib/nagios/plugins/check_quelbar").substr(0, 37),
            "Usage: check_quelbar -H ADDRESS[:PORT");
  // Backslashes separate folders too, and the ending is dropped although it is in capitals.
  // "Usage: Quelbar -" has 16 characters.
  EXPECT_EQ(quelbar::UsageLine("C:\\Sensors\\Quelbar.EXE").substr(0, 16), "Usage: Quelbar -");
  // With no program name to show, the line falls back to Quelbar.
  EXPECT_EQ(quelbar::UsageLine("").substr(0, 16), "Usage: Quelbar -");
  // Nagios reads what follows a bar in a plugin's output as performance data, so a bar in the
  // usage line would cut the text short.
  EXPECT_EQ(quelbar::UsageLine("check_quelbar").find('|'), std::string::npos);
}

namespace {

// Drives a parsed line through a complete run. Run works on the fixture's own run object, which
// keeps its profile and output afterwards for the checks; further runs in a test therefore create
// their own quelbar::Run on the same host.
class CommandLineRun : public ProbeTest {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    // A UsageError or ProfileError passes through to the test; otherwise the caller gets
    // RunProbe's result.
    return quelbar::RunProbe(run, ParseCommandLine(WithProgram(arguments)));
  }
};

}  // namespace

// The profile's keys first, the options over them; its value lines and the
// options' together, the file's first.
TEST_F(CommandLineRun, TheOptionsOverrideTheProfileTheyName) {
  dir.Write("plant.prf",
            "IP-Addr....: 10.0.0.1\r\nSPS-Rack...: 1\r\nSPS-Type...: S7 - 1500\r\nSPS-Warn...: 50\r\n"
            "SPS-Profile: Line 3\r\nSPS-Value..: MW0; INT; First\r\n");
  Run({"-P", "plant.prf", "-H", "10.0.0.7", "-w", "100", "--value", "MW2; INT; Second"});
  // The name given with -P is relative and is looked up in the run's folder.
  EXPECT_EQ(run.profilePath, dir.File("plant.prf"));
  EXPECT_EQ(run.profile.IpAddress, "10.0.0.7");
  EXPECT_EQ(run.profile.Rack, 1);
  EXPECT_EQ(run.profile.Slot, 1);  // no slot anywhere: the S7-1500's default
  EXPECT_EQ(run.profile.WarnText, "100");
  // An assertion, because the two lines below index the list and would read past its end if a
  // value were missing.
  ASSERT_EQ(run.profile.Values.size(), 2u);
  EXPECT_EQ(run.profile.Values[0].name, "First");
  EXPECT_EQ(run.profile.Values[1].name, "Second");
  // The verdict's subject is the profile's name, lacking a description.
  EXPECT_EQ(run.Output().Subject(), "Line 3");
  EXPECT_NE(host.out.find("<Result><Channel>Second</Channel>"), std::string::npos) << host.out;

  // An option's type decides the slot's default over the profile's type.
  fake::Reset();
  // A new Run reads the file again without the earlier options, so the address is the file's
  // 10.0.0.1. Its S7-1500 would give slot 1; the option's S7-300 must be in place before the
  // default is chosen, which gives 2.
  quelbar::Run second(host);
  quelbar::RunProbe(second, ParseCommandLine(WithProgram({"-P", "plant.prf", "-T", "S7-300"})));
  EXPECT_EQ(second.profile.IpAddress, "10.0.0.1");
  EXPECT_EQ(second.profile.Slot, 2);
}

// Without -d, the closing text names the run as its verdict does: by the
// profile's name, else by the address.
TEST_F(CommandLineRun, WithoutADescriptionTheClosingTextNamesTheRun) {
  // The file holds a name but no address, so the row that uses it needs -H as well. That row shows
  // that the name wins over the address.
  dir.Write("plant.prf", "SPS-Profile: Line 3\r\n");
  const struct {
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {{"-H", "10.0.0.7"}, "<Text>(SPS) 10.0.0.7: System Informations / Responses</Text>"},
      {{"-H", "10.0.0.7", "-P", "plant.prf"}, "<Text>(SPS) Line 3: System Informations / Responses</Text>"},
      {{"-H", "10.0.0.7", "-d", "Press 7"}, "<Text>(SPS) Press 7: System Informations / Responses</Text>"},
  };
  for (const auto& c : cases) {
    // Each row gets fresh answers, an empty output and a Run of its own, so the text found belongs
    // to this row and the profile name of the second row cannot reach the third.
    fake::Reset();
    host.out.clear();
    quelbar::Run probe(host);
    quelbar::RunProbe(probe, ParseCommandLine(WithProgram(c.arguments)));
    EXPECT_NE(host.out.find(c.text), std::string::npos) << host.out;
  }
}

TEST_F(CommandLineRun, AProfileThatIsNotThereOrNamesNoControllerIsRefused) {
  try {
    // The address on the command line does not make up for the missing file: a named profile has
    // to exist. The message gives its full path.
    Run({"-P", "missing.prf", "-H", "10.0.0.7"});
    ADD_FAILURE() << "a missing profile was taken";
  } catch (const quelbar::ProfileError& error) {
    EXPECT_EQ(std::string(error.what()), "there is no profile file " + dir.File("missing.prf"));
  }
  // The file can be read but has no address line, so the refusal mentions the profile's line next
  // to -H. Without -P the message ends at -H.
  dir.Write("plant.prf", "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n");
  try {
    // A separate Run keeps the refused start above from affecting this one.
    quelbar::Run second(host);
    quelbar::RunProbe(second, ParseCommandLine(WithProgram({"-P", "plant.prf"})));
    ADD_FAILURE() << "a profile without address was taken";
  } catch (const quelbar::UsageError& error) {
    EXPECT_EQ(std::string(error.what()),
              "no controller named: give its address with -H or in the profile's IP-Addr....: line");
  }
  // Both attempts share the script, so this one check shows that neither called the library before
  // it was refused.
  EXPECT_TRUE(fake::Script().calls.empty());
}

TEST_F(CommandLineRun, KeywordsChooseTheRequestsAndTheChannelAsInTheClassicForm) {
  // /Check stands last and still applies to the requests named before it: the mode is settled
  // before the first output.
  Run({"-H", "10.0.0.7", "Catalog", "CP-Info", "/Check"});
  EXPECT_TRUE(run.CheckMode());
  // These seven characters begin the plain check-mode line "* SPS Catalog", so the output does not
  // open with XML.
  EXPECT_EQ(host.out.substr(0, 7), "* SPS C");

  fake::Reset();
  host.out.clear();
  quelbar::Run sensor(host);
  // Here -d takes "/Check" as its value, leaving AgBlocks as the only keyword, so the result is
  // reported as an XML channel.
  quelbar::RunProbe(sensor, ParseCommandLine(WithProgram({"-H", "10.0.0.7", "-d", "/Check", "AgBlocks"})));
  EXPECT_FALSE(sensor.CheckMode());  // only keywords count, not the texts of options
  EXPECT_NE(host.out.find("<Result><Channel>RespTime of AgBlocks</Channel>"), std::string::npos) << host.out;
}

// --trace writes the trace there, as Profiler.Prf writes Profiler.Trc, and
// leaves out the closing pause.
TEST_F(CommandLineRun, TheTraceGoesToTheFileNamed) {
  // The relative trace name is resolved in the run's folder, where the checks below look for it.
  Run({"-H", "10.0.0.7", "--trace", "press7.trc", "AgBlocks"});
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("Profiler.Trc")));
  const std::string trace = ReadFile(dir.File("press7.trc"));
  // The trace repeats the arguments as they were typed, in the same form as CommandLine::shown.
  EXPECT_NE(trace.find(" VKO Params: -H 10.0.0.7 --trace press7.trc AgBlocks\r\n"), std::string::npos) << trace;
  // Rack and slot were not given; the trace shows the defaults the connection was made with.
  EXPECT_NE(trace.find(" SPS Connected: 10.0.0.7 Rack=0, Slot=2\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" SPS Connection-Type: PG\r\n"), std::string::npos) << trace;
}

TEST_F(CommandLineRun, AnUnwritableTraceFileIsNamedAsTodaysTraceFailure) {
  // A folder with the trace file's name makes opening it for writing fail, with no need to change
  // permissions.
  std::filesystem::create_directory(dir.File("press7.trc"));
  Run({"-H", "10.0.0.7", "--trace", "press7.trc"});
  EXPECT_EQ(host.out, CrLf({"* Trace-File failed..."}));
  // The failure is followed by a pause of one second, which the fake host only records.
  EXPECT_EQ(host.pauses, std::vector<int>{1000});

  host.out.clear();
  quelbar::Run plugin(host);
  // The flavour must be set before RunProbe, because it decides how the same failure is reported:
  // one plugin line with the subject, path and system reason instead of the short message.
  plugin.flavour = quelbar::OutputFlavour::Nagios;
  // 3 is the exit code for UNKNOWN in the Nagios plugin convention.
  EXPECT_EQ(quelbar::RunProbe(plugin, ParseCommandLine(WithProgram({"-H", "10.0.0.7", "--trace", "press7.trc"}))), 3);
  EXPECT_EQ(host.out, "S7 UNKNOWN - 10.0.0.7: cannot write the trace file " + dir.File("press7.trc") +
                          ": Is a directory" + std::string(quelbar::kPluginLineEnd));
  // The trace file is opened before any contact with the controller, so neither run has recorded a
  // library call.
  EXPECT_TRUE(fake::Script().calls.empty());
}

// No controller is known when the arguments themselves are refused, so the subject is "Quelbar"
// where a run would show an address. The reason stands in the first line, which Nagios shows as
// the status, and the usage line follows it.
TEST(EndAsPlugin, AUsageErrorIsUnknownWithTheUsageLineBelow) {
  testing_support::FakeHost host;
  quelbar::Run run(host);
  run.flavour = quelbar::OutputFlavour::Nagios;
  const std::string end(quelbar::kPluginLineEnd);
  EXPECT_EQ(quelbar::EndAsPlugin(run, "usage: unknown option \"-x\"", "Usage: check_quelbar -H ADDRESS"), 3);
  EXPECT_EQ(host.out, "S7 UNKNOWN - Quelbar: usage: unknown option \"-x\"" + end +
                          "Usage: check_quelbar -H ADDRESS" + end);
}
