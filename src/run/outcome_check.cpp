#include "run/outcome_check.h"

#include <string>

#include "run/run_state.h"
#include "text/text.h"

namespace quelbar {

std::optional<Failure> Judge(Run& run, const Outcome& outcome, std::string_view name, State state) {
  const std::string trimmedName = Trim(name);
  if (outcome.code == 0) {
    run.TraceStep(name);
    return std::nullopt;
  }
  const std::string failure = outcome.code < 0 ? "SPS Library Error (-1)" : "SPS " + Trim(outcome.text);
  run.TraceStep(trimmedName, failure);
  return Failure{trimmedName + ": " + failure, std::string(name), state};
}

bool CheckOutcome(Run& run, const Outcome& outcome, std::string_view name, State state) {
  std::optional<Failure> failure = Judge(run, outcome, name, state);
  if (failure) run.Output().AddFailure(std::move(*failure));
  return !failure;
}

void ReportFailure(Run& run, std::string_view text, State state, bool quiet) {
  run.Output().AddFailure(Failure::Plain(std::string(text), state, quiet));
}

void ReportProfileProblems(Run& run) {
  for (const std::string& problem : run.profile.Problems) {
    run.TraceStep("Profile", problem);
    ReportFailure(run, "Profile: " + problem);
  }
  // Only the check run and the plugin form show them; the documents stay as they are.
  for (const std::string& hint : run.profile.Hints) run.Output().AddHint(hint);
}

void ReportHealthForLogo(Run& run) {
  if (!run.profile.Health.Any() || !run.profile.IsLogo()) return;
  run.TraceStep("Health", "not available for LOGO!");
  run.Output().AddNote("Health items (SPS-Health.:) are not available for LOGO!");
}

}  // namespace quelbar
