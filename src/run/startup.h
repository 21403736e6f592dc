// Start-up and dispatch: the frame of every run.
#pragma once

#include <string>
#include <vector>

#include "report/flavour.h"
#include "run/platform.h"

namespace quelbar {

struct Run;
struct CommandLine;

// Runs the probe once and answers the process's exit code. arguments[0] is
// the program; only 1 to 5 are looked at. Escaping errors are thrown as
// ProbeError.
int RunProbe(Run& run, const std::vector<std::string>& arguments);

// Runs the probe once as its options say (run/command_line.h): the profile
// they name (-P) read first, the options over it. Throws UsageError when the
// controller's address is given by neither, and ProbeError as above.
int RunProbe(Run& run, const CommandLine& commandLine);

// Ends a run that an escaping error stopped, in the plugin form: the verdict
// UNKNOWN with the diagnosis, written by the form's renderer, which also
// answers the exit code; a usage line, when given, follows the diagnosis. A
// run whose verdict is out already stays UNKNOWN. When writing fails, its
// reason goes to writeError, if given.
int EndAsPlugin(Run& run, const std::string& diagnosis, const std::string& usage = "",
                std::string* writeError = nullptr);

// Ends a run that an escaping error stopped with PRTG's error document, where
// the run shows Down (run/sensor_document.h) and its document is not closed
// yet: the diagnosis is its text. False when nothing was written.
bool EndAsPrtgDown(Run& run, const std::string& diagnosis);

// Arguments 1 to 5 joined by blanks, trimmed after each step.
std::string JoinParameters(const std::vector<std::string>& arguments);

// The profile's path for argument 1 (as the platform delivers it, untrimmed):
// an absolute path as it stands (Posix: "/etc/quelbar/press7.prf"; Windows:
// "C:\Profiles\press7.prf", "\\server\share\press7.prf", "\Profiles\press7.prf"),
// any other name joined behind the baseDirectory with one separator.
std::string ProfilePathFor(const std::string& baseDirectory, const std::string& argument,
                           PathStyle style = kHostPathStyle);

// The parameter text as the trace shows it.
std::string ShortenedParameters(const std::string& parameterString, const std::string& profileName);

// The installation's choice of output flavour: the setting when it is not
// empty, else Nagios for a program started under a name beginning with
// "check_" (as monitoring plugins are), else Xml. Throws SetupError for a
// setting other than "Xml", "Statistic", "ConText", "Nagios", "Prometheus" or
// "Json".
OutputFlavour ChooseFlavour(const std::string& setting, const std::string& programPath = "");

}  // namespace quelbar
