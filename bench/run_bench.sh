#!/usr/bin/env bash
# Builds the probe, the bare reference client and the simulated controller as a
# release build, then measures a default S7 sensor run against the bare client
# over many alternating runs (the `bench` target). Not part of the tests.
#   bash bench/run_bench.sh [RUNS]        (default 300; BUILD_DIR, default build-bench)
# Other load on the machine shows in the figures: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
runs=${1:-300}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF \
  -DQUELBAR_BENCH_RUNS="$runs" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target bench
