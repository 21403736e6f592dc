// The run's findings as both roads give them: how a step's outcome is
// judged, and the builders of the plain failures, the lines of "/Check" and
// the values' findings, with their texts and severities. Each road only
// translates its own protocol's results into these (the S7 road in
// run/outcome_check.h, the Web API road in run/webapi_scan.h); the health
// items' findings are in run/health_findings.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/s7/value_decoding.h"
#include "report/scan_result.h"
#include "run/value_line.h"

namespace quelbar {

struct Run;

// What one step of a road came to: nothing when it succeeded, else why it
// failed and how grave that is for the run.
struct StepOutcome {
  std::optional<std::string> failure;
  State state = State::Warning;

  static StepOutcome Failed(std::string why, State state = State::Warning) {
    return StepOutcome{std::move(why), state};
  }
};

// Traces the step and answers its failure, if any: "<name>: <why>", under
// the step's name as given, which the check run shows as the function that
// failed. Blanks around the name are left out of the text and the trace.
std::optional<Failure> JudgeStep(Run& run, std::string_view name, const StepOutcome& outcome);
// Judges the step; its failure goes into the run's output (a failure line of
// the document, or in a check run a line that names the function). True
// exactly when the step succeeded.
bool ReportStep(Run& run, std::string_view name, const StepOutcome& outcome);

// Adds a failure that is no controller function to the run's output; a quiet
// one counts for a plugin's verdict only.
void ReportFailure(Run& run, std::string_view text, State state = State::Warning, bool quiet = false);
// Reports what is wrong with the profile's optional keys, once, at the start
// of the run's output; and the set-up mistakes for the person setting it up.
void ReportProfileProblems(Run& run);

// One line of "/Check": what was read under its label; a line that was not
// read gives the reason, and counts as a failure in the summing-up.
void AddRequestLine(Run& run, const std::string& label, const std::string& detail, bool read = true);
// A line whose request failed as a step: its failure names the function, the
// line only says that it failed.
void AddFailedRequestLine(Run& run, const std::string& label, Failure failure);

// The first `room` of the profile's values (a PRTG sensor has room for only
// so many channels); those beyond are reported by name as left out.
std::vector<ValueDefinition> ValuesInRoom(Run& run, std::size_t room);

// A value's finding, not yet judged: its label and what the line asks.
Finding ValueFinding(const ValueDefinition& definition);
// A value read, as its finding with its channel; a value that cannot be
// shown (`problem`, or a REAL that is no number) is a failure.
void AddValueRead(Run& run, const ValueDefinition& definition, const std::optional<PlcValue>& value,
                  std::string problem);
// A value whose request was refused: traced, and a failure of the run.
void AddValueFailed(Run& run, const ValueDefinition& definition, const std::string& why);
// A value whose request failed as a step, judged already: the line gives
// `detail`, the failure names the step.
void AddValueFailed(Run& run, const ValueDefinition& definition, std::string detail, Failure failure);

}  // namespace quelbar
