// How a run, a failure or a finding stands for a monitor: one scale for the
// failures of a run and for the monitoring-plugins verdict. The values are the
// plugin's exit codes.
#pragma once

namespace quelbar {

enum class State {
  Ok = 0,        // judged, and nothing wrong
  Warning = 1,   // a request or a value was refused; the run went on
  Critical = 2,  // the controller is unreachable or the run could not finish
  Unknown = 3,   // nothing could be judged: the run's set-up is wrong
};

// The worse of two states. UNKNOWN is no measure of the controller: any
// WARNING or CRITICAL found says more than a set-up that could not be judged,
// so it ranks between OK and WARNING.
State Worse(State a, State b);

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
const char* StateName(State state);

}  // namespace quelbar
