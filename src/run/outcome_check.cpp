#include "run/outcome_check.h"

#include <string>

#include "run/controller_requests.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/text.h"

namespace quelbar {

bool CheckOutcome(Run& run, const Outcome& outcome, std::string_view name, Severity severity) {
  if (outcome.notMade) ReportDeadline(run);
  const std::string nameText(name);
  if (outcome.code == 0) {
    Trace(run, "SPS " + nameText + ": OK");
    return true;
  }
  // Negative codes come from the library's own bookkeeping, not from the controller.
  const std::string failure = outcome.code < 0 ? "SPS Library Error (-1)" : "SPS " + Trim(outcome.text);
  const std::string trimmedName = Trim(name);
  Trace(run, "SPx " + trimmedName + " --> " + failure);
  run.Output().AddFailure(Failure{trimmedName + ": " + failure, nameText, severity});
  return false;
}

void ReportFailure(Run& run, std::string_view text, Severity severity, bool quiet) {
  run.Output().AddFailure(Failure{std::string(text), "", severity, quiet});
}

void ReportFatal(Run& run, std::string_view text) {
  Trace(run, "SPS " + std::string(text));
  run.Output().EndFatally(std::string(text));
  AbandonConnection(run);
}

void ReportProfileProblems(Run& run) {
  for (const std::string& problem : run.profile.Problems) {
    Trace(run, "SPx Profile --> " + problem);
    ReportFailure(run, "Profile: " + problem);
  }
}

void ReportHealthForLogo(Run& run) {
  if (!run.profile.Health.Any() || run.profile.PlcFamily != "LOGO!") return;
  Trace(run, "SPx Health --> not available for LOGO!");
  run.Output().AddNote("Health items (SPS-Health.:) are not available for LOGO!");
}

void ReportDeadline(Run& run) {
  const std::string text = "run deadline of " + std::to_string(run.profile.DeadlineSeconds) + " s reached";
  Trace(run, "SPx " + text);
  ReportFailure(run, text, Severity::Critical);
  throw DeadlineReached{};
}

}  // namespace quelbar
