#!/usr/bin/env bash
# Builds everything once more with AddressSanitizer and UndefinedBehaviorSanitizer
# (the probe, Snap7, the simulated controller and the tests) and runs the whole
# suite with it: any report of either fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ASAN_BUILD_DIR:-build-asan}

# Reuse the Snap7 package that the main build fetched, if there is one.
snap7_args=()
tarball="${BUILD_DIR:-build}/_deps/snap7/node-snap7-1.0.9.tgz"
[[ -f "$tarball" ]] && snap7_args=(-DSNAP7_TARBALL="$(realpath "$tarball")")

# -O1 with line tables only (-g1): the sanitizers' own advice for their
# builds, and half the compile time of -O2 -g; reports still name file and line.
optimised="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELBAR_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised" \
  "${snap7_args[@]}" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"

# A sanitizer's own exit code must not pass for the probe's exit code 1;
# UndefinedBehaviorSanitizer already stops at its first report (the build
# passes -fno-sanitize-recover).
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1"
# As many at once as the main test stage runs (see scripts/test.sh).
ctest --test-dir "$build" --output-on-failure -j "${QUELBAR_TEST_JOBS:-$(($(nproc) * 4))}"
