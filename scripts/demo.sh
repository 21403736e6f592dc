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
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# plcsim ends when its standard input closes; keep a pipe open to it while we run.
mkfifo "$work/sim.in" "$work/sim.out"
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  "$root/$build/tools/plcsim/plcsim" --port "$port" --seconds 60 <"$work/sim.in" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  exec 3>"$work/sim.in"
  read -r -t 10 ready <"$work/sim.out" || ready=
  [[ $ready == "plcsim listening on "* ]] && break
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  exec 3>&-
done
[[ -n $sim_pid ]] || { echo "demo: the simulated controller did not start" >&2; exit 1; }
echo "$ready" >&2

# The sample profile, pointed at the simulated controller.
name=$(basename "$profile")
sed "s/^IP-Addr....: .*$(printf '\r')\$/IP-Addr....: 127.0.0.1:$port$(printf '\r')/" "$profile" >"$work/$name"
echo "Quelbar $name $*" >&2
(cd "$work" && "$root/$build/Quelbar" "$name" "$@")
