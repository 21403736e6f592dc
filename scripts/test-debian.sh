#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (scripts/package-debian.sh),
# installs it with dpkg -i, checks what it put where, and has a real Nagios
# core and a real Icinga 2 run the installed check_quelbar against the
# simulated controller (tests/monitor/nagios-core.sh, icinga2-core.sh). The
# package is removed again at the end.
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
trap 'dpkg -r quelbar >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
plugin=/usr/lib/nagios/plugins/check_quelbar
[[ $(readlink -f "$plugin") == /usr/bin/quelbar ]] || fail "$plugin does not lead to /usr/bin/quelbar"
[[ $("$plugin" --version) == "Quelbar $version" ]] || fail "the installed plugin does not say its version $version"
for doc in GUIDE.md copyright snap7/lgpl-3.0.txt c-ares/copyright nlohmann-json/copyright examples/s7-300.prf; do
  [[ -f /usr/share/doc/quelbar/$doc ]] || fail "/usr/share/doc/quelbar/$doc is missing"
done

plcsim=$(realpath "$build/tools/plcsim/plcsim")
bash tests/monitor/nagios-core.sh "$plugin" "$plcsim"
bash tests/monitor/icinga2-core.sh "$plugin" "$plcsim"
echo "test-debian: $deb installed, checked by a Nagios core and Icinga 2, removed"
