#!/usr/bin/env bash
# Configures, builds and runs every test: unit tests over the fake library,
# the client against the simulated controller, and the end-to-end runs (against
# plcsim and against hostile controllers); then the sanitizer and fuzz stages.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, and the end sums them up: where the
# time of a run goes.
stage_times=()
stage_started=$SECONDS
stage_done() {
  stage_times+=("$1 $((SECONDS - stage_started)) s")
  echo "test: $1 took $((SECONDS - stage_started)) s"
  stage_started=$SECONDS
}
trap 'echo "test: stages: $(IFS=,; echo "${stage_times[*]}" | sed "s/,/, /g")"' EXIT

bash scripts/deps.sh
stage_done "dependencies"

build=${BUILD_DIR:-build}
# The tests are built even where the demo configured the same folder without them.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
stage_done "build"
# Four tests a core: most of a test's time is spent waiting on a simulated
# controller, a deadline or a monitor (the end-to-end suite used 19 s of CPU
# in 147 s), so more at once shorten the stage without crowding the cores.
export QUELBAR_TEST_JOBS=${QUELBAR_TEST_JOBS:-$(($(nproc) * 4))}
ctest --test-dir "$build" --output-on-failure -j "$QUELBAR_TEST_JOBS"
stage_done "tests"

# The Debian package, installed and run as a service check by a real Nagios
# core (a few seconds; needs root; QUELBAR_DEBIAN=0 leaves it out).
if [[ "${QUELBAR_DEBIAN:-1}" == 1 ]]; then
  BUILD_DIR=$build bash scripts/test-debian.sh
  stage_done "Debian package"
fi

# The Windows pair, built with mingw-w64 and run end to end under Wine; the
# release zip is packed on the way (QUELBAR_WINDOWS=0 leaves this out).
if [[ "${QUELBAR_WINDOWS:-1}" == 1 ]]; then
  BUILD_DIR=$build bash scripts/test-windows.sh
  stage_done "Windows under Wine"
fi

# The same suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# then short fuzzing runs of the text handling (QUELBAR_QUICK=1 leaves both out).
if [[ "${QUELBAR_QUICK:-0}" != 1 ]]; then
  bash scripts/test-sanitized.sh
  stage_done "sanitizers"
  bash scripts/test-fuzz.sh
  stage_done "fuzzing"
fi
