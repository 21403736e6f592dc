#!/usr/bin/env bash
# Builds the probe and the simulated controller as a release build and measures
# the pages S7 scans touch (bench/page_bench.cpp): page faults, peak memory and
# each segment's resident part. Not part of the tests.
#   bash bench/run_page_bench.sh [RUNS]          (default 30; BUILD_DIR, default build-bench)
#   REFERENCE=<git revision> bash bench/run_page_bench.sh [RUNS]
#     also builds the probe of that revision (say, e519499, before the Web API)
#     and runs the same scans with it, in turn.
# The figures do not depend on the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
runs=${1:-30}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target Quelbar plcsim page_bench

reference=()
if [[ -n ${REFERENCE:-} ]]; then
  reference=(--reference "$(bash bench/build_reference.sh "$build" "$REFERENCE")")
fi
"$build/bench/page_bench" "${reference[@]}" "$build/Quelbar" "$build/tools/plcsim/plcsim" "$runs"
