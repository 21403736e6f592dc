#include "run/startup.h"

#include <memory>

#include "run/errors.h"
#include "run/platform.h"
#include "run/profile.h"
#include "run/run_roads.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/text.h"

namespace quelbar {

namespace {

constexpr const char* kProgramName = "Quelbar";
constexpr const char* kVersion = QUELBAR_VERSION;
constexpr const char* kBuildDate = "18.01.22";
constexpr int kTraceFailurePauseMs = 1000;
constexpr int kClosingPauseMs = 1000;

std::string CutBefore(const std::string& text, const char* marker) {
  return text.substr(0, text.find(marker));
}

}  // namespace

std::string JoinParameters(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 1; i <= 5 && i < arguments.size(); ++i) {
    if (!arguments[i].empty()) joined = Trim(joined + " " + arguments[i]);
  }
  return joined;
}

std::string ShortenedParameters(const std::string& parameterString, const std::string& profileName) {
  std::string shortened = CutBefore(CutBefore(parameterString, " #"), " (");
  if (StartsWith(shortened, "(Par")) shortened.clear();
  if (StartsWith(shortened, "Profiler.Prf")) shortened = profileName + CopyFrom(shortened, 13);
  return shortened;
}

OutputFlavour ChooseFlavour(const std::string& setting) {
  if (const auto flavour = FlavourNamed(setting)) return *flavour;
  throw SetupError("QUELBAR_OUTPUT is \"" + setting + "\"; allowed are Xml (the default), Statistic and ConText");
}

namespace {

void RunRoads(Run& run, const std::vector<std::string>& arguments) {
  run.baseDirectory = run.host.CurrentDirectory();
  run.parameterString = JoinParameters(arguments);
  run.StartOutput();
  run.profilePath = run.baseDirectory + kPathSeparator + (arguments.size() > 1 ? arguments[1] : std::string());

  if (!ReadProfile(run)) return;

  if (run.Profiling() && !OpenTrace(run)) {
    run.Output().AddLine("* Trace-File failed...");
    run.host.Pause(kTraceFailurePauseMs);
    return;
  }
  Trace(run, std::string("VKO ") + kProgramName + " Ver " + kVersion + " / " + kBuildDate);
  Trace(run, "VKO Params: " + ShortenedParameters(run.parameterString, run.profile.ProfileName));
  Trace(run, "VKO IP=" + run.profile.IpAddress + ",SPS=" + run.profile.PlcFamily);
  Trace(run, "SPS Starting Connection...");

  run.client = std::make_unique<TS7Client>();
  const bool endingDue = run.CheckMode() ? CheckRun(run) : SensorRun(run);
  if (!endingDue) return;

  Trace(run, "SPS Ending Connection...");
  run.client.reset();
  CloseTrace(run);
  if (!run.Profiling()) run.host.Pause(kClosingPauseMs);
}

}  // namespace

int RunProbe(Run& run, const std::vector<std::string>& arguments) {
  RunRoads(run, arguments);
  run.Output().Finish();
  return run.Output().ExitCode();
}

}  // namespace quelbar
