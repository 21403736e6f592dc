#!/usr/bin/env bash
# Builds the probe and the simulated controller as a release build and measures
# Web API scans beside the S7 road's default scan against plcsim
# (bench/webapi_bench.cpp), then the size of the program as installed (a
# stripped copy). Not part of the tests.
#   bash bench/run_webapi_bench.sh [RUNS]          (default 200; BUILD_DIR, default build-bench)
#   REFERENCE=<git revision> bash bench/run_webapi_bench.sh [RUNS]
#     also builds the probe of that revision (say, one before the Web API) and
#     runs its default S7 scan in the same rounds, and gives its size too.
# Other load on the machine shows in the figures: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
runs=${1:-200}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target Quelbar plcsim webapi_bench

reference=()
programs=("$build/Quelbar")
if [[ -n ${REFERENCE:-} ]]; then
  program=$(bash bench/build_reference.sh "$build" "$REFERENCE")
  reference=(--reference "$program")
  programs+=("$program")
fi
"$build/bench/webapi_bench" "${reference[@]}" "$build/Quelbar" "$build/tools/plcsim/plcsim" "$runs"

echo
for program in "${programs[@]}"; do
  stripped=$(mktemp)
  strip -o "$stripped" "$program"
  printf 'size of %s: %d bytes, stripped %d bytes\n' "$program" "$(stat -c %s "$program")" "$(stat -c %s "$stripped")"
  rm -f "$stripped"
done
