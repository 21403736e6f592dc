#!/usr/bin/env bash
# A real monitor runs the plugin through the commands that the package
# installs: Debian's Nagios core (nagios4-core), with a minimal configuration
# of its own in a temporary folder that reads the installed
# /etc/nagios-plugins/config/quelbar.cfg as Debian's Nagios does, schedules
# service checks against the simulated controller. With check_quelbar (the
# host's address, the thresholds, further options): a controller that is
# running (OK), one in STOP whose health item makes it CRITICAL, and a port
# that refuses (CRITICAL). With check_quelbar_profile (a profile): one that is
# running, one that is unreachable, and one whose profile, saved partly in
# Windows-1252, names its values with quotes, signs and umlauts. Once all are
# checked, the core is stopped, and its status file must show each state with
# the plugin's output and performance data, which Monitoring::Plugin must read
# as well: the limits and health item, the named values under the labels that
# the plugin promises, the long output without a CR. Bounded: the core gets
# 60 s. Before the core, the plugin is run once by hand.
# The core is started as the package's unit starts it (tests/monitor/systemd-unit.sh:
# as root, in /, with the unit's environment, which gives no HOME) and runs
# its checks as the packaged nagios.cfg's nagios_user. A Web API service with
# a user, checked every second, must keep its session there with no set-up:
# over two scans or more the simulated controller sees one login and no
# logout, the latest check made no login, and the session lies in the
# user's own folder under /var/lib/quelbar, closed to others.
#   nagios-core.sh PLUGIN PLCSIM
# PLUGIN must be the program that the commands run. In an object file a ";"
# begins a comment: the command arguments write it as "\;".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$1
plcsim=$2
core=${NAGIOS_CORE:-/usr/sbin/nagios4}
commands=${QUELBAR_NAGIOS_COMMANDS:-/etc/nagios-plugins/config/quelbar.cfg}
fail() { echo "nagios-core: $*" >&2; exit 1; }
[[ -x $core ]] || fail "$core is missing (Debian package nagios4-core)"
[[ $(id -u) == 0 ]] || fail "the core starts as root, as its unit does, and drops to its account"
[[ -x $plugin ]] || fail "no plugin at $plugin"
[[ -f $commands ]] || fail "no command definitions at $commands"
grep -q "command_line[[:space:]]*$plugin " "$commands" || fail "$commands runs another plugin than $plugin"

umask 022
work=$(mktemp -d)
chmod 755 "$work"
source "$here/../../scripts/plcsim.sh"
source "$here/systemd-unit.sh"
source "$here/kept-session.sh"
core_pid=
cleanup() {
  [[ -n $core_pid ]] && kill "$core_pid" 2>/dev/null && wait "$core_pid" 2>/dev/null
  stop_plcsim
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/running" "$work/stopped"
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work/running" || fail "the simulated controller did not start"
running_port=$port
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work/stopped" --stopped || fail "the stopped controller did not start"
stopped_port=$port
mkdir -p "$work/web"
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work/web" --webapi 0 --webapi-user "monitor:Nagios pass" \
  --webapi-log "$work/web/calls.log" || fail "the simulated controller with a Web API did not start"

source "$here/profiles.sh"
profile "127.0.0.1:$running_port" "Press 7" >"$work/running.prf"
profile "127.0.0.1:1" "Press 9" >"$work/unreachable.prf"
names_profile "127.0.0.1:$running_port" >"$work/names.prf"

# By hand first, as a person trying the plugin would.
"$plugin" "$work/running.prf" >"$work/by-hand.out" && by_hand=0 || by_hand=$?
[[ $by_hand == 0 ]] || fail "the plugin by hand: exit code $by_hand: $(cat "$work/by-hand.out")"
perl "$here/plugin_output_check.pl" 0 "$work/by-hand.out" >/dev/null || fail "Monitoring::Plugin cannot read the plugin's output"

# The core runs its checks as the user that Debian's nagios.cfg names; its
# files here are that user's.
packaged_config=${NAGIOS_PACKAGED_CONFIG:-/etc/nagios4/nagios.cfg}
user=$(sed -n 's/^nagios_user=//p' "$packaged_config")
group=$(sed -n 's/^nagios_group=//p' "$packaged_config")
[[ -n $user && -n $group ]] || fail "$packaged_config names no nagios_user and nagios_group"
mkdir -p "$work/checkresults"
printf 'Nagios pass\n' >"$work/web/password"
chmod 600 "$work/web/password"
chown "$user:$group" "$work" "$work/checkresults" "$work/web/password"
cat >"$work/nagios.cfg" <<CFG
cfg_file=$commands
cfg_file=$work/objects.cfg
log_file=$work/nagios.log
status_file=$work/status.dat
status_update_interval=1
object_cache_file=$work/objects.cache
precached_object_file=$work/objects.precache
temp_file=$work/nagios.tmp
temp_path=$work
lock_file=$work/nagios.lock
check_result_path=$work/checkresults
check_result_reaper_frequency=1
command_file=$work/nagios.cmd
check_external_commands=0
state_retention_file=$work/retention.dat
retain_state_information=0
nagios_user=$user
nagios_group=$group
interval_length=1
max_service_check_spread=1
service_inter_check_delay_method=n
service_check_timeout=60
enable_notifications=0
enable_flap_detection=0
use_syslog=0
log_rotation_method=n
event_broker_options=0
CFG
cat >"$work/objects.cfg" <<CFG
define timeperiod {
  timeperiod_name always
  alias           always
  sunday          00:00-24:00
  monday          00:00-24:00
  tuesday         00:00-24:00
  wednesday       00:00-24:00
  thursday        00:00-24:00
  friday          00:00-24:00
  saturday        00:00-24:00
}
define contact {
  contact_name                  nobody
  host_notifications_enabled    0
  service_notifications_enabled 0
  host_notification_period      always
  service_notification_period   always
  host_notification_options     n
  service_notification_options  n
  host_notification_commands    check_quelbar
  service_notification_commands check_quelbar
}
define host {
  name                  controller
  max_check_attempts    1
  check_period          always
  active_checks_enabled 0
  contacts              nobody
  notification_period   always
  register              0
}
define host {
  use                   controller
  host_name             plc
  address               127.0.0.1
}
define host {
  use                   controller
  host_name             plc-running
  address               127.0.0.1
}
define host {
  use                   controller
  host_name             plc-stopped
  address               127.0.0.1
}
define host {
  use                   controller
  host_name             plc-closed
  address               127.0.0.1
}
CFG
# service HOST DESCRIPTION CHECK_COMMAND [INTERVAL]
service() {
  cat >>"$work/objects.cfg" <<CFG
define service {
  host_name             $1
  service_description   $2
  check_command         $3
  max_check_attempts    1
  check_interval        ${4:-300}
  retry_interval        ${4:-300}
  check_period          always
  notification_period   always
  contacts              nobody
}
CFG
}
for name in running unreachable names; do
  service plc "$name" "check_quelbar_profile!$work/$name.prf"
done
# As the guide sets them up: the port stays out of the host's address (which
# the host check pings) and comes with -H in the third argument.
service plc-running options "check_quelbar!1000!2000!-H 127.0.0.1:$running_port -T S7-1500 --health State -d 'Press 8' --value 'IB5\;BYTE\;Input 5'"
service plc-stopped stopped "check_quelbar!!!-H 127.0.0.1:$stopped_port --health State"
service plc-closed closed "check_quelbar!!!-H 127.0.0.1:1"
# Checked every second: the second scan must find the session the first kept.
service plc webapi "check_quelbar!!!-T S7-1500 --webapi https:$webapi_port --cert-pin $webapi_fingerprint --user monitor --password-file $work/web/password --health State -d 'Press 6'" 1

"$core" -v "$work/nagios.cfg" >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; fail "the configuration is not accepted"; }
as_unit nagios4 "$core" "$work/nagios.cfg" >"$work/core.log" 2>&1 &
core_pid=$!

# The status of one service from the status file:
# "<state>\t<output>\t<perfdata>\t<long output>", empty until it has been checked.
service_status() {
  awk -v service="$1" '
    /^servicestatus \{/ { inside = 1; delete field; next }
    inside && /^\t}/ {
      inside = 0
      if (field["service_description"] == service && field["has_been_checked"] == 1)
        printf "%s\t%s\t%s\t%s\n", field["current_state"], field["plugin_output"], field["performance_data"],
          field["long_plugin_output"]
      next
    }
    inside { line = $0; sub(/^\t/, "", line); key = line; sub(/=.*/, "", key); value = line; sub(/^[^=]*=/, "", value); field[key] = value }
  ' "$work/status.dat" 2>/dev/null || true
}

services=(running unreachable names options stopped closed webapi)
declare -A status
all_checked() {
  local name
  for name in "${services[@]}"; do
    status[$name]=$(service_status "$name")
    [[ -n ${status[$name]} ]] || return 1
  done
  # A later scan of the Web API service, as the core keeps it.
  (($(scans_of "$work/web/calls.log") >= 2)) && [[ ${status[webapi]} != *"Login-Time"* ]]
}
checked=0
for ((waited = 0; waited < 600; ++waited)); do
  all_checked && checked=1 && break
  kill -0 "$core_pid" 2>/dev/null || { cat "$work/core.log" >&2; fail "the core ended by itself"; }
  sleep 0.1
done
kill "$core_pid"
wait "$core_pid" 2>/dev/null || true
core_pid=
((checked)) || { cat "$work/nagios.log" >&2; fail "the core did not check all services within 60 s"; }

# The expected state, the start of the plugin's output, and what Monitoring::Plugin reads of it.
expect() {
  local name=$1 status=$2 state=$3 start=$4
  local code output perfdata long
  IFS=$'\t' read -r code output perfdata long <<<"$status"
  [[ $code == "$state" ]] || fail "$name: state $code, expected $state ($output)"
  [[ $output == "$start"* ]] || fail "$name: plugin output '$output', expected it to begin '$start'"
  local line=$output
  [[ -n $perfdata ]] && line="$output | $perfdata"
  # The core keeps a CR before a line end as text, raw or escaped.
  [[ $output$long != *$'\r'* && $long != *'\r'* ]] || fail "$name: a CR in the plugin output: '$output' '$long'"
  printf '%s\n' "$line" | perl "$here/plugin_output_check.pl" "$state" >"$work/$name.items" ||
    fail "$name: Monitoring::Plugin cannot read '$line'"
  echo "nagios-core: $name: state $code: $line"
}
expect running "${status[running]}" 0 "S7 OK - Press 7: "
grep -q $'^Pdu Response-Time\t[0-9]*\tms\t1000\t2000' "$work/running.items" ||
  fail "running: the response time is not read with its limits: $(cat "$work/running.items")"
expect unreachable "${status[unreachable]}" 2 "S7 CRITICAL - Press 9: Unit Connection: SPS "
expect names "${status[names]}" 2 "$names_status"
[[ $(cut -f1 "$work/names.items" | tail -n 5) == "$names_labels" ]] ||
  fail "names: the labels are not read as written: $(cat "$work/names.items")"
IFS=$'\t' read -r _ _ _ long <<<"${status[names]}"
[[ $long == "$names_long" ]] || fail "names: long output '$long', expected '$names_long'"
expect options "${status[options]}" 0 "S7 OK - Press 8: response time "
grep -q $'^Pdu Response-Time\t[0-9]*\tms\t1000\t2000' "$work/options.items" &&
  grep -q $'^CPU Run\t1\t' "$work/options.items" && grep -q $'^Input 5\t5\t' "$work/options.items" ||
  fail "options: the limits, the health item and the value are not read: $(cat "$work/options.items")"
expect stopped "${status[stopped]}" 2 "S7 CRITICAL - 127.0.0.1:$stopped_port: CPU not in RUN (STOP)"
grep -q $'^CPU Run\t0\t' "$work/stopped.items" || fail "stopped: the health item is not read: $(cat "$work/stopped.items")"
expect closed "${status[closed]}" 2 "S7 CRITICAL - 127.0.0.1:1: Unit Connection: SPS "
expect webapi "${status[webapi]}" 0 "S7 OK - Press 6: "
expect_session_kept nagios-core "$work/web/calls.log" "$user" "$webapi_port"
