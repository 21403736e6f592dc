#!/usr/bin/env bash
# Debian's Zabbix agent as its package starts it (tests/monitor/systemd-unit.sh:
# as the user zabbix, whose home is /nonexistent, in /), with a configuration
# of its own on a loopback port, runs the installed probe in the Json form
# over the simulated controller's Web API, as a user whose password file the
# agent's account alone may read. Asked for the item three times, as a Zabbix
# server asks (tests/monitor/zabbix_get.pl), every answer must be OK; only the
# first scan logs in (its "WebApi Login-Time" channel), the controller sees
# one login and no logout, and the session lies in the account's own folder
# under /var/lib/quelbar, closed to others. The S7 road's Changes item keeps
# the CPU's identifications in the same folder: judged with no failure, its
# file there the account's alone. Needs root and the package installed;
# bounded as zabbix-agent.sh is.
#   zabbix-agent-account.sh PROBE PLCSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
probe=$1
plcsim=$2
agent=${ZABBIX_AGENTD:-/usr/sbin/zabbix_agentd}
fail() { echo "zabbix-agent-account: $*" >&2; exit 1; }
source "$here/collectors.sh"
source "$here/systemd-unit.sh"
source "$here/kept-session.sh"
[[ -x $agent ]] || fail "$agent is missing (Debian package zabbix-agent)"
command -v jq >/dev/null || fail "jq is missing (Debian package jq)"
[[ $(id -u) == 0 ]] || fail "the agent is started as its unit starts it, which needs root"

umask 022
work=$(mktemp -d)
chmod 755 "$work"
daemon_pid=
trap 'stop_daemon; stop_plcsim; rm -rf "$work"' EXIT
user=$(as_unit zabbix-agent id -un)
group=$(as_unit zabbix-agent id -gn)
[[ $(as_unit zabbix-agent sh -c 'echo "$HOME"') != "$(getent passwd root | cut -d: -f6)" ]] ||
  fail "the agent's unit gives root's home"
PLCSIM_SECONDS=120 start_plcsim "$plcsim" "$work" --webapi 0 --webapi-user "monitor:Zabbix pass" \
  --webapi-log "$work/calls.log" || fail "the simulated controller with a Web API did not start"
printf 'Zabbix pass\n' >"$work/password"
chmod 600 "$work/password"
mkdir "$work/agent"
chown "$user:$group" "$work/password" "$work/agent"

start_agent() {
  {
    zabbix_agent_config "$work/agent/zabbix_agentd.pid"
    echo "UserParameter=quelbar.kept,QUELBAR_OUTPUT=Json '$probe' -H 127.0.0.1 -T S7-1500 --webapi https:$webapi_port" \
      "--cert-pin $webapi_fingerprint --user monitor --password-file '$work/password' --health State -d 'Press 4'"
    echo "UserParameter=quelbar.changes,QUELBAR_OUTPUT=Json '$probe' -H 127.0.0.1:$port --health Changes -d 'Press 3'"
  } >"$work/zabbix_agentd.conf"
  setsid bash -c 'source "$1"; shift; as_unit zabbix-agent "$@"' as-unit "$here/systemd-unit.sh" \
    "$agent" -f -c "$work/zabbix_agentd.conf" >"$work/agent.log" 2>&1 &
  daemon_pid=$!
}
# The agent takes ports up to 32767 only.
start_listening start_agent "$work/agent.log" 'started \[listener #1\]' 20000 32000
[[ -n $daemon_pid ]] || fail "the agent did not start: $(cat "$work/agent.log")"

for scan in 1 2 3; do
  perl "$here/zabbix_get.pl" "$daemon_port" quelbar.kept >"$work/scan$scan.json" ||
    fail "scan $scan: the agent did not answer: $(cat "$work/agent.log")"
  [[ $(jq -r '.state' "$work/scan$scan.json") == OK ]] || fail "scan $scan: not OK: $(cat "$work/scan$scan.json")"
  logins=$(jq '[.channels[] | select(.name == "WebApi Login-Time")] | length' "$work/scan$scan.json")
  [[ $logins == $((scan == 1)) ]] || fail "scan $scan: $logins login time(s): $(cat "$work/scan$scan.json")"
done
expect_session_kept zabbix-agent-account "$work/calls.log" "$user" "$webapi_port"
for scan in 1 2; do
  perl "$here/zabbix_get.pl" "$daemon_port" quelbar.changes >"$work/changes$scan.json" ||
    fail "changes, scan $scan: the agent did not answer: $(cat "$work/agent.log")"
  [[ $(jq -r '[.state, (.failures | length), ([.channels[] | select(.name == "Program Changes")] | length)] | join(" ")' \
    "$work/changes$scan.json") == "OK 0 1" ]] || fail "changes, scan $scan: not judged: $(cat "$work/changes$scan.json")"
done
ids=$(find "$kept_sessions_root/$(id -u "$user")" -maxdepth 1 -name 's7-127.0.0.1*.ids')
[[ -n $ids && $(stat -c '%U %a' "$ids") == "$user 600" ]] ||
  fail "no file of the identifications of $user's alone: $(ls -la "$kept_sessions_root/$(id -u "$user")")"
echo "zabbix-agent-account: the Changes item kept its identifications in $ids"
