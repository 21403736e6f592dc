// What a run needs of the machine it runs on: the seam that tests replace
// with a scripted clock and console.
#pragma once

#include <cstdint>
#include <string>

#include "report/output_sink.h"
#include "text/date_time.h"

namespace quelbar {

class Host : public OutputSink {
 public:
  virtual TimeOfDay Now() = 0;
  // Milliseconds of a clock that only moves forward, from any start.
  virtual std::int64_t MonotonicMs() = 0;
  virtual void Pause(int milliseconds) = 0;
  virtual std::string CurrentDirectory() = 0;
};

}  // namespace quelbar
