// The run's judgement of what its requests came to, and its reports of
// failures into the output.
#pragma once

#include <string_view>

#include "plc/outcome.h"
#include "report/scan_result.h"

namespace quelbar {

struct Run;

// Traces the outcome; a failure goes into the run's output (a failure line of
// the document, or in a check run a line that names the function). True
// exactly when the request succeeded. A request not made for want of time is
// reported as the run's deadline and ends the run's requests (DeadlineReached).
bool CheckOutcome(Run& run, const Outcome& outcome, std::string_view name,
                  Severity severity = Severity::Warning);

// Adds a failure that is no controller function to the run's output; a quiet
// one counts for a plugin's verdict only.
void ReportFailure(Run& run, std::string_view text, Severity severity = Severity::Warning, bool quiet = false);

// Closes the document with an error, disconnects and releases the client and
// closes the trace. The caller must end the run right after it.
void ReportFatal(Run& run, std::string_view text);

// Reports what is wrong with the profile's optional keys, once, at the start
// of the run's output.
void ReportProfileProblems(Run& run);

// A LOGO! keeps no health data: says so once when the profile asks for it.
void ReportHealthForLogo(Run& run);

// Reports that the run's time is spent and throws DeadlineReached.
[[noreturn]] void ReportDeadline(Run& run);

}  // namespace quelbar
