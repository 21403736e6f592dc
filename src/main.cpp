// Process entry: runs the probe once, and is the one place that decides the
// exit code. Errors that no step handles end here with a diagnosis on
// standard error and exit code 1. "--help" and "--version" (or "-h", "-V")
// as argument 1 answer on standard output and end with exit code 0.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "report/nagios.h"
#include "run/errors.h"
#include "run/platform.h"
#include "run/run_state.h"
#include "run/startup.h"

namespace {

constexpr const char* kUsage =
    "Quelbar: times the requests to a Siemens S7 controller for a network monitor.\n"
    "usage: Quelbar <profile file> [keywords...]\n"
    "       Quelbar --help | --version\n"
    "  keywords: AgBlocks Catalog CPU-State CP-Info Szl-Listing, /Check, Profiler.Prf\n"
    "  QUELBAR_OUTPUT=Xml|Statistic|ConText|Nagios chooses the output form (Xml by default,\n"
    "  Nagios when started as check_...)\n";

// The program's version, given once in CMake's project.
constexpr const char* kVersionLine = "Quelbar " QUELBAR_VERSION "\n";

int Fail(const char* kind, const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Quelbar: %s: %s\n", kind, message);
  std::fflush(stderr);
  return 1;
}

// A monitoring plugin reads only standard output and the exit code: a run
// that cannot judge says so there, as UNKNOWN (and on standard error, for a
// person, in case standard output is what failed).
int FailAsPlugin(const std::string& subject, const char* kind, const char* message) {
  const std::string line =
      quelbar::PluginStatusLine(quelbar::PluginState::Unknown, subject, std::string(kind) + ": " + message) + "\r\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  Fail(kind, message);
  return static_cast<int>(quelbar::PluginState::Unknown);
}

// Writes the text on standard output: exit code 0, or 1 with a diagnosis.
int Answer(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const std::string reason = std::string("cannot write standard output: ") + std::strerror(errno);
  return Fail("output error", reason.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  quelbar::IgnoreBrokenPipes();
  const std::string program = argc > 0 ? argv[0] : "";
  const std::string setting = quelbar::EnvironmentValue("QUELBAR_OUTPUT");
  if (argc <= 1) {
    std::fputs(kUsage, stderr);
    bool plugin = false;
    try {
      plugin = quelbar::ChooseFlavour(setting, program) == quelbar::OutputFlavour::Nagios;
    } catch (const quelbar::ProbeError&) {
    }
    if (!plugin) return 0;
    // The verdict's line ends are CR LF on Windows too: standard output in binary mode.
    quelbar::SystemHost host;
    return FailAsPlugin("Quelbar", "usage", "no profile named");
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") return Answer(kUsage);
  if (first == "--version" || first == "-V") return Answer(kVersionLine);
  const std::vector<std::string> arguments(argv, argv + argc);
  quelbar::SystemHost host;
  quelbar::Run run(host);
  const auto fail = [&run](const char* kind, const char* message) {
    if (run.flavour != quelbar::OutputFlavour::Nagios || run.CheckMode()) return Fail(kind, message);
    const std::string subject = run.HasOutput() ? run.Output().Subject() : "";
    return FailAsPlugin(subject.empty() ? "Quelbar" : subject, kind, message);
  };
  try {
    run.flavour = quelbar::ChooseFlavour(setting, program);
    return quelbar::RunProbe(run, arguments);
  } catch (const quelbar::ProbeError& error) {
    return fail(error.Kind(), error.what());
  } catch (const std::exception& error) {
    return fail("unexpected error", error.what());
  } catch (...) {
    return fail("unexpected error", "an error of unknown kind");
  }
}
