#!/usr/bin/env bash
# Writes cmake/s7_scan_layout.ld, the probe's layout on Linux, from a traced S7
# scan: builds the probe as a release build with its link map, runs a default
# S7 sensor run ("Profiler.Prf", an S7-300 profile, as bench_runner does)
# against plcsim under Valgrind's Lackey, and lists every input section of
# code and constants the run touched (bench/s7_scan_layout.py). Run it again
# when the S7 road's code moved between files, and measure with
# bench/run_page_bench.sh. Needs valgrind and python3.
#   bash bench/make_s7_scan_layout.sh          (BUILD_DIR, default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
map=$(realpath -m "$build/Quelbar.map")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF "-DQUELBAR_PROBE_MAP=$map" \
  ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target Quelbar plcsim

work=$(mktemp -d)
plcsim_pid=
finish() {
  [[ -n $plcsim_pid ]] && kill "$plcsim_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
port=$((20000 + RANDOM % 40000))
"$build/tools/plcsim/plcsim" --port "$port" --seconds 600 --db 1:512 </dev/null >"$work/plcsim.out" 2>&1 &
plcsim_pid=$!
for _ in $(seq 50); do grep -q listening "$work/plcsim.out" && break; sleep 0.1; done
grep -q listening "$work/plcsim.out" || { echo "plcsim did not start on port $port" >&2; exit 1; }

# The default run, as bench_runner measures it, and one with every health item
# and a value of each width, so that the S7 road's usual code is placed too.
common='IP-Addr....: 127.0.0.1:%s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\nSPS-ConTyp.: PG\r\nSPS-Profile: Bench\r\nDescription: Bench\r\n'
printf "$common" "$port" >"$work/plain.prf"
health='SPS-Health.: All\r\nSPS-Value..: M0.1;; Bit\r\nSPS-Value..: DB1.DBW2; INT; Word; ; -100:100\r\nSPS-Value..: DB1.DBD200; REAL; Real; m\r\nSPS-Value..: MW100; UINT; Count\r\n'
printf "$common$health" "$port" >"$work/health.prf"
cp "$build/Quelbar" "$work/probe"
for profile in plain health; do
  # A first run writes the trace file that every later run finds.
  (cd "$work" && ./probe $profile.prf Profiler.Prf >/dev/null &&
    valgrind --tool=lackey --trace-mem=yes --log-file=$profile.trace ./probe $profile.prf Profiler.Prf >$profile.txt)
  grep -q "Pdu Response-Time" "$work/$profile.txt" && ! grep -Eq "# Error|<Error>" "$work/$profile.txt" ||
    { echo "the traced run of $profile.prf did not write a full, error-free document" >&2; exit 1; }
done
python3 bench/s7_scan_layout.py "$map" "$work/plain.trace" "$work/health.trace" >cmake/s7_scan_layout.ld
echo "cmake/s7_scan_layout.ld: $(grep -c '^    ' cmake/s7_scan_layout.ld) input sections"
