// The shared judgement of a controller request's result code.
#pragma once

#include <string_view>

namespace quelbar {

struct Run;

// Traces the outcome; on a failure raises the ErrorFlag and tells the user
// (a diagnosis line in a check run, a failure line in the result document
// otherwise). True exactly when the code is 0.
bool CheckOutcome(Run& run, int code, std::string_view name);

}  // namespace quelbar
