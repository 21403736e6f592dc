#!/usr/bin/env bash
# The Prometheus form read back by Prometheus's own tools: the probe, with
# QUELBAR_OUTPUT=Prometheus, runs against the simulated controller for a
# running controller, an unreachable one and a profile of names with quotes,
# signs and umlauts; promtool must read each text without a word of
# complaint, and node_exporter's textfile collector (Debian's
# prometheus-node-exporter, on a loopback port of its own) must take all
# three files together and serve every series with the labels and values the
# probe wrote. Telegraf, whose prometheus parser is the same library's, is not
# in Debian. Bounded: node_exporter is started at most five times, and each
# wait is 10 s at the most (tests/monitor/collectors.sh).
#   prometheus-form.sh PROBE PLCSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
probe=$1
plcsim=$2
fail() { echo "prometheus-form: $*" >&2; exit 1; }
source "$here/collectors.sh"
needs prometheus-form promtool prometheus
needs prometheus-form prometheus-node-exporter prometheus-node-exporter
needs prometheus-form curl curl

start_work "$plcsim"
mkdir "$work/textfiles"
for name in running unreachable names; do
  QUELBAR_OUTPUT=Prometheus "$probe" "$work/$name.prf" >"$work/textfiles/$name.prom" 2>"$work/$name.err" &&
    code=0 || code=$?
  [[ $code == 0 ]] || fail "$name: exit code $code: $(cat "$work/$name.err")"
  [[ -s $work/textfiles/$name.prom ]] || fail "$name: no output"
  # promtool's linter names every fault of the format and of the conventions.
  promtool check metrics <"$work/textfiles/$name.prom" >"$work/$name.lint" 2>&1 ||
    fail "$name: promtool: $(cat "$work/$name.lint")"$'\n'"$(cat "$work/textfiles/$name.prom")"
  [[ ! -s $work/$name.lint ]] || fail "$name: promtool: $(cat "$work/$name.lint")"
done

# node_exporter on a free loopback port: it says when it listens.
start_exporter() {
  setsid prometheus-node-exporter --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/textfiles" --web.listen-address="127.0.0.1:$daemon_port" \
    >"$work/exporter.log" 2>&1 &
  daemon_pid=$!
}
start_listening start_exporter "$work/exporter.log" 'msg="Listening on"' 20000 60000
[[ -n $daemon_pid ]] || fail "node_exporter did not start: $(cat "$work/exporter.log")"
curl -sS --max-time 10 "http://127.0.0.1:$daemon_port/metrics" >"$work/metrics" ||
  fail "node_exporter did not answer"
grep -qx 'node_textfile_scrape_error 0' "$work/metrics" ||
  fail "node_exporter could not read the files: $(grep textfile "$work/metrics"; cat "$work/exporter.log")"

# A series as node_exporter serves it: its labels sorted by name.
expect() {
  grep -qxF "$1" "$work/metrics" ||
    fail "node_exporter does not serve '$1':"$'\n'"$(grep '^quelbar' "$work/metrics")"
}
expect_number() {
  grep -qE "^$1 [0-9.e+-]+\$" "$work/metrics" ||
    fail "node_exporter does not serve '$1' with a number:"$'\n'"$(grep '^quelbar' "$work/metrics")"
}
expect 'quelbar_up{controller="Press 7"} 1'
expect 'quelbar_state{controller="Press 7"} 0'
expect 'quelbar_failures{controller="Press 7"} 0'
expect_number 'quelbar_response_seconds\{channel="Pdu Response-Time",controller="Press 7"\}'
expect 'quelbar_up{controller="Press 9 \\ \"north\""} 0'
expect 'quelbar_state{controller="Press 9 \\ \"north\""} 2'
expect 'quelbar_failures{controller="Press 9 \\ \"north\""} 1'
names_label=${names_subject//\"/\\\"}
expect "quelbar_up{controller=\"$names_label\"} 1"
expect "quelbar_state{controller=\"$names_label\"} 2"
while IFS= read -r channel; do
  expect "quelbar_value{channel=\"${channel//\"/\\\"}\",controller=\"$names_label\"} 0"
done <<<"$names_channels"
[[ $(grep -c '^quelbar_value{' "$work/metrics") == 5 ]] || fail "other values than the five of the names profile"
echo "prometheus-form: promtool and node_exporter read all three: $(grep -c '^quelbar' "$work/metrics") series"
