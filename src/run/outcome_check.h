// The S7 road's judgement of what its requests came to: the library's
// outcome in the words of a step (run/findings.h); and what a LOGO! cannot
// give, said at the run's start.
#pragma once

#include <optional>
#include <string_view>

#include "plc/s7/outcome.h"
#include "report/scan_result.h"
#include "run/findings.h"

namespace quelbar {

struct Run;

// The library's outcome as a step's: its text, or one fixed text for the
// negative codes, which come from the library's own bookkeeping.
StepOutcome S7Step(const Outcome& outcome, State state = State::Warning);

// Traces the outcome and answers the failure it is, if any (for a finding
// that carries it).
std::optional<Failure> Judge(Run& run, const Outcome& outcome, std::string_view name,
                             State state = State::Warning);

// Judges the outcome; a failure goes into the run's output (a failure line of
// the document, or in a check run a line that names the function). True
// exactly when the request succeeded.
bool CheckOutcome(Run& run, const Outcome& outcome, std::string_view name, State state = State::Warning);

// A LOGO! keeps no health data: says so once when the profile asks for it.
void ReportHealthForLogo(Run& run);

}  // namespace quelbar
