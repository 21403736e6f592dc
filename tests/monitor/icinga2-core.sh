#!/usr/bin/env bash
# Icinga 2 runs the plugin through the CheckCommand "quelbar" that the
# package installs: Debian's daemon (icinga2-bin), with a minimal configuration
# of its own in a temporary folder that includes Debian's constants and the
# template library as Debian's own configuration does (`include
# <plugins-contrib>` reads the installed quelbar.conf), checks four services
# against the simulated controller: one that is running (the plugin's options:
# type, limits, a health item, two values), one that is stopped (a second
# controller in STOP; its health item makes it CRITICAL), one at a port that
# refuses (CRITICAL), and one whose profile (-P alone), saved partly in
# Windows-1252, names its values with quotes, signs and umlauts
# (tests/monitor/profiles.sh), and one over the Web API as a user whose
# password the CheckCommand hands over in the environment (quelbar_password),
# which must appear in no check command Icinga 2 keeps. Its Graphite writer sends the performance data
# to a receiver of ours on loopback (tests/monitor/graphite_sink.pl). Once the
# metrics have arrived and every service is checked, the daemon is stopped;
# the check results in its state file must hold the plugin's lines with no
# blank line between them (Icinga 2 splits at CR as well as at LF) and the
# performance data, and the metric names must be, in UTF-8, the labels that
# Monitoring::Plugin reads of the plugin's own output, escaped as the Graphite
# writer escapes them. Bounded: the daemon gets 60 s.
# The daemon is started as the package's unit starts it
# (tests/monitor/systemd-unit.sh: as root, in /, with the unit's environment
# files and umask, which give no HOME) and runs its checks as its packaged
# account (ICINGA2_USER, nagios by default). A second Web API service, whose
# state folder is left to the default, must keep its session there: over
# two scans or more the simulated controller sees one login and no logout,
# the last check made no login, and the session lies in the account's own
# folder under /var/lib/quelbar, closed to others.
#   icinga2-core.sh PLUGIN PLCSIM
# PLUGIN must be the program that the CheckCommand runs (PluginDir's
# check_quelbar).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$1
plcsim=$2
daemon=${ICINGA2:-/usr/sbin/icinga2}
fail() { echo "icinga2-core: $*" >&2; exit 1; }
[[ -x $daemon ]] || fail "$daemon is missing (Debian package icinga2-bin)"
[[ $(id -u) == 0 ]] || fail "the daemon starts as root, as its unit does, and drops to its account"
[[ -x $plugin ]] || fail "no plugin at $plugin"

umask 022
work=$(mktemp -d)
chmod 755 "$work"
source "$here/../../scripts/plcsim.sh"
source "$here/profiles.sh"
source "$here/systemd-unit.sh"
source "$here/kept-session.sh"
daemon_pid= sink_pid=
# The daemon forks workers and ends after them: it runs in a process group of
# its own. As its systemd unit does (KillMode=mixed), SIGTERM goes to the main
# process alone, which stops its worker; it is sent again every 10 s, as one
# sent while the daemon was busy spawning checks was once seen to be lost
# (checks went on for 90 s); SIGKILL goes to the group after 90 s (it may wait
# long for a Graphite that is gone).
daemon_ended() {
  local stat
  stat=$(cat "/proc/$daemon_pid/stat" 2>/dev/null) || return 0
  [[ $(cut -d' ' -f3 <<<"$stat") == Z ]]
}
stop_daemon() {
  [[ -n $daemon_pid ]] || return 0
  for ((i = 0; i < 900; ++i)); do
    ((i % 100)) || kill -TERM "$daemon_pid" 2>/dev/null || true
    daemon_ended && break
    sleep 0.1
  done
  daemon_ended || echo "icinga2-core: the daemon did not end within 90 s of SIGTERM" >&2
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

# Where Debian's Icinga 2 looks for plugins (constants.conf) and what the
# package puts there.
constants=${ICINGA2_CONSTANTS:-/etc/icinga2/constants.conf}
[[ -f $constants ]] || fail "$constants is missing (Debian package icinga2-common)"
plugin_dir=$(sed -n 's/^const PluginDir = "\(.*\)"$/\1/p' "$constants")
[[ $(realpath "$plugin_dir/check_quelbar") == $(realpath "$plugin") ]] ||
  fail "PluginDir ($plugin_dir) holds no check_quelbar that is $plugin"

mkdir -p "$work/running" "$work/stopped"
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work/running" || fail "the simulated controller did not start"
running_port=$port
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work/stopped" --stopped || fail "the stopped controller did not start"
stopped_port=$port
mkdir -p "$work/web"
web_password='Icinga;pass word'
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work/web" --webapi 0 --webapi-user "monitor:$web_password" ||
  fail "the simulated controller with a Web API did not start"
web_port=$webapi_port web_fingerprint=$webapi_fingerprint
mkdir -p "$work/kept"
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work/kept" --webapi 0 --webapi-user "monitor:$web_password" \
  --webapi-log "$work/kept/calls.log" || fail "the second simulated controller with a Web API did not start"
kept_port=$webapi_port kept_fingerprint=$webapi_fingerprint
names_profile "127.0.0.1:$running_port" >"$work/names.prf"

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

# The services set only the CheckCommand's variables; the host's address is
# the controllers' (the ports differ).
mkdir -p "$work"/{data,log,cache,spool,run}
cat >"$work/icinga2.conf" <<CFG
include "$constants"
include <itl>
include <plugins>
include <plugins-contrib>
object CheckerComponent "checker" { }
object GraphiteWriter "graphite" {
  host = "127.0.0.1"
  port = $graphite_port
}
object Host "plc" {
  address = "127.0.0.1"
  check_command = "dummy"
  enable_active_checks = false
}
template Service "s7" {
  host_name = "plc"
  check_command = "quelbar"
  check_interval = 1s
  retry_interval = 1s
  max_check_attempts = 1
}
object Service "running" {
  import "s7"
  vars.quelbar_port = $running_port
  vars.quelbar_type = "S7-1500"
  vars.quelbar_warning = 1000
  vars.quelbar_critical = 2000
  vars.quelbar_health = "State"
  vars.quelbar_values = [ "IB5;BYTE;Input 5", "MW10;INT;Level;;~:10" ]
  vars.quelbar_description = "Press 7"
}
object Service "stopped" {
  import "s7"
  vars.quelbar_port = $stopped_port
  vars.quelbar_health = "State"
  vars.quelbar_keywords = [ "Catalog" ]
  vars.quelbar_description = "Press 8"
}
object Service "unreachable" {
  import "s7"
  vars.quelbar_port = 1
  vars.quelbar_description = "Press 9"
}
template Service "web" {
  import "s7"
  vars.quelbar_type = "S7-1500"
  vars.quelbar_user = "monitor"
  vars.quelbar_password = "$web_password"
  vars.quelbar_health = "State"
}
object Service "webapi" {
  import "web"
  vars.quelbar_webapi = "https:$web_port"
  vars.quelbar_cert_pin = "$web_fingerprint"
  vars.quelbar_state_dir = "Off"
  vars.quelbar_description = "Press 6"
}
object Service "kept" {
  import "web"
  vars.quelbar_webapi = "https:$kept_port"
  vars.quelbar_cert_pin = "$kept_fingerprint"
  vars.quelbar_description = "Press 5"
}
object Service "names" {
  import "s7"
  vars.quelbar_address = false
  vars.quelbar_profile = "$work/names.prf"
}
CFG

# The account as the package's prepare-dirs finds it: its environment files, else nagios.
user=$(as_unit icinga2 sh -c 'echo "${ICINGA2_USER:-nagios}"')
group=$(as_unit icinga2 sh -c 'echo "${ICINGA2_GROUP:-nagios}"')
chown "$user:$group" "$work"/{data,log,cache,spool,run}
settings=(-c "$work/icinga2.conf" -DDataDir="$work/data" -DLogDir="$work/log" -DCacheDir="$work/cache"
  -DSpoolDir="$work/spool" -DInitRunDir="$work/run")
(as_unit icinga2 "$daemon" daemon -C "${settings[@]}") >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "the configuration is not accepted"; }
setsid bash -c 'source "$1"; shift; as_unit icinga2 "$@"' as-unit "$here/systemd-unit.sh" \
  "$daemon" daemon -x notice "${settings[@]}" >"$work/daemon.log" 2>&1 &
daemon_pid=$!

# Each service's last check result from the state file (netstrings of JSON),
# which the daemon writes when it stops:
# "<service>\t<exit status>\t<output with LF as \n>\t<performance data, blank-separated>".
check_results() {
  perl -MJSON::PP -e '
    local $/; my $state = <STDIN>;
    binmode STDOUT, ":utf8";
    while ($state =~ /\G(\d+):/gc) {
      my $object = JSON::PP->new->utf8->decode(substr($state, pos($state), $1));
      pos($state) += $1 + 1;
      my $result = $object->{update}{last_check_result} or next;
      next unless $object->{type} eq "Service";
      (my $output = $result->{output}) =~ s/\n/\\n/g;
      my $perfdata = join " ", map { ref $_ ? JSON::PP->new->canonical->encode($_) : $_ } @{$result->{performance_data} || []};
      print "$object->{name}\t$result->{exit_status}\t$output\t$perfdata\n";
    }' <"$work/data/icinga2.state"
}
metrics() { grep -a "^icinga2\.plc\.services\.$1\.quelbar\.perfdata\." "$work/graphite.txt" 2>/dev/null || true; }
# The unreachable controller gives no performance data: the daemon's log (at
# the level notice) says when it has been checked.
# The daemon starts a service's check only when its last one is done: with a
# third scan under way, the second one's result is in.
all_checked() {
  [[ $(metrics running | grep -c .) -ge 7 && $(metrics stopped | grep -c .) -ge 5 && $(metrics webapi | grep -c .) -ge 3 &&
    $(metrics names | grep -c .) -ge 10 && $(scans_of "$work/kept/calls.log") -ge 3 ]] &&
    grep -q "Checkable 'plc!unreachable' hard state change" "$work/daemon.log"
}
for ((waited = 0; waited < 600; ++waited)); do
  all_checked && break
  daemon_ended && { cat "$work/daemon.log" >&2; fail "the daemon ended by itself"; }
  sleep 0.1
done
stop_daemon
all_checked || { cat "$work/daemon.log" >&2; fail "not all services were checked within 60 s"; }

[[ -s $work/data/icinga2.state ]] || { cat "$work/daemon.log" >&2; fail "the daemon left no state file"; }
results=$(check_results)

# The expected exit status and the start of the output, as Icinga 2 kept them;
# sets `output` and `perfdata`.
expect() {
  local name=$1 state=$2 start=$3 code
  IFS=$'\t' read -r _ code output perfdata < <(grep -a "^plc!$name"$'\t' <<<"$results")
  [[ $code == "$state" ]] || fail "$name: exit status '$code', expected $state ($output)"
  [[ $output == "$start"* ]] || fail "$name: output '$output', expected it to begin '$start'"
  [[ $output != *'\n\n'* && $output != *$'\r'* ]] || fail "$name: a blank line or CR in the output: '$output'"
  echo "icinga2-core: $name: exit status $code: $output | $perfdata"
}
expect running 0 "S7 OK - Press 7: response time "
[[ $perfdata == *"'Pdu Response-Time'="*"ms;1000;2000"* ]] ||
  fail "running: no response time with its limits in '$perfdata'"
[[ $perfdata == *"'CPU Run'=1;;1:"* && $perfdata == *"'Input 5'=5"* && $perfdata == *"Level=0;~:10"* ]] ||
  fail "running: the health item and the values are not in '$perfdata'"
expect stopped 2 "S7 CRITICAL - Press 8: CPU not in RUN (STOP)"
[[ $perfdata == *"'RespTime of Catalog'="*ms* && $perfdata == *"'CPU Run'=0;;1:"* ]] ||
  fail "stopped: the keyword's channel and the health item are not in '$perfdata'"
expect unreachable 2 "S7 CRITICAL - Press 9: Unit Connection: SPS "
# Logged in with the password from the environment; the command Icinga 2 ran
# and kept names the variable, not the password.
expect webapi 0 "S7 OK - Press 6"
[[ $perfdata == *"'WebApi Login-Time'="* && $perfdata == *"'CPU Run'=1"* ]] || fail "webapi: no login in '$perfdata'"
grep -aq -- '"--password-env","QUELBAR_PASSWORD"' "$work/data/icinga2.state" ||
  fail "webapi: the kept check command has no --password-env QUELBAR_PASSWORD"
! grep -aqF -- "Icinga;pass" "$work/data/icinga2.state" || fail "webapi: the password is in Icinga 2's state file"
expect kept 0 "S7 OK - Press 5"
[[ $perfdata != *"Login-Time"* && $perfdata == *"'CPU Run'=1"* ]] ||
  fail "kept: the last scan logged in, or no health item, in '$perfdata'"
expect_session_kept icinga2-core "$work/kept/calls.log" "$user" "$kept_port"
expect names 2 "$names_status"
# The status line without its performance data, then the long output.
[[ $output == "$names_status(critical 1:) (and 1 more) \\n$names_long" ]] || fail "names: output '$output'"

for service in running stopped; do
  metrics "$service" | grep -q '\.CPU_Run\.value [01] ' || fail "$service: no metric of the health item: $(metrics "$service")"
done
metrics running | grep -q '\.Input_5\.value 5 ' || fail "running: no metric of the value: $(metrics running)"

# The labels of the values, as Monitoring::Plugin reads them and as Icinga 2
# names the metrics: blanks, "/" and "\" as "_", "::" as ".".
expected=$(cut -f1 "$work/names.items" | tail -n 5 | sed 's/[ \/\\]/_/g; s/::/./g')
got=$(metrics names | sed 's/^icinga2\.plc\.services\.names\.quelbar\.perfdata\.//; s/\.value .*//' |
  awk '!seen[$0]++' | tail -n 5)
[[ $(cut -f1 "$work/names.items" | tail -n 5) == "$names_labels" ]] ||
  fail "names: Monitoring::Plugin reads other labels: $(cat "$work/names.items")"
[[ $got == "$expected" ]] || fail "names: metrics '$got', expected '$expected'"
perl -MEncode -e 'local $/; Encode::decode("UTF-8", <STDIN>, Encode::FB_CROAK)' <"$work/graphite.txt" ||
  fail "metric names that are no UTF-8: $(metrics names)"
echo "icinga2-core: names: metrics $(tr '\n' ' ' <<<"$got")"
