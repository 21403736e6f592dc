# Sourced by scripts that need the simulated controller on a free loopback
# port. start_plcsim PLCSIM FOLDER [OPTIONS...] starts one with the options in
# FOLDER (its pipes live there: one folder per controller) and sets sim_pid,
# port and ready (its first line); with --webapi also webapi_port and
# webapi_fingerprint from the lines that follow. Each is started with --stop-on-eof on a
# pipe that this shell holds open, so none outlives the shell. stop_plcsim
# ends every one started.
sim_pids=()
sim_inputs=()
start_plcsim() {
  local plcsim=$1 folder=$2 attempt input output line
  shift 2
  mkfifo "$folder/sim.in" "$folder/sim.out"
  sim_pid=
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    "$plcsim" --port "$port" --seconds "${PLCSIM_SECONDS:-60}" --stop-on-eof "$@" \
      <"$folder/sim.in" >"$folder/sim.out" 2>&1 &
    sim_pid=$!
    exec {input}>"$folder/sim.in"
    exec {output}<"$folder/sim.out"
    read -r -t 10 ready <&"$output" || ready=
    if [[ $ready == "plcsim listening on "* && " $* " == *" --webapi "* ]]; then
      read -r -t 10 line <&"$output" && webapi_port=${line#webapi port }
      read -r -t 10 line <&"$output" && webapi_fingerprint=${line#webapi fingerprint }
    fi
    exec {output}<&-
    if [[ $ready == "plcsim listening on "* ]]; then
      sim_pids+=("$sim_pid")
      sim_inputs+=("$input")
      return 0
    fi
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
    exec {input}>&-
  done
  return 1
}

stop_plcsim() {
  local pid input
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  for input in "${sim_inputs[@]}"; do
    exec {input}>&- 2>/dev/null || true
  done
  sim_pids=()
  sim_inputs=()
  sim_pid=
}
