/*
 * Translates a request's outcome into a step, which Judge returns as a failure and CheckOutcome
 * reports, so both use the same words.
 */
#include "run/outcome_check.h"

#include <string>

#include "run/run_state.h"
#include "text/text.h"

namespace quelbar {

StepOutcome S7Step(const Outcome& outcome, State state) {
  if (outcome.code == 0) return {};
  // The "-1" is part of the fixed text: a code of -5 reads the same.
  return StepOutcome::Failed(outcome.code < 0 ? "SPS Library Error (-1)" : "SPS " + Trim(outcome.text), state);
}

std::optional<Failure> Judge(Run& run, const Outcome& outcome, std::string_view name, State state) {
  return JudgeStep(run, name, S7Step(outcome, state));
}

bool CheckOutcome(Run& run, const Outcome& outcome, std::string_view name, State state) {
  return ReportStep(run, name, S7Step(outcome, state));
}

void ReportHealthForLogo(Run& run) {
  // Silent unless both hold: health items chosen, and a LOGO! as the controller.
  if (!run.profile.Health.Any() || !run.profile.IsLogo()) return;
  run.TraceStep("Health", "not available for LOGO!");
  run.Output().AddNote("Health items (SPS-Health.:) are not available for LOGO!");
}

}  // namespace quelbar
