// Start-up and dispatch: the frame of every run.
#pragma once

#include <string>
#include <vector>

namespace quelbar {

struct Run;
enum class OutputFlavour;

// Runs the probe once. arguments[0] is the program; only 1 to 5 are looked
// at. Returns normally on every orderly road (exit code 0); escaping errors
// are thrown as ProbeError.
void RunProbe(Run& run, const std::vector<std::string>& arguments);

// Arguments 1 to 5 joined by blanks, trimmed after each step.
std::string JoinParameters(const std::vector<std::string>& arguments);

// The parameter text as the trace shows it.
std::string ShortenedParameters(const std::string& parameterString, const std::string& profileName);

// The installation's choice of output flavour ("Xml" when empty); throws
// SetupError for any other text than "Xml", "Statistic" or "ConText".
OutputFlavour ChooseFlavour(const std::string& setting);

}  // namespace quelbar
