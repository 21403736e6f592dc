#!/usr/bin/env bash
# What the package ships for the monitors and the reader, from the source
# tree, against the built program (scripts/test-debian.sh runs them installed
# in real cores): every option of the plugin's usage line is an argument of
# Icinga 2's CheckCommand and is described by the manual page, which names no
# option the program refuses and the CheckCommand no option the program lacks;
# Icinga 2 accepts the CheckCommand; man and groff read the page without a
# warning and find its whatis line. The guide's set-ups as written: its table
# names every variable of the CheckCommand, and Debian's Nagios core, with
# its own configuration and templates, accepts the guide's hosts and services
# with the shipped commands.
#   shipped-definitions.sh PROGRAM
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$1
icinga2_command=$root/packaging/icinga2/quelbar.conf
page=$root/packaging/man/quelbar.1
fail() { echo "shipped-definitions: $*" >&2; exit 1; }
# scripts/deps.sh installs the readers; without one, ctest counts the test as
# skipped (exit code 77), except in CI.
for tool in man groff lexgrog col /usr/sbin/icinga2 /usr/sbin/nagios4; do
  command -v "$tool" >/dev/null && continue
  [[ ${QUELBAR_CI:-0} == 1 ]] && fail "$tool is missing"
  echo "shipped-definitions: skipped: $tool is missing (scripts/deps.sh installs it)"
  exit 77
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The options as the program's usage line names them.
# The usage line names the S7 options; the help names those of the Web API road.
usage=$("$program" --no-such-option 2>&1 >/dev/null | grep '^Usage: ') || true
usage+=" $("$program" --help | grep -A1 '^  Web API:' | sed 's/|[A-Za-z]*//g')" || true
mapfile -t options < <(grep -oE '(^| |\[)--?[A-Za-z][A-Za-z-]*' <<<"$usage" | tr -d ' [' | sort -u)
((${#options[@]} >= 10)) || fail "no usage line with the options: '$usage'"

# The CheckCommand's argument keys, and the options the page describes (the
# items of its OPTIONS section, as man shows them).
mapfile -t keys < <(grep -oE '^[[:space:]]*"[^"]+" = \{' "$icinga2_command" | sed 's/^[[:space:]]*"\(.*\)" = {$/\1/' | sort -u)
LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l "$page" 2>"$work/man.warnings" | col -b >"$work/page.txt"
[[ ! -s $work/man.warnings ]] || fail "man warns of the page: $(cat "$work/man.warnings")"
described=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/page.txt" | grep -E '^ {7}-' | grep -oE '(^|, ) *--?[A-Za-z][A-Za-z-]*' |
  tr -d ' ,' | sort -u)
for option in "${options[@]}"; do
  printf '%s\n' "${keys[@]}" | grep -qxF -- "$option" || fail "the CheckCommand has no argument $option"
  grep -qxF -- "$option" <<<"$described" || fail "the manual page does not describe $option"
done
for key in "${keys[@]}"; do
  [[ $key == keywords ]] && continue
  printf '%s\n' "${options[@]}" | grep -qxF -- "$key" || fail "the CheckCommand passes $key, which the usage line does not name"
done
while read -r option; do
  [[ $option == -h || $option == --help || $option == -V || $option == --version ]] && continue
  said=$("$program" "$option" 2>&1 || true)
  [[ $said != *"unknown option"* && $said != *"invalid option"* ]] ||
    fail "the manual page describes $option, which the program refuses: $said"
done <<<"$described"

groff_warnings=$(groff -ww -z -man "$page" 2>&1)
[[ -z $groff_warnings ]] || fail "groff warns of the page: $groff_warnings"
for name in quelbar check_quelbar; do
  lexgrog "$page" | grep -qF "\"$name - probe and monitoring plugin for Siemens S7 controllers\"" ||
    fail "no whatis line for $name: $(lexgrog "$page")"
done

# Icinga 2's own validator, with Debian's constants. (The Nagios commands
# are plain text; tests/monitor/nagios-core.sh has a real core run them.)
constants=/etc/icinga2/constants.conf
mkdir -p "$work"/{data,log,cache,spool,run}
cat >"$work/icinga2.conf" <<CFG
include "$constants"
include <itl>
include "$icinga2_command"
object Host "plc" {
  address = "127.0.0.1"
  check_command = "quelbar"
  vars.quelbar_values = [ "MW10;INT;Level", "MW12;INT;Speed" ]
  vars.quelbar_keywords = [ "Catalog" ]
}
CFG
/usr/sbin/icinga2 daemon -C -c "$work/icinga2.conf" -DDataDir="$work/data" -DLogDir="$work/log" \
  -DCacheDir="$work/cache" -DSpoolDir="$work/spool" -DInitRunDir="$work/run" -DRunAsUser="$(id -un)" \
  -DRunAsGroup="$(id -gn)" >"$work/icinga2.log" 2>&1 || fail "Icinga 2 refuses the CheckCommand: $(grep -i critical "$work/icinga2.log")"
# The guide's Icinga 2 table: every variable the CheckCommand reads.
guide=$root/examples/GUIDE.md
while read -r variable; do
  grep -q "^| \(.*\)\?\`$variable\`" "$guide" || fail "the guide's Icinga 2 table lacks $variable"
done < <(grep -oE '\$quelbar_[a-z_]+\$' "$icinga2_command" | tr -d '$' | sort -u)

# The guide's Nagios hosts and services, as written, in Debian's Nagios
# configuration (its templates and the plugins' commands) with the shipped
# commands in place of the folder's others.
nagios_objects=$work/nagios-objects
mkdir -p "$nagios_objects"
chmod 755 "$work" "$nagios_objects"
awk '/^Hosts and services, in an object file/ { found = 1 } found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { print }' "$guide" >"$nagios_objects/guide.cfg"
grep -q '^define host' "$nagios_objects/guide.cfg" || fail "no Nagios hosts in the guide"
cp "$root/packaging/nagios/quelbar.cfg" "$nagios_objects/"
sed -e "s#^cfg_dir=/etc/nagios-plugins/config\$#&\ncfg_dir=$nagios_objects#" -e '/^cfg_dir=\/etc\/nagios4\/conf.d/d' \
  -e '/^cfg_file=\/etc\/nagios4\/objects\/localhost.cfg/d' /etc/nagios4/nagios.cfg >"$work/nagios.cfg"
# The shipped commands stand in for an installed copy.
rm -f "$work/plugins-config" && mkdir "$work/plugins-config" && chmod 755 "$work/plugins-config"
for file in /etc/nagios-plugins/config/*.cfg; do
  [[ $(basename "$file") == quelbar.cfg ]] || cp "$file" "$work/plugins-config/"
done
sed -i "s#^cfg_dir=/etc/nagios-plugins/config\$#cfg_dir=$work/plugins-config#" "$work/nagios.cfg"
chmod -R a+rX "$work"
/usr/sbin/nagios4 -v "$work/nagios.cfg" >"$work/nagios.log" 2>&1 ||
  fail "Nagios refuses the guide's set-up: $(grep -E '^(Error|Warning)' "$work/nagios.log")"

echo "shipped-definitions: ${#options[@]} options in the CheckCommand and the manual page; Icinga 2, man and groff" \
  "accept them; the guide's Icinga 2 table and Nagios set-up are complete and valid"
