#!/usr/bin/env bash
# scripts/demo.sh with the programs of a build (DEMO_BUILD=0): every sample
# profile runs against the simulated controller as the demo starts it, in the
# plugin form. The values profiles read the sample contents (not the zeros of
# an empty controller), whether the profile ends its lines in CR LF, in LF or
# starts with a byte-order mark; the controller's options reach it
# (PLCSIM_OPTIONS); a profile without an address line is refused before any
# run, so that the demo never reaches out to a real controller.
#   demo_profiles.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_DIR=$(realpath "$1") DEMO_BUILD=0 QUELBAR_OUTPUT=Nagios
fail() { echo "demo_profiles: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# demo PROFILE: sets `output` (the plugin's) and `code`.
demo() {
  output=$(bash "$root/scripts/demo.sh" "$@" 2>"$work/demo.err") && code=0 || code=$?
}
# The performance data of the values (none in ms), one item a line.
values() { sed -n 's/^[^|]*| //p' <<<"$output" | grep -o "'[^']*'=[^ ]*" | grep -v "'=[0-9]*ms$" || true; }

for profile in "$root"/examples/*.prf; do
  demo "$profile"
  [[ $code == 0 && $output == "S7 OK - "* ]] || fail "$(basename "$profile"): exit code $code: $output $(cat "$work/demo.err")"
done

s7_values="'Tank Level'=2.75;0.5:4.5;0.2:4.8
'Oil Temperature'=54;~:70;~:85
'Pump Running'=1;;1:
'Pieces Total'=123456
'Pieces Today'=842
'Emergency Stop OK'=1;;1:
'Valve Outputs'=5
'Dwell Timer'=5000
'Batch Counter'=42
'Recipe Letter'=66
'Spindle Speed'=1450;;@10:100"
logo_values="'Float Switch I1'=1;;1:
'Overload I2'=0;;~:0
'Level AI1'=512;100:900;50:950
'Pump Q1'=1
'Valve AQ1'=1000
'Fault M3'=0;;~:0
'Setpoint AM1'=500
'Run Hours'=1234"
tr -d '\r' <"$root/examples/s7-300-values.prf" >"$work/s7-300-lf.prf"
{ printf '\xEF\xBB\xBF'; cat "$root/examples/logo-values.prf"; } >"$work/logo-bom.prf"
tr -d '\r' <"$work/logo-bom.prf" >"$work/logo-bom-lf.prf"
while read -r profile expected; do
  demo "$profile"
  got=$(values)
  [[ $got == "${!expected}" ]] || fail "$(basename "$profile"): values '$got', expected '${!expected}'"
done <<LIST
$root/examples/s7-300-values.prf s7_values
$work/s7-300-lf.prf s7_values
$root/examples/logo-values.prf logo_values
$work/logo-bom.prf logo_values
$work/logo-bom-lf.prf logo_values
LIST

PLCSIM_OPTIONS="--stopped --leds SF" demo "$root/examples/s7-300-health.prf"
[[ $code == 2 && $output == "S7 CRITICAL - "*"CPU not in RUN"* ]] || fail "a stopped controller: exit code $code: $output"

# From the user's own folder, as the guide shows: a values file named there
# is found there; after the result, the legend.
mkdir -p "$work/user"
printf 'MK 20 00 07\n' >"$work/user/my-values.txt"
(cd "$work/user" && PLCSIM_OPTIONS="--values my-values.txt" demo "$root/examples/s7-300-values.prf" &&
  printf '%s\n%s\n' "$code" "$output" >"$work/user.out")
[[ $(sed -n 2p "$work/user.out") == *"'Pieces Today'=7 "* ]] ||
  fail "a values file of the user's folder: $(cat "$work/user.out") $(cat "$work/demo.err")"
grep -q "^demo: examples/GUIDE.md explains" "$work/demo.err" || fail "no legend after the result: $(cat "$work/demo.err")"

printf 'Description: no address\nSPS-Rack...: 0\nSPS-Slot...: 2\n' >"$work/no-address.prf"
demo "$work/no-address.prf"
[[ $code == 1 && -z $output ]] || fail "a profile without an address: exit code $code: $output"
grep -q "has no line 'IP-Addr....: '" "$work/demo.err" || fail "a profile without an address: $(cat "$work/demo.err")"
echo "demo_profiles: every sample, values read with CR LF, LF and a byte-order mark, a stopped controller," \
  "a values file of the user's folder, no address"
