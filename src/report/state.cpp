/*
 * Orders the states by severity and gives their names.
 */
#include "report/state.h"

namespace quelbar {

namespace {

// The enum values are exit codes and do not order by severity: Unknown is 3 there but ranks 1
// here, below Warning.
int Rank(State state) {
  switch (state) {
    case State::Ok: return 0;
    case State::Unknown: return 1;
    case State::Warning: return 2;
    case State::Critical: return 3;
  }
  return 0;
}

}  // namespace

State Worse(State a, State b) { return Rank(a) >= Rank(b) ? a : b; }

const char* StateName(State state) {
  switch (state) {
    case State::Ok: return "OK";
    case State::Warning: return "WARNING";
    case State::Critical: return "CRITICAL";
    case State::Unknown: return "UNKNOWN";
  }
  return "UNKNOWN";
}

}  // namespace quelbar
