// Process entry: runs the probe once, and is the one place that decides the
// exit code. Errors that no step handles end here with a diagnosis on
// standard error and exit code 1.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "run/errors.h"
#include "run/platform.h"
#include "run/run_state.h"
#include "run/startup.h"

namespace {

constexpr const char* kUsage =
    "Quelbar: times the requests to a Siemens S7 controller for a network monitor.\n"
    "usage: Quelbar <profile file> [keywords...]\n"
    "  keywords: AgBlocks Catalog CPU-State CP-Info Szl-Listing, /Check, Profiler.Prf\n"
    "  QUELBAR_OUTPUT=Xml|Statistic|ConText chooses the output form (Xml by default)\n";

int Fail(const char* kind, const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Quelbar: %s: %s\n", kind, message);
  std::fflush(stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  quelbar::IgnoreBrokenPipes();
  if (argc <= 1) {
    std::fputs(kUsage, stderr);
    return 0;
  }
  const std::vector<std::string> arguments(argv, argv + argc);
  try {
    quelbar::SystemHost host;
    quelbar::Run run(host);
    run.flavour = quelbar::ChooseFlavour(quelbar::EnvironmentValue("QUELBAR_OUTPUT"));
    return quelbar::RunProbe(run, arguments);
  } catch (const quelbar::ProbeError& error) {
    return Fail(error.Kind(), error.what());
  } catch (const std::exception& error) {
    return Fail("unexpected error", error.what());
  } catch (...) {
    return Fail("unexpected error", "an error of unknown kind");
  }
}
