#!/usr/bin/env bash
# Builds the probe and the simulated controller, starts the controller on a
# free loopback port, runs a default sensor run with the sample S7-300 profile
# and prints the result document as the monitor would receive it.
#   bash scripts/demo.sh [examples/<profile>.prf] [keywords...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh build
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF >/dev/null
cmake --build "$build" --target Quelbar plcsim >/dev/null

profile=${1:-examples/s7-300.prf}
shift || true
work=$(mktemp -d)
source scripts/plcsim.sh
cleanup() {
  stop_plcsim
  rm -rf "$work"
}
trap cleanup EXIT

start_plcsim "$root/$build/tools/plcsim/plcsim" "$work" || { echo "demo: the simulated controller did not start" >&2; exit 1; }
echo "$ready" >&2

# The sample profile, pointed at the simulated controller.
name=$(basename "$profile")
sed "s/^IP-Addr....: .*$(printf '\r')\$/IP-Addr....: 127.0.0.1:$port$(printf '\r')/" "$profile" >"$work/$name"
echo "Quelbar $name $*" >&2
(cd "$work" && "$root/$build/Quelbar" "$name" "$@")
