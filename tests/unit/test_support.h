// Shared fixture of the unit tests: a Run over a fake host (captured output,
// recorded pauses, a fixed time of day, a temporary baseDirectory) and the
// scripted fake Snap7 library.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "fake_snap7/fake_snap7.h"
#include "run/run_state.h"
#include "run/tracing.h"

namespace testing_support {

// Lines joined with CR LF after each: the bytes the probe writes for them.
std::string CrLf(std::initializer_list<std::string> lines);
std::string CrLf(const std::vector<std::string>& lines);

class FakeHost : public quelbar::Host {
 public:
  void WriteStdout(std::string_view bytes) override;
  quelbar::TimeOfDay Now() override { return now; }
  // A pause is recorded, and the clock moves on by it.
  void Pause(int milliseconds) override {
    pauses.push_back(milliseconds);
    monotonicMs += milliseconds;
  }
  std::int64_t MonotonicMs() override { return monotonicMs; }
  std::string CurrentDirectory() override { return directory; }

  std::string out;
  // Each piece handed over, in order: what one write of the process would be.
  std::vector<std::string> writes;
  std::vector<int> pauses;
  quelbar::TimeOfDay now{9, 5, 3};
  std::string directory;
  bool failWrites = false;
  std::int64_t monotonicMs = 1000000;
};

// A German C locale for the test (a decimal comma through printf and strtod),
// to show that numbers are written and read alike in any locale. The build
// makes the locale in its own directory when the machine has the locale
// sources (Debian's "locales" package); without it the test skips. The C++
// global locale is left alone: the C library leaks the search path of a
// locale made by name under LOCPATH.
class GermanLocale : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

class ProbeTest : public ::testing::Test {
 protected:
  ProbeTest();
  // Trace lines without their time stamps, as written so far (the trace is flushed per line).
  std::vector<std::string> TraceLines() const;
  // Opens the trace in the temporary baseDirectory and creates the client, as start-up does.
  void StartConnectedRun(const std::string& family = "S7-300");

  TempDir dir;
  FakeHost host;
  quelbar::Run run{host};
};

}  // namespace testing_support
