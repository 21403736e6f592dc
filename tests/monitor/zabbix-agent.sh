#!/usr/bin/env bash
# The Json form read back by a Zabbix agent (Debian's zabbix-agent): the agent
# runs in the foreground on a loopback port of its own, with a configuration
# written here whose UserParameter runs the probe with QUELBAR_OUTPUT=Json.
# Asked for the item as a Zabbix server asks (tests/monitor/zabbix_get.pl),
# for a running controller, an unreachable one and a profile of names with
# quotes, signs and umlauts, its answers must be the objects the probe
# writes: jq reads them (strict JSON in UTF-8) and picks, by the paths that
# examples/GUIDE.md gives Zabbix's dependent items and Telegraf's json_v2
# parser, the verdict, the response time and the values. Telegraf is not in
# Debian. Bounded: the agent is started at most five times, each wait is
# 10 s at the most (tests/monitor/collectors.sh), and each item 60 s.
#   zabbix-agent.sh PROBE PLCSIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
probe=$1
plcsim=$2
agent=${ZABBIX_AGENTD:-/usr/sbin/zabbix_agentd}
fail() { echo "zabbix-agent: $*" >&2; exit 1; }
source "$here/collectors.sh"
needs zabbix-agent "$agent" zabbix-agent
needs zabbix-agent jq jq
needs zabbix-agent perl perl

start_work "$plcsim"
# The item runs the probe as the agent's user; as root the agent keeps root.
start_agent() {
  {
    zabbix_agent_config "$work/zabbix_agentd.pid"
    cat <<CFG
AllowRoot=1
UserParameter=quelbar.json[*],QUELBAR_OUTPUT=Json '$probe' '\$1'
CFG
  } >"$work/zabbix_agentd.conf"
  setsid "$agent" -f -c "$work/zabbix_agentd.conf" >"$work/agent.log" 2>&1 &
  daemon_pid=$!
}
# The agent takes ports up to 32767 only.
start_listening start_agent "$work/agent.log" 'started \[listener #1\]' 20000 32000
[[ -n $daemon_pid ]] || fail "the agent did not start: $(cat "$work/agent.log")"

for name in running unreachable names; do
  perl "$here/zabbix_get.pl" "$daemon_port" "quelbar.json[$work/$name.prf]" >"$work/$name.json" ||
    fail "$name: the agent did not answer: $(cat "$work/agent.log")"
  # jq takes strict JSON in UTF-8 only, one object.
  [[ $(jq -e 'type' "$work/$name.json") == '"object"' ]] ||
    fail "$name: jq does not read one object: $(cat "$work/$name.json")"
done

# The value at a path (jq's form), as jq writes it: strings raw, one a line.
at() { jq -r "$2" "$work/$1.json"; }
expect() {
  local name=$1 path=$2 value=$3 got
  got=$(at "$name" "$path")
  [[ $got == "$value" ]] || fail "$name: $path is '$got', expected '$value' in $(cat "$work/$name.json")"
}
# Zabbix: $.state, $.exit_code, $.up, $.channels[?(@.name=='Pdu Response-Time')].value.first();
# Telegraf's json_v2 (GJSON): state, exit_code, channels.#(name=="Pdu Response-Time").value.
expect running '.subject' "Press 7"
expect running '.state' "OK"
expect running '.exit_code' 0
expect running '.up' true
expect running '.failures | length' 0
expect running '[.channels[] | select(.name == "Pdu Response-Time") | .value | type] | first' number
expect running '.channels[] | select(.name == "Pdu Response-Time") | [.unit, .kind, .warning, .critical] | join(" ")' \
  "ms timing 1000 2000"
expect running '.summary | startswith("response time ")' true
expect unreachable '.subject' 'Press 9 \ "north"'
expect unreachable '.state' "CRITICAL"
expect unreachable '.exit_code' 2
expect unreachable '.up' false
expect unreachable '.failures[0].state' "CRITICAL"
expect unreachable '.failures[0].text | startswith("Unit Connection: SPS ")' true
expect names '.subject' "$names_subject"
expect names '.state' "CRITICAL"
expect names '[.channels[] | select(.kind == "value") | .name] | join("\n")' "$names_channels"
expect names '[.channels[] | select(.kind == "value") | .value] | join(" ")' "0 0 0 0 0"
expect names '.channels[] | select(.name == "Tank '"'"'A'"'"' = B") | [.state, .warning] | join(" ")' "WARNING 10:"
# What the plugin form says of the same run: the summary is its status line's
# words (where "|" would start the performance data, the plugin writes a blank).
QUELBAR_OUTPUT=Nagios "$probe" "$work/names.prf" >"$work/names.plugin" && code=0 || code=$?
expect names '.exit_code' "$code"
[[ $(head -n 1 "$work/names.plugin") == "S7 CRITICAL - ${names_subject//|/ }: $(at names .summary) | "* ]] ||
  fail "names: the plugin's status line '$(head -n 1 "$work/names.plugin")' is not the summary '$(at names .summary)'"
echo "zabbix-agent: the agent served all three; jq read $(at running '.channels | length') channels of Press 7"
