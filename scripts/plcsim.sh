# Sourced by scripts that need the simulated controller on a free loopback
# port. start_plcsim PLCSIM FOLDER starts it (it ends when its standard input
# closes: this shell keeps that pipe open on descriptor 3) and sets sim_pid,
# port and ready (its first line); stop_plcsim ends it.
start_plcsim() {
  local plcsim=$1 folder=$2 attempt
  mkfifo "$folder/sim.in" "$folder/sim.out"
  sim_pid=
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    "$plcsim" --port "$port" --seconds "${PLCSIM_SECONDS:-60}" <"$folder/sim.in" >"$folder/sim.out" 2>&1 &
    sim_pid=$!
    exec 3>"$folder/sim.in"
    read -r -t 10 ready <"$folder/sim.out" || ready=
    [[ $ready == "plcsim listening on "* ]] && return 0
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
    exec 3>&-
  done
  return 1
}

stop_plcsim() {
  [[ -n ${sim_pid:-} ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  sim_pid=
  exec 3>&- 2>/dev/null || true
}
