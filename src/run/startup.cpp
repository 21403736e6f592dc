#include "run/startup.h"

#include <exception>
#include <memory>

#include "run/command_line.h"
#include "run/errors.h"
#include "run/findings.h"
#include "run/platform.h"
#include "run/profile.h"
#include "run/profile_hints.h"
#include "run/run_kinds.h"
#include "run/webapi_road.h"
#include "run/run_state.h"
#include "run/sensor_document.h"
#include "run/tracing.h"
#include "text/text.h"

namespace quelbar {

namespace {

constexpr const char* kProgramName = "Quelbar";
constexpr const char* kVersion = QUELBAR_VERSION;
constexpr const char* kBuildDate = "18.01.22";
constexpr int kTraceFailurePauseMs = 1000;

std::string CutBefore(const std::string& text, const char* marker) {
  return text.substr(0, text.find(marker));
}

// What a verdict line names the run by: the description, else the profile's
// name, else the address.
std::string Subject(const ProfileSettings& profile) {
  for (const std::string* text : {&profile.Description, &profile.ProfileName, &profile.IpAddress}) {
    if (!Trim(*text).empty()) return *text;
  }
  return "";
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

namespace {

bool IsAbsolutePath(const std::string& path, PathStyle style) {
  if (style == PathStyle::Posix) return StartsWith(path, "/");
  // Windows takes "/" for "\\" too. A leading separator is the root of the
  // current drive or, doubled, a share; a drive letter names its own place.
  if (StartsWith(path, "\\") || StartsWith(path, "/")) return true;
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string ProfilePathFor(const std::string& baseDirectory, const std::string& argument, PathStyle style) {
  if (IsAbsolutePath(argument, style)) return argument;
  const char separator = style == PathStyle::Windows ? '\\' : '/';
  return baseDirectory + separator + argument;
}

OutputFlavour ChooseFlavour(const std::string& setting, const std::string& programPath) {
  if (setting.empty()) {
    const std::size_t slash = programPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    return StartsWith(name, "check_") ? OutputFlavour::Nagios : OutputFlavour::Xml;
  }
  if (const auto flavour = FlavourNamed(setting)) return *flavour;
  throw SetupError("QUELBAR_OUTPUT is \"" + setting +
                   "\"; allowed are Xml (the default), Statistic, ConText, Nagios, Prometheus and Json");
}

namespace {

// The run once its profile is accepted, whichever form of the command line
// gave it; the trace names the parameters as shown.
void RunAccepted(Run& run, const std::string& shownParameters);

// The run of the classic command line: the profile, then its keywords.
void RunArguments(Run& run, const std::vector<std::string>& arguments) {
  run.baseDirectory = run.host.CurrentDirectory();
  run.parameterString = JoinParameters(arguments);
  run.StartOutput();
  // Until the profile names it better, a verdict names the run by its profile.
  if (arguments.size() > 1) run.Output().SetSubject(arguments[1]);
  run.profilePath = ProfilePathFor(run.baseDirectory, arguments.size() > 1 ? arguments[1] : std::string());

  const bool accepted = ReadProfile(run);
  for (std::string& hint : ArgumentHints(arguments)) run.profile.Hints.push_back(std::move(hint));
  if (!accepted) {
    // The result documents end silently here; a plugin must say why.
    ReportFailure(run, "the profile " + run.profilePath + " is missing or lacks IP-Addr, SPS-Rack or SPS-Slot",
                  State::Unknown, true);
    // A misspelt key is the likely reason: the check run and the plugin say so.
    for (const std::string& hint : run.profile.Hints) run.Output().AddHint(hint);
    // PRTG shows Down only for an error document.
    if (ShowsDown(run)) {
      run.Output().Begin();
      run.Output().EndFatally(DownText(run));
    }
    return;
  }
  RunAccepted(run, ShortenedParameters(run.parameterString, run.profile.ProfileName));
}

void RunOptions(Run& run, const CommandLine& commandLine) {
  run.fromOptions = true;
  run.baseDirectory = run.host.CurrentDirectory();
  // The keywords are looked for as in the classic form, behind a first word
  // (there the profile's name) that names nothing here.
  run.parameterString = "-";
  for (const std::string& keyword : commandLine.keywords) run.parameterString += " " + keyword;
  if (!commandLine.traceFile.empty()) run.traceFile = ProfilePathFor(run.baseDirectory, commandLine.traceFile);
  run.StartOutput();

  // The profile's lines first; the options override them.
  if (!commandLine.profileFile.empty()) {
    run.Output().SetSubject(commandLine.profileFile);
    run.profilePath = ProfilePathFor(run.baseDirectory, commandLine.profileFile);
    if (!ReadProfileLines(run)) throw ProfileError("there is no profile file " + run.profilePath);
  }
  ApplyCommandLine(run.profile, commandLine);
  // Address, rack and slot are there now: the profile is accepted.
  AcceptProfile(run);
  // The closing texts name the run: without -d, by its profile or address.
  if (Trim(run.profile.Description).empty()) run.profile.Description = Subject(run.profile);
  RunAccepted(run, commandLine.shown);
}

void RunAccepted(Run& run, const std::string& shownParameters) {
  run.Output().SetSubject(Subject(run.profile));

  if (run.Profiling() && !OpenTrace(run)) {
    run.Output().AddLine("* Trace-File failed...");
    // The documents say no more; a plugin's verdict names the file and why.
    ReportFailure(run, "cannot write the trace file " + TracePath(run) + ": " + run.trace.LastError(),
                  State::Unknown, true);
    run.PauseWithinDeadline(kTraceFailurePauseMs);
    return;
  }
  Trace(run, std::string("VKO ") + kProgramName + " Ver " + kVersion + " / " + kBuildDate);
  Trace(run, "VKO Params: " + shownParameters);
  Trace(run, "VKO IP=" + run.profile.IpAddress + ",SPS=" + run.profile.PlcFamily);
  Trace(run, "SPS Starting Connection...");

  bool endingDue = true;
  if (run.profile.WebApi) {
    endingDue = run.CheckMode() ? WebApiCheckRun(run) : WebApiSensorRun(run);
  } else {
    run.client = std::make_unique<TS7Client>();
    endingDue = run.CheckMode() ? CheckRun(run) : SensorRun(run);
  }
  if (!endingDue) return;

  Trace(run, "SPS Ending Connection...");
  run.client.reset();
  CloseTrace(run);
  // A plugin or a collector ends as soon as it knows.
  if (!run.Profiling() && ClosesWithPause(run.flavour)) run.PauseWithinDeadline(kClosingPauseMs);
}

}  // namespace

int EndAsPlugin(Run& run, const std::string& diagnosis, const std::string& usage, std::string* writeError) {
  try {
    ScanResult& output = run.Output();
    if (output.Subject().empty()) output.SetSubject(kProgramName);
    output.AddFailure(Failure::Plain(diagnosis, State::Unknown, true));
    output.SetUsage(usage);
    output.Finish();
    return output.ExitCode();
  } catch (const std::exception& error) {
    // The output itself failed, or the run had rendered its verdict already.
    if (writeError != nullptr) *writeError = error.what();
    return static_cast<int>(State::Unknown);
  } catch (...) {
    return static_cast<int>(State::Unknown);
  }
}

bool EndAsPrtgDown(Run& run, const std::string& diagnosis) {
  try {
    if (!ShowsDown(run) || run.CheckMode()) return false;
    ScanResult& output = run.Output();
    if (output.Has(Entry::Kind::End) || output.Has(Entry::Kind::Fatal)) return false;
    if (output.Subject().empty()) output.SetSubject(kProgramName);
    output.AddFailure(Failure::Plain(diagnosis, State::Unknown, true));
    if (!output.Has(Entry::Kind::Begin)) output.Begin();
    output.EndFatally(DownText(run));
    output.Finish();
    return true;
  } catch (...) {
    // Standard output itself failed: the diagnosis on standard error is all.
    return false;
  }
}

namespace {

int FinishRun(Run& run) {
  // A check run of a set-up with the newer keys or options ends with a line
  // that sums it up; older profiles keep their lines.
  if (run.CheckMode() && (run.fromOptions || run.profile.UsesNewerKeys())) run.Output().SumUpAtEnd();
  run.Output().Finish();
  return run.Output().ExitCode();
}

}  // namespace

int RunProbe(Run& run, const std::vector<std::string>& arguments) {
  RunArguments(run, arguments);
  return FinishRun(run);
}

int RunProbe(Run& run, const CommandLine& commandLine) {
  RunOptions(run, commandLine);
  return FinishRun(run);
}

}  // namespace quelbar
