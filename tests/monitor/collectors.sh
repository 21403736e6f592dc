# Sourced by the tests that have a collector read the Prometheus or Json form:
# what to do when a tool is missing, the simulated controller and the profiles
# they read, the names the forms must carry for them, and a daemon of the
# collector's on a port of its own. The script defines fail().
collectors_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$collectors_dir/profiles.sh"
source "$collectors_dir/../../scripts/plcsim.sh"

# needs TEST TOOL PACKAGE: a tool that is missing skips the test (exit code
# 77, which ctest counts as skipped) with a message; in CI (QUELBAR_CI=1),
# where scripts/deps.sh installs it, it fails the test.
needs() {
  command -v "$2" >/dev/null && return 0
  if [[ ${QUELBAR_CI:-0} == 1 ]]; then
    echo "$1: FAILED: $2 is missing (Debian package $3)" >&2
    exit 1
  fi
  echo "$1: skipped: $2 is missing (Debian package $3)"
  exit 77
}

# start_listening START LOG PATTERN LOWEST HIGHEST: a daemon on a loopback
# port from LOWEST to HIGHEST. The function START starts it in the background
# on $daemon_port, its output into LOG, and sets daemon_pid; once LOG holds
# PATTERN it listens. Up to five ports are tried, each for 10 s at the most;
# daemon_pid is empty when none worked. stop_daemon ends it.
start_listening() {
  local start=$1 log=$2 pattern=$3 lowest=$4 highest=$5 attempt waited
  for attempt in 1 2 3 4 5; do
    daemon_port=$((lowest + RANDOM % (highest - lowest)))
    "$start"
    for ((waited = 0; waited < 100; ++waited)); do
      grep -q "$pattern" "$log" && return 0
      kill -0 "$daemon_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_daemon
  done
}

# zabbix_agent_config PIDFILE: what the tests' Zabbix agents share: the
# console for a log, 127.0.0.1:$daemon_port for passive checks of a server
# on loopback, one listener, and 30 s for an item.
zabbix_agent_config() {
  cat <<CFG
LogType=console
PidFile=$1
ListenIP=127.0.0.1
ListenPort=$daemon_port
Server=127.0.0.1
ServerActive=
Hostname=quelbar-test
StartAgents=1
Timeout=30
CFG
}

# The daemon runs in a process group of its own (setsid; it may fork
# workers), which is sent SIGTERM.
stop_daemon() {
  [[ -n ${daemon_pid:-} ]] || return 0
  kill -TERM -- "-$daemon_pid" 2>/dev/null || true
  wait "$daemon_pid" 2>/dev/null || true
  daemon_pid=
}

# start_work PLCSIM: a work folder ($work) with the profiles of
# write_profiles in it, for the simulated controller on $port; the daemon, the
# controller and the folder end with the script.
start_work() {
  work=$(mktemp -d)
  chmod 755 "$work"
  daemon_pid=
  trap 'stop_daemon; stop_plcsim; rm -rf "$work"' EXIT
  start_plcsim "$1" "$work" || fail "the simulated controller did not start"
  write_profiles "$work" "$port"
}

# write_profiles FOLDER PORT: a running controller (Press 7), an unreachable
# one whose description holds a backslash and quotes, and the profile of names
# with quotes, signs and umlauts (tests/monitor/profiles.sh).
write_profiles() {
  profile "127.0.0.1:$2" "Press 7" >"$1/running.prf"
  profile "127.0.0.1:1" 'Press 9 \ "north"' >"$1/unreachable.prf"
  names_profile "127.0.0.1:$2" >"$1/names.prf"
}

# The texts of the names profile in UTF-8, as both forms carry them: the
# description, and the names of its values, one a line.
names_subject=$'Halle \'S\xC3\xBCd\' = "B|2" W\xC3\xA4rme'
names_channels=$'Tank \'A\' = B\nPipe | "north"\nF\xC3\xBCllstand\nW\xC3\xA4rme \xC2\xB0C\nMotor::Speed'
