// The run's side of the controller requests: each is made on the run's
// client under the run's deadline and judged by CheckOutcome. Where a person
// runs "/Check", the queries that have something to show print it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plc/s7/outcome.h"

namespace quelbar {

struct Run;

// Connects as the profile says: a LOGO! by its TSAP pair, every other
// controller by rack, slot and connection type with one retry. The
// connection request's execution time when it succeeded, empty when not.
std::optional<int> ConnectPlc(Run& run);
// Ends the connection; its outcome carries the execution time.
Outcome DisconnectPlc(Run& run);
// The early end of a run whose controller clock read raised: disconnects,
// traces the ending line, releases the client and closes the trace.
void AbandonConnection(Run& run);
// Closes the document with an error, disconnects and releases the client and
// closes the trace. The caller must end the run right after it.
void ReportFatal(Run& run, std::string_view text);

// Area words: "DigitalInput", "DigitalOutput", "Merker(s)".
Outcome QueryArea(Run& run, std::string_view areaWord);
// The same read for a check run: a finding under the label, read or failed.
Outcome ShowArea(Run& run, std::string_view areaWord, std::string label);

Outcome QuerySzlList(Run& run);
Outcome QueryBlockList(Run& run);
Outcome QueryCatalog(Run& run);
Outcome QueryCpuInfo(Run& run);
Outcome QueryCpInfo(Run& run);
Outcome QueryCpuStatus(Run& run);

}  // namespace quelbar
