// Errors that no step of a run handles where they arise. They travel to
// main, which writes one diagnosis line on standard error and exits with 1.
#pragma once

#include <stdexcept>
#include <string>

namespace quelbar {

class ProbeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // Names the kind of error in the diagnosis, e.g. "profile error".
  virtual const char* Kind() const noexcept = 0;
};

// Standard output cannot be written.
class OutputError : public ProbeError {
 public:
  using ProbeError::ProbeError;
  const char* Kind() const noexcept override { return "output error"; }
};

// The trace file cannot be written or closed.
class TraceError : public ProbeError {
 public:
  using ProbeError::ProbeError;
  const char* Kind() const noexcept override { return "trace error"; }
};

}  // namespace quelbar
