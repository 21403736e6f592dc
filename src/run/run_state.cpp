/*
 * Creates the run's output on first use and keeps the run within its deadline, counted from
 * startMs on the host's monotonic clock.
 */
#include "run/run_state.h"

#include <algorithm>
#include <string>

#include "report/renderers.h"
#include "run/platform.h"

namespace quelbar {

ScanResult& Run::Output() {
  if (!output_) StartOutput();
  return *output_;
}

void Run::StartOutput() {
  output_ = std::make_unique<ScanResult>(CheckMode() ? MakeCheckRenderer(host)
                                                     : MakeDocumentRenderer(flavour, host, kPluginLineEnd));
}

bool ProfileSettings::UsesNewerKeys() const {
  return !HealthText.empty() || !ValueLines.empty() || !WarnText.empty() || !CritText.empty() ||
         !TimeoutText.empty() || !LookupsText.empty() || WebApi ||
         !WindowText.empty() || !SelectorLimitsText.empty() || !ProtectionLimitsText.empty();
}

// The failure must be in the output before the throw, because UntilDeadline catches the exception
// without reporting anything.
void Run::TimeSpent() {
  const std::string text = "run deadline of " + std::to_string(profile.DeadlineSeconds) + " s reached";
  Trace("SPx " + text);
  Output().AddFailure(Failure::Plain(text, State::Critical));
  throw DeadlineReached{};
}

// With 300 ms left, a request for 1000 pauses 300; past the deadline it returns at once.
void Run::PauseWithinDeadline(int milliseconds) {
  const std::int64_t left = RemainingMs();
  const int pause = static_cast<int>(std::min<std::int64_t>(milliseconds, std::max<std::int64_t>(left, 0)));
  if (pause > 0) host.Pause(pause);
}

// Goes negative once the deadline has passed, so callers must clamp it before using it as a
// duration.
std::int64_t Run::RemainingMs() {
  return startMs + std::int64_t{profile.DeadlineSeconds} * 1000 - host.MonotonicMs();
}

}  // namespace quelbar
