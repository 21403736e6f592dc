// The probe's own command line, for monitors that configure a check by its
// options (Nagios, Icinga 2) rather than by a profile file:
//
//   check_quelbar -H 10.0.0.7 -T S7-1500 -w 100 -c 500 --health State [keywords...]
//
// Each setting option stands for one profile line and is applied as that line,
// so that the profile's rules (defaults, problems, hints) hold for both. What
// an option alone can judge (a number, a range, a family, a TSAP) is judged
// here: a command line that is wrong is a usage error, never a run.
#pragma once

#include <string>
#include <vector>

#include "report/errors.h"

namespace quelbar {

struct ProfileSettings;

// A command line the probe cannot take; what() is one line saying why.
class UsageError : public ProbeError {
 public:
  using ProbeError::ProbeError;
  const char* Kind() const noexcept override { return "usage error"; }
};

// The defaults that the command line fills in where neither an option nor
// the profile (-P) gives the setting.
inline constexpr const char* kDefaultRack = "0";
inline constexpr const char* kDefaultSlotS7_300_400 = "2";
inline constexpr const char* kDefaultSlotS7_1200_1500 = "1";
inline constexpr const char* kDefaultLocalTsap = "02.00";
inline constexpr const char* kDefaultRemoteTsap = "20.00";
inline constexpr const char* kDefaultConnectionType = "PG";

struct CommandLine {
  enum class Answer { Run, Help, Version };
  Answer answer = Answer::Run;
  // -P: the profile read before the options, as given; empty when none.
  std::string profileFile;
  // The profile line each setting option stands for, in the order given.
  std::vector<std::string> settingLines;
  // The arguments that are no options: each holds a keyword.
  std::vector<std::string> keywords;
  // --trace: the trace file, as given; empty when none.
  std::string traceFile;
  // Arguments 1 on, joined by blanks, as the trace shows them.
  std::string shown;
};

// True when the arguments are options rather than a profile and keywords:
// argument 1 begins with "-". (arguments[0] is the program.)
bool TakesOptions(const std::vector<std::string>& arguments);

// Reads the options; throws UsageError for an unknown option, a missing or
// bad value, or an argument that is neither an option nor a keyword. Can be
// called any number of times in one process.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Applies the option lines over settings that hold what the profile (-P)
// gave, if any, then fills in the defaults above: rack 0; slot 1 on an
// S7-1200/1500, else 2; connection type PG; a LOGO!'s TSAPs 02.00 and 20.00.
// Throws UsageError when no address is given by either.
void ApplyCommandLine(ProfileSettings& settings, const CommandLine& commandLine);

// The monitoring-plugins usage line for the program (its path as started).
std::string UsageLine(const std::string& programPath);

}  // namespace quelbar
