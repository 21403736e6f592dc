// What the requests need of the run that makes them: a place for trace
// lines, a pause, and the time left of the run.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelbar {

class RequestContext {
 public:
  virtual ~RequestContext() = default;
  // One line of the trace, while tracing is on.
  virtual void Trace(std::string_view line) = 0;
  virtual void Pause(int milliseconds) = 0;
  // Milliseconds left of the run's time; no request is made without any.
  virtual std::int64_t RemainingMs() = 0;
  // The run's clock, which only moves forward, in milliseconds from any
  // start: requests are timed on it.
  virtual std::int64_t MonotonicMs() = 0;
  // The run's time ran out on a request: it was not made, or its wait was
  // cut to the time left and that time is spent. A run ends its requests
  // here (by throwing); where this returns, the request's outcome says
  // `outOfTime`.
  virtual void TimeSpent() = 0;

  // "SPS <name>: OK", or "SPx <name> --> <failure>": the one form in which
  // every step of a run is traced.
  void TraceStep(std::string_view name, std::string_view failure = {});
};

}  // namespace quelbar
