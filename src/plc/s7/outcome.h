// What a request to the controller came to. Requests never decide what a
// failure means for the run; they hand back the library's answer.
#pragma once

#include <string>

namespace quelbar {

struct Outcome {
  int code = 0;           // the library's result code: 0 for success
  std::string text;       // the library's text for a failure code (none for its own negative codes)
  int execTime = -1;      // milliseconds the request took, -1 when the library cannot tell
  bool outOfTime = false;  // the run's time ran out: not made, or cut short by the run's deadline

  bool Ok() const { return code == 0 && !outOfTime; }
};

// An outcome with the data that the request brought.
template <typename Data>
struct Reply : Outcome {
  Data data{};
};

}  // namespace quelbar
