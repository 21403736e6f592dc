#!/usr/bin/env bash
# Icinga 2 runs the plugin: Debian's daemon (icinga2-bin), with a minimal
# configuration of its own in a temporary folder, checks three services
# through the plugin against the simulated controller: one that is running,
# one whose profile, saved partly in Windows-1252, names its values with
# quotes, signs and umlauts (tests/monitor/profiles.sh), and one whose
# CheckCommand gives the plugin's options in place of a profile. Its Graphite
# writer sends the performance data to a receiver of ours on loopback
# (tests/monitor/graphite_sink.pl). Once all services' metrics have arrived,
# the daemon is stopped; the check results in its state file must hold the
# plugin's lines with no blank line between them (Icinga 2 splits at CR as
# well as at LF), and the metric names must be, in UTF-8, the labels that
# Monitoring::Plugin reads of the plugin's own output, escaped as the Graphite
# writer escapes them. Bounded: the daemon gets 60 s.
#   icinga2-core.sh PLUGIN PLCSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$1
plcsim=$2
daemon=${ICINGA2:-/usr/sbin/icinga2}
fail() { echo "icinga2-core: $*" >&2; exit 1; }
[[ -x $daemon ]] || fail "$daemon is missing (Debian package icinga2-bin)"
[[ -x $plugin ]] || fail "no plugin at $plugin"

work=$(mktemp -d)
chmod 755 "$work"
source "$here/../../scripts/plcsim.sh"
source "$here/profiles.sh"
daemon_pid= sink_pid=
# The daemon forks workers and ends after them: it runs in a process group of
# its own, which is sent SIGTERM, and SIGKILL after 30 s (it may wait long for
# a Graphite that is gone).
daemon_ended() {
  local stat
  stat=$(cat "/proc/$daemon_pid/stat" 2>/dev/null) || return 0
  [[ $(cut -d' ' -f3 <<<"$stat") == Z ]]
}
stop_daemon() {
  [[ -n $daemon_pid ]] || return 0
  kill -TERM -- "-$daemon_pid" 2>/dev/null || true
  for ((i = 0; i < 300; ++i)); do
    daemon_ended && break
    sleep 0.1
  done
  daemon_ended || echo "icinga2-core: the daemon did not end within 30 s of SIGTERM" >&2
  kill -KILL -- "-$daemon_pid" 2>/dev/null || true
  wait "$daemon_pid" 2>/dev/null || true
  daemon_pid=
}
cleanup() {
  stop_daemon
  # The receiver ends when its standard input closes.
  exec 4>&-
  [[ -z $sink_pid ]] || wait "$sink_pid" 2>/dev/null || true
  stop_plcsim
  rm -rf "$work"
}
trap cleanup EXIT

PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work" || fail "the simulated controller did not start"
profile "127.0.0.1:$port" "Press 7" >"$work/running.prf"
names_profile "127.0.0.1:$port" >"$work/names.prf"

# The plugin's own output, as Monitoring::Plugin reads it: the labels to expect.
"$plugin" "$work/names.prf" >"$work/names.out" && code=0 || code=$?
perl "$here/plugin_output_check.pl" "$code" "$work/names.out" >"$work/names.items" ||
  fail "Monitoring::Plugin cannot read the plugin's output: $(cat "$work/names.out")"

# The receiver's standard input is a pipe that this shell holds open on descriptor 4.
mkfifo "$work/sink.in" "$work/sink.out"
perl "$here/graphite_sink.pl" "$work/graphite.txt" 120 <"$work/sink.in" >"$work/sink.out" &
sink_pid=$!
exec 4>"$work/sink.in"
read -r -t 10 ready <"$work/sink.out" || ready=
[[ $ready == "listening on "* ]] || fail "the Graphite receiver did not start"
graphite_port=${ready#listening on }

mkdir -p "$work"/{data,log,cache,spool,run}
cat >"$work/icinga2.conf" <<CFG
object CheckerComponent "checker" { }
object GraphiteWriter "graphite" {
  host = "127.0.0.1"
  port = $graphite_port
}
object CheckCommand "check_quelbar" {
  command = [ "$plugin", "\$profile\$" ]
}
object CheckCommand "check_quelbar_options" {
  command = [ "$plugin" ]
  arguments = {
    "-H" = "\$address\$:\$s7_port\$"
    "-T" = "\$s7_type\$"
    "-w" = "\$s7_warning\$"
    "-c" = "\$s7_critical\$"
    "--health" = "\$s7_health\$"
    "-d" = "\$service.name\$"
  }
}
object CheckCommand "nothing" {
  command = [ "/bin/true" ]
}
object Host "plc" {
  address = "127.0.0.1"
  check_command = "nothing"
  enable_active_checks = false
}
CFG
for service in running names; do
  cat >>"$work/icinga2.conf" <<CFG
object Service "$service" {
  host_name = "plc"
  check_command = "check_quelbar"
  vars.profile = "$work/$service.prf"
  check_interval = 1s
  retry_interval = 1s
  max_check_attempts = 1
}
CFG
done
cat >>"$work/icinga2.conf" <<CFG
object Service "options" {
  host_name = "plc"
  check_command = "check_quelbar_options"
  vars.s7_port = $port
  vars.s7_type = "S7-1500"
  vars.s7_warning = 1000
  vars.s7_critical = 2000
  vars.s7_health = "State"
  check_interval = 1s
  retry_interval = 1s
  max_check_attempts = 1
}
CFG

user=$(id -un)
group=$(id -gn)
settings=(-c "$work/icinga2.conf" -DDataDir="$work/data" -DLogDir="$work/log" -DCacheDir="$work/cache"
  -DSpoolDir="$work/spool" -DInitRunDir="$work/run" -DRunAsUser="$user" -DRunAsGroup="$group")
"$daemon" daemon -C "${settings[@]}" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "the configuration is not accepted"; }
setsid "$daemon" daemon "${settings[@]}" >"$work/daemon.log" 2>&1 &
daemon_pid=$!

metrics() { grep -a "^icinga2\.plc\.services\.$1\.${2:-check_quelbar}\.perfdata\." "$work/graphite.txt" 2>/dev/null || true; }
all_metrics() {
  [[ $(metrics running | grep -c .) -ge 4 && $(metrics names | grep -c .) -ge 10 &&
    $(metrics options check_quelbar_options | grep -c .) -ge 5 ]]
}
for ((waited = 0; waited < 600; ++waited)); do
  all_metrics && break
  daemon_ended && { cat "$work/daemon.log" >&2; fail "the daemon ended by itself"; }
  sleep 0.1
done
stop_daemon
all_metrics || { cat "$work/daemon.log" >&2; fail "no metrics of all services within 60 s"; }

[[ -s $work/data/icinga2.state ]] || { cat "$work/daemon.log" >&2; fail "the daemon left no state file"; }
# Each service's last check result from the state file (netstrings of JSON):
# "<service>\t<exit status>\t<output with LF as \n>".
results=$(perl -MJSON::PP -e '
  local $/; my $state = <STDIN>;
  while ($state =~ /\G(\d+):/gc) {
    my $object = JSON::PP->new->utf8->decode(substr($state, pos($state), $1));
    pos($state) += $1 + 1;
    my $result = $object->{update}{last_check_result} or next;
    (my $output = $result->{output}) =~ s/\n/\\n/g;
    binmode STDOUT, ":utf8";
    print "$object->{name}\t$result->{exit_status}\t$output\n" if $object->{type} eq "Service";
  }' <"$work/data/icinga2.state")

# The expected exit status and the start of the output, as Icinga 2 kept them;
# sets `output`.
expect() {
  local name=$1 state=$2 start=$3 code
  IFS=$'\t' read -r _ code output < <(grep -a "^plc!$name"$'\t' <<<"$results")
  [[ $code == "$state" ]] || fail "$name: exit status '$code', expected $state ($output)"
  [[ $output == "$start"* ]] || fail "$name: output '$output', expected it to begin '$start'"
  [[ $output != *'\n\n'* && $output != *$'\r'* ]] || fail "$name: a blank line or CR in the output: '$output'"
  echo "icinga2-core: $name: exit status $code: $output"
}
expect running 0 "S7 OK - Press 7: response time "
expect options 0 "S7 OK - options: response time "
metrics options check_quelbar_options | grep -q '\.CPU_Run\.value 1 ' ||
  fail "options: no metric of the health item: $(metrics options check_quelbar_options)"
expect names 2 "$names_status"
# The status line without its performance data, then the long output.
[[ $output == "$names_status(critical 1:) (and 1 more) \\n$names_long" ]] || fail "names: output '$output'"

# The labels of the values, as Monitoring::Plugin reads them and as Icinga 2
# names the metrics: blanks, "/" and "\" as "_", "::" as ".".
expected=$(cut -f1 "$work/names.items" | tail -n 5 | sed 's/[ \/\\]/_/g; s/::/./g')
got=$(metrics names | sed 's/^icinga2\.plc\.services\.names\.check_quelbar\.perfdata\.//; s/\.value .*//' |
  awk '!seen[$0]++' | tail -n 5)
[[ $(cut -f1 "$work/names.items" | tail -n 5) == "$names_labels" ]] ||
  fail "names: Monitoring::Plugin reads other labels: $(cat "$work/names.items")"
[[ $got == "$expected" ]] || fail "names: metrics '$got', expected '$expected'"
perl -MEncode -e 'local $/; Encode::decode("UTF-8", <STDIN>, Encode::FB_CROAK)' <"$work/graphite.txt" ||
  fail "metric names that are no UTF-8: $(metrics names)"
echo "icinga2-core: names: metrics $(tr '\n' ' ' <<<"$got")"
