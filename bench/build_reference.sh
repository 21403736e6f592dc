#!/usr/bin/env bash
# Builds the probe of another revision beside a release build, for the
# benchmarks that measure it side by side with the current one, and prints the
# path of the program (run_replay_bench.sh and run_webapi_bench.sh call it).
#   bash bench/build_reference.sh BUILD_DIR REVISION
# The revision's tree is unpacked once into BUILD_DIR/reference (again only when
# the revision names another tree) and built there with the Snap7 tarball the
# current build has, so that it builds offline. Progress goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
tree=$(git rev-parse --verify "$2^{tree}")
ref=$build/reference
if [[ $(cat "$ref/tree" 2>/dev/null) != "$tree" ]]; then
  rm -rf "$ref"
  mkdir -p "$ref/src"
  git archive "$tree" | tar -x -C "$ref/src"
  echo "$tree" > "$ref/tree"
fi
tarball=$build/_deps/snap7/node-snap7-1.0.9.tgz
[[ -f $tarball ]] || tarball=$(sed -n 's/^SNAP7_TARBALL:FILEPATH=//p' "$build/CMakeCache.txt")
snap7_args=()
if [[ -n $tarball && -f $tarball ]]; then snap7_args+=("-DSNAP7_TARBALL=$(realpath "$tarball")"); fi
cmake -S "$ref/src" -B "$ref/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF -DQUELBAR_TOOLS=OFF \
  "${snap7_args[@]}" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$ref/build" --target Quelbar >&2
echo "$ref/build/Quelbar"
