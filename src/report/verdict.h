// The verdict on a run: one state on the monitoring-plugins scale and what
// led to it. Every form that judges a run (the plugin form, Json,
// Prometheus) takes it from here, so that they never disagree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/channel.h"
#include "report/scan_result.h"
#include "report/state.h"

namespace quelbar {

// Something that makes a run worse than OK, in words.
struct Problem {
  State state;
  std::string text;
  // Named first among the problems of its state (a restart, a changed program).
  bool leads = false;
};

// The range a channel's value crosses: CRITICAL for its error range, else
// WARNING for its warning range; nothing when it crosses neither. The
// failure count is no judgement of its own: the failures are judged.
std::optional<Problem> CrossedRange(const Channel& channel);

struct Verdict {
  State state = State::Ok;
  // Every problem, those of the deciding state first, the others after
  // them; within each, in the order the run met them.
  std::vector<Problem> problems;
  // The verdict in a few words: the problem that decided it (and how many
  // more there are), or for a run without any the response time.
  std::string summary;
};

// OK needs a controller that was reached (Connected) and a run that looked
// at all it was asked for (End); failures, a fatal end, set-up hints and
// crossed ranges make it worse.
Verdict JudgeRun(const ScanResult& result);

// The failures a verdict weighs, in order, quiet ones included, their texts
// trimmed: each failure, each finding's failure, and a fatal end as a
// CRITICAL one.
std::vector<Failure> JudgedFailures(const ScanResult& result);

// Whether the run reached the controller and looked at all it was asked for.
bool Judged(const ScanResult& result);

}  // namespace quelbar
