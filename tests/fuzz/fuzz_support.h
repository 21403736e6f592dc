// Shared pieces of the fuzz targets: a host that keeps standard output in a
// string, and a check that ends the run as a crash so that libFuzzer keeps the
// input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace fuzzing {

class CaptureHost : public quelbar::Host {
 public:
  void WriteStdout(std::string_view bytes) override { out.append(bytes); }
  quelbar::TimeOfDay Now() override { return {12, 0, 0}; }
  std::int64_t MonotonicMs() override { return 0; }
  void Pause(int) override {}
  std::string CurrentDirectory() override { return "."; }
  std::string out;
};

inline void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string_view Bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzing
