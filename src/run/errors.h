// The run's own escaping errors; those of the output and the trace are in
// report/errors.h.
#pragma once

#include "report/errors.h"

namespace quelbar {

// The profile exists but cannot be read or is UTF-16 text, or its rack or
// slot is no whole number.
class ProfileError : public ProbeError {
 public:
  using ProbeError::ProbeError;
  const char* Kind() const noexcept override { return "profile error"; }
};

// The installation's settings (the environment) are not usable.
class SetupError : public ProbeError {
 public:
  using ProbeError::ProbeError;
  const char* Kind() const noexcept override { return "setup error"; }
};

}  // namespace quelbar
