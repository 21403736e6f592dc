// Process entry: answers --help and --version, runs the probe once (from a
// profile or from its options, run/command_line.h), and catches what escapes
// it. Errors that no step handles end here with a diagnosis on standard error
// and exit code 1; in the plugin form the run's renderer also writes the
// verdict UNKNOWN and answers the exit code.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/errors.h"
#include "run/platform.h"
#include "run/run_state.h"
#include "run/startup.h"

namespace {

constexpr const char* kUsage =
    "Quelbar: times the requests to a Siemens S7 controller for a network monitor.\n"
    "usage: Quelbar <profile file> [keywords...]\n"
    "       Quelbar -H ADDRESS[:PORT] [options...] [keywords...]\n"
    "       Quelbar --help | --version\n"
    "  options: -T S7-300|S7-400|S7-1200|S7-1500|LOGO!  -r RACK  -s SLOT  -C PG|OP|S7\n"
    "           --local-tsap TSAP  --remote-tsap TSAP  -t SECONDS  -w RANGE  -c RANGE\n"
    "           --health ITEMS  --value 'ADDRESS;TYPE;NAME[;UNIT[;WARN[;CRIT]]]' (repeatable)\n"
    "           -P PROFILE (read first)  -d DESCRIPTION  --trace FILE   (see the guide)\n"
    "  Web API:  --webapi https[:PORT]  --cert-pin SHA256|Any  --ca-file FILE  --user NAME\n"
    "           --password-file FILE  --state-dir FOLDER|Off\n"
    "  keywords: AgBlocks Catalog CPU-State CP-Info Szl-Listing, /Check, Profiler.Prf\n"
    "  QUELBAR_OUTPUT=Xml|Statistic|ConText|Nagios|Prometheus|Json chooses the output form (Xml by default,\n"
    "  Nagios when started as check_...)\n";

// The program's version, given once in CMake's project.
constexpr const char* kVersionLine = "Quelbar " QUELBAR_VERSION "\n";

int Fail(const char* kind, const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Quelbar: %s: %s\n", kind, message);
  std::fflush(stderr);
  return 1;
}

// Writes the text on standard output: exit code 0, or 1 with a diagnosis.
int Answer(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const std::string reason = std::string("cannot write standard output: ") + std::strerror(errno);
  return Fail("output error", reason.c_str());
}

bool IsPlugin(const quelbar::Run& run) {
  return run.flavour == quelbar::OutputFlavour::Nagios && !run.CheckMode();
}

// A monitoring plugin reads only standard output and the exit code: a run
// that cannot judge says so there, as UNKNOWN (and on standard error, for a
// person, in case standard output is what failed).
// PRTG reads only standard output: a run that shows Down there closes its
// document with PRTG's error (run/startup.h).
int FailRun(quelbar::Run& run, const char* kind, const char* message) {
  if (!IsPlugin(run)) {
    quelbar::EndAsPrtgDown(run, std::string(kind) + ": " + message);
    return Fail(kind, message);
  }
  const int code = quelbar::EndAsPlugin(run, std::string(kind) + ": " + message);
  Fail(kind, message);
  return code;
}

// A command line the probe cannot take: the reason, then the usage line. A
// plugin says so once, on standard output, where its monitor reads it.
int FailUsage(quelbar::Run& run, const std::string& program, const std::string& reason) {
  const std::string usage = quelbar::UsageLine(program);
  if (IsPlugin(run)) {
    std::string writeError;
    const int code = quelbar::EndAsPlugin(run, "usage: " + reason, usage, &writeError);
    // Where standard output failed, a person may still read standard error.
    if (!writeError.empty()) Fail("output error", writeError.c_str());
    return code;
  }
  quelbar::EndAsPrtgDown(run, "usage: " + reason);
  std::fflush(stdout);
  std::fprintf(stderr, "Quelbar: usage error: %s\n%s\n", reason.c_str(), usage.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  quelbar::IgnoreBrokenPipes();
  const std::string program = argc > 0 ? argv[0] : "";
  const std::string setting = quelbar::EnvironmentValue("QUELBAR_OUTPUT");
  if (argc > 1) {
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") return Answer(kUsage);
    if (first == "--version" || first == "-V") return Answer(kVersionLine);
  }
  // The verdict's line ends are the plugin form's on every host: standard output in binary mode.
  quelbar::SystemHost host;
  quelbar::Run run(host);
  try {
    run.flavour = quelbar::ChooseFlavour(setting, program);
  } catch (const quelbar::ProbeError& error) {
    if (argc > 1) return Fail(error.Kind(), error.what());
    // Without arguments the usage is the answer, whatever the setting.
    std::fputs(kUsage, stderr);
    return 0;
  }
  if (argc <= 1) {
    if (IsPlugin(run)) return quelbar::EndAsPlugin(run, "usage: no profile named", quelbar::UsageLine(program));
    std::fputs(kUsage, stderr);
    return 0;
  }
  const std::vector<std::string> arguments(argv, argv + argc);
  try {
    if (!quelbar::TakesOptions(arguments)) return quelbar::RunProbe(run, arguments);
    run.fromOptions = true;
    const quelbar::CommandLine commandLine = quelbar::ParseCommandLine(arguments);
    if (commandLine.answer == quelbar::CommandLine::Answer::Help) return Answer(kUsage);
    if (commandLine.answer == quelbar::CommandLine::Answer::Version) return Answer(kVersionLine);
    return quelbar::RunProbe(run, commandLine);
  } catch (const quelbar::UsageError& error) {
    return FailUsage(run, program, error.what());
  } catch (const quelbar::ProbeError& error) {
    return FailRun(run, error.Kind(), error.what());
  } catch (const std::exception& error) {
    return FailRun(run, "unexpected error", error.what());
  } catch (...) {
    return FailRun(run, "unexpected error", "an error of unknown kind");
  }
}
