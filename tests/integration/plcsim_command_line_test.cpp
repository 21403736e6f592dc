// The simulated controller's own command line, as a person trying a profile
// meets it: its help, and how long it runs when nobody holds its input.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>
#include <string>

#include "e2e/e2e_support.h"
#include "plc/s7/s7_client.h"

namespace {

e2e::ProcessResult RunPlcSim(const std::vector<std::string>& options, double timeoutSeconds = 10) {
  e2e::ProcessLaunch plcsim;  // standard input is /dev/null
  plcsim.argv = {PLCSIM_BINARY};
  plcsim.argv.insert(plcsim.argv.end(), options.begin(), options.end());
  plcsim.timeoutSeconds = timeoutSeconds;
  return e2e::RunProcess(plcsim);
}

// The options that --help lists, each at the start of its description.
std::set<std::string> OptionsInHelp(const std::string& help) {
  std::set<std::string> options;
  const std::regex option("\n  (--[a-z-]+)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    options.insert((*it)[1]);
  }
  return options;
}

}  // namespace

TEST(PlcSimCommandLine, HelpListsEveryOptionAndEndsWell) {
  const auto help = RunPlcSim({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: plcsim ", 0), 0u) << help.out;
  EXPECT_EQ(RunPlcSim({"-h"}).out, help.out);

  const std::set<std::string> listed = OptionsInHelp(help.out);
  for (const char* option : {"--address", "--port", "--seconds", "--stop-on-eof", "--areas", "--db", "--values",
                             "--stopped", "--mode", "--leds", "--cycle", "--free-connections", "--diagnostics",
                             "--load", "--webapi", "--webapi-firmware", "--webapi-anonymous", "--webapi-user",
                             "--webapi-login-fails", "--webapi-no-resources", "--webapi-session-seconds",
                             "--webapi-session-limit", "--webapi-delay", "--webapi-ca", "--webapi-cert-out",
                             "--webapi-log", "--tag", "--tags", "--help"}) {
    EXPECT_EQ(listed.count(option), 1u) << option << " is not described";
  }
  // Each listed option is one that plcsim takes: it complains of what follows
  // (a bad port, or the words taken as the option's value), never of the option.
  for (const std::string& option : listed) {
    if (option == "--help") continue;
    const auto run = RunPlcSim({option, "--port", "0"});
    EXPECT_EQ(run.exitCode, 2) << option;
    EXPECT_EQ(run.err.find("unknown option " + option + "\n"), std::string::npos) << run.err;
  }
  const auto unknown = RunPlcSim({"--colour", "red"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err.rfind("plcsim: unknown option --colour\nusage: plcsim ", 0), 0u) << unknown.err;
  EXPECT_EQ(unknown.out, "");
}

// Started with </dev/null, as from a script in the background: it serves
// until its time is up, or ends at once when asked to stop with its input.
TEST(PlcSimLifetime, AnEmptyInputEndsItOnlyWhenAskedTo) {
  const std::string port = std::to_string(e2e::FreeLoopbackPort());
  const auto kept = RunPlcSim({"--port", port, "--seconds", "2"});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(kept.out, "plcsim listening on 127.0.0.1:" + port + "\n");
  EXPECT_GE(kept.seconds, 2.0) << "ended before its time";

  // Its time is ten times the test's guard: ending on its own, it ended with its input.
  const auto stopped = RunPlcSim({"--port", port, "--seconds", "600", "--stop-on-eof"}, 60);
  EXPECT_FALSE(stopped.timedOut) << "did not end with its input";
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "plcsim listening on 127.0.0.1:" + port + "\n");
}

// Its input closes while it serves: it goes on answering, unless told to stop with it.
TEST(PlcSimLifetime, AClosedInputLeavesItServing) {
  for (const bool stopOnEof : {false, true}) {
    const int port = e2e::FreeLoopbackPort();
    std::vector<std::string> argv = {PLCSIM_BINARY, "--port", std::to_string(port), "--seconds", "30"};
    if (stopOnEof) argv.push_back("--stop-on-eof");
    e2e::Background plcsim(argv);
    ASSERT_TRUE(plcsim.WaitFor([](const std::string& said) { return said.find('\n') != std::string::npos; }, 10));
    ASSERT_EQ(plcsim.output().rfind("plcsim listening on ", 0), 0u) << plcsim.output();
    plcsim.CloseInput();
    if (stopOnEof) {
      ASSERT_TRUE(plcsim.Ended(10)) << "still running after its input closed";
      const int status = plcsim.Stop(SIGKILL);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      continue;
    }
    // It watched its input in steps of 0.1 s: a second is ten chances to end.
    EXPECT_FALSE(plcsim.Ended(1)) << "ended with its input";
    quelbar::TS7Client client;
    ASSERT_EQ(client.SetRemotePort(static_cast<std::uint16_t>(port)), 0);
    ASSERT_EQ(client.ConnectTo("127.0.0.1", 0, 2), 0);
    int status = 0;
    EXPECT_EQ(client.GetPlcStatus(status), 0);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(client.Disconnect(), 0);
    const int ended = plcsim.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  }
}
