// Records of whole runs, as the sensor run fills them, and their rendering,
// shared by the tests of the forms that judge a run.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "report/flavour.h"
#include "report/scan_result.h"

namespace testing_support {

quelbar::Range RangeOf(const char* text);

// The record that `fill` makes, in the form: what it printed (the test fails
// where anything was printed before the end of the run) and its exit code.
std::pair<std::string, int> RenderRun(quelbar::OutputFlavour flavour,
                                      const std::function<void(quelbar::ScanResult&)>& fill);

// A process value read as a float.
quelbar::Channel FloatValue(const std::string& name, float value, const std::string& unit = "");

// Press 7, reached: a set-up hint, a rejected profile line, timing channels
// with a value read that failed between them, a response time with its
// warning range, two health channels, the time of the value reads and a value
// beyond its error range (CRITICAL), a note, the closing text.
void FillWatchedRun(quelbar::ScanResult& result);

// Press 9, whose controller refused the connection (CRITICAL).
void FillUnreachedRun(quelbar::ScanResult& result);

// A run whose profile was missing: the quiet failure alone (UNKNOWN).
void FillRejectedProfile(quelbar::ScanResult& result);

}  // namespace testing_support
