// The run's judgement of what its requests came to, and its reports of
// failures into the output.
#pragma once

#include <optional>
#include <string_view>

#include "plc/s7/outcome.h"
#include "report/scan_result.h"

namespace quelbar {

struct Run;

// Traces the outcome and answers the failure it is, if any (for a finding
// that carries it). Negative codes come from the library's own bookkeeping.
std::optional<Failure> Judge(Run& run, const Outcome& outcome, std::string_view name,
                             State state = State::Warning);

// Judges the outcome; a failure goes into the run's output (a failure line of
// the document, or in a check run a line that names the function). True
// exactly when the request succeeded.
bool CheckOutcome(Run& run, const Outcome& outcome, std::string_view name, State state = State::Warning);

// Adds a failure that is no controller function to the run's output; a quiet
// one counts for a plugin's verdict only.
void ReportFailure(Run& run, std::string_view text, State state = State::Warning, bool quiet = false);

// Reports what is wrong with the profile's optional keys, once, at the start
// of the run's output; and the set-up mistakes for the person setting it up.
void ReportProfileProblems(Run& run);

// A LOGO! keeps no health data: says so once when the profile asks for it.
void ReportHealthForLogo(Run& run);

}  // namespace quelbar
