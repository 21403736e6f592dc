#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (scripts/package-debian.sh),
# installs it with dpkg -i, checks what it put where (the manual page read by
# man and groff without a warning), and has a real Nagios core and a real
# Icinga 2 run the installed check_quelbar against the simulated controller
# through the command definitions the package installed
# (tests/monitor/nagios-core.sh, icinga2-core.sh), and a Zabbix agent the
# installed program (tests/monitor/zabbix-agent-account.sh): each daemon
# started as its packaged unit starts it, its checks under its packaged
# account, where a Web API session must be kept between scans in the
# account's folder under /var/lib/quelbar with no set-up. The package is
# purged again at the end, its conffile and that folder with it.
# Needs root and the Linux build in BUILD_DIR (scripts/test.sh makes it and
# calls this script).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
fail() { echo "test-debian: $*" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
  [[ ${QUELBAR_CI:-0} == 1 ]] && fail "installing the package needs root"
  echo "test-debian: skipped: installing the package needs root" >&2
  exit 0
fi
if dpkg-query -W -f='${Status}' quelbar 2>/dev/null | grep -q "install ok installed"; then
  fail "a quelbar package is installed already; this test installs and removes its own"
fi

deb=$(bash scripts/package-debian.sh | sed -n 's/^package-debian: //p')
[[ -f $deb ]] || fail "no package was built"
trap 'dpkg --purge quelbar >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
plugin=/usr/lib/nagios/plugins/check_quelbar
[[ $(readlink -f "$plugin") == /usr/bin/quelbar ]] || fail "$plugin does not lead to /usr/bin/quelbar"
[[ $("$plugin" --version) == "Quelbar $version" ]] || fail "the installed plugin does not say its version $version"
for doc in GUIDE.md copyright snap7/lgpl-3.0.txt c-ares/copyright mbedtls/copyright nlohmann-json/copyright \
  gcc-runtime/copyright examples/s7-300.prf; do
  [[ -f /usr/share/doc/quelbar/$doc ]] || fail "/usr/share/doc/quelbar/$doc is missing"
done
# A static program names each library it has built in.
if ! readelf -d /usr/bin/quelbar | grep -q '(NEEDED)'; then
  built_using=$(dpkg-query -W -f='${Built-Using}' quelbar)
  for source in glibc gcc- c-ares mbedtls nlohmann-json3; do
    [[ $built_using == *"$source"* ]] || fail "Built-Using does not name $source: $built_using"
  done
fi
for lookup in prtg/lookups/*.ovl; do
  cmp -s "$lookup" "/usr/share/quelbar/prtg-lookups/${lookup##*/}" || fail "${lookup##*/} is not in /usr/share/quelbar/prtg-lookups"
done
icinga2_command=/usr/share/icinga2/include/plugins-contrib.d/quelbar.conf
nagios_commands=/etc/nagios-plugins/config/quelbar.cfg
for file in "$icinga2_command" "$nagios_commands" /usr/share/man/man1/quelbar.1.gz /usr/share/man/man1/check_quelbar.1.gz; do
  [[ $(dpkg -S "$file" 2>/dev/null) == "quelbar: $file" ]] || fail "$file is not installed by the package"
done
dpkg-query -W -f='${Conffiles}\n' quelbar | grep -q "^ $nagios_commands " || fail "$nagios_commands is no conffile"
# The state folder of users without a home of their own: root's, sticky, not listable.
[[ $(stat -c '%U %G %a' /var/lib/quelbar) == "root root 1733" ]] ||
  fail "/var/lib/quelbar is $(stat -c '%U %G %a' /var/lib/quelbar 2>&1), expected root's 1733"

# The manual page as man finds it, under both names, and without a warning
# from groff (and lintian's verdict on it, where lintian is installed).
whatis=" - probe and monitoring plugin for Siemens S7 controllers\""
for name in quelbar check_quelbar; do
  [[ $(man -w "$name" 2>/dev/null) == /usr/share/man/man1/*.1.gz ]] || fail "man does not find $name(1)"
  lexgrog "$(man -w "$name")" | grep -qF "\"$name$whatis" ||
    fail "$name(1) has no whatis line: $(lexgrog "$(man -w "$name")")"
done
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l /usr/share/man/man1/quelbar.1.gz 2>&1 >/dev/null)
[[ -z $man_warnings ]] || fail "man warns of quelbar(1): $man_warnings"
man_warnings=$(zcat /usr/share/man/man1/quelbar.1.gz | groff -ww -z -man 2>&1)
[[ -z $man_warnings ]] || fail "groff warns of quelbar(1): $man_warnings"
zcat /usr/share/man/man1/quelbar.1.gz | head -n 3 | grep -q "^\.TH QUELBAR 1 \"\" \"Quelbar $version\"" ||
  fail "quelbar(1) does not name the version $version"
if command -v lintian >/dev/null; then
  lintian_tags=groff-message,manpage-has-errors-from-man,manpage-has-bad-whatis-entry,manpage-has-useless-whatis-entry,binary-without-manpage,manpage-section-mismatch,manpage-not-compressed,manpage-not-compressed-with-max-compression
  # Its tags only: as root it also says that it would rather not run as root.
  lintian_says=$(lintian --tags "$lintian_tags" "$deb" 2>&1 | grep '^[EWIPX]: ') || true
  [[ -z $lintian_says ]] || fail "lintian on the manual page: $lintian_says"
fi

plcsim=$(realpath "$build/tools/plcsim/plcsim")
bash tests/monitor/nagios-core.sh "$plugin" "$plcsim"
bash tests/monitor/icinga2-core.sh "$plugin" "$plcsim"
bash tests/monitor/zabbix-agent-account.sh /usr/bin/quelbar "$plcsim"
dpkg --purge quelbar >/dev/null
[[ ! -e /var/lib/quelbar ]] || fail "purging the package left /var/lib/quelbar: $(ls -la /var/lib/quelbar)"
echo "test-debian: $deb installed, its manual page read, checked by a Nagios core, Icinga 2 and a Zabbix agent under their accounts, purged"
