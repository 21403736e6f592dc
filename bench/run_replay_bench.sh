#!/usr/bin/env bash
# Builds the probe as a release build and replays known answer delays against
# it (bench/replay_bench.cpp): whether each timed channel reads its true round
# trip to the nearest millisecond, and the CPU time per run. Not a test.
#   bash bench/run_replay_bench.sh [RUNS]          (default 21; BUILD_DIR, default build-bench)
#   REFERENCE=<git revision> bash bench/run_replay_bench.sh [RUNS]
#     also builds the probe of that revision (say, one before a change to Snap7)
#     and measures the two side by side; only the current probe is held to the goal.
# Exit code 1 when a channel misses the goal. Other load on the machine shows in
# the figures: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
runs=${1:-21}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target Quelbar replay_bench

reference=()
if [[ -n ${REFERENCE:-} ]]; then
  reference=(--reference "$(bash bench/build_reference.sh "$build" "$REFERENCE")")
fi
"$build/bench/replay_bench" "${reference[@]}" "$build/Quelbar" "$runs"
