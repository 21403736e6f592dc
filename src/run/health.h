// The controller's health in an S7 scan: reading the items the profile
// chooses (run/health_words.h); their findings, with the channels and their
// alarm limits, are built in run/health_findings.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plc/s7/health_records.h"
#include "plc/s7/requests.h"
#include "run/health_findings.h"
#include "run/health_words.h"

namespace quelbar {

struct Run;

// Reads the chosen items from the connected controller, each one request
// under the run's deadline, and adds a finding for each to the run's output
// (with its channels when it was read). An item the controller does not
// offer is traced and left out; an answer that cannot be decoded, or a
// request that fails otherwise, is reported like a refused request.
void ReadHealth(Run& run, const HealthChoice& choice);

// The closing text of a sensor run: today's text, or when health items tell
// that something is wrong, what it is; the failures named, when given; and
// last the cautions, which no reader may miss.
std::string ClosingText(const std::string& description, const std::vector<std::string>& wrong,
                        const std::vector<std::string>& failures, const std::vector<std::string>& cautions);

}  // namespace quelbar
