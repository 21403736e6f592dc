#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Quelbar.
# Idempotent and quiet: packages already present are not touched.
#   deps.sh         everything the tests need
#   deps.sh build   only what building the probe and the simulated controller needs
set -euo pipefail

packages=(build-essential patch cmake ninja-build npm libc-ares-dev nlohmann-json3-dev libmbedtls-dev)
if [[ "${1:-}" != build ]]; then
  # clang and its runtime libraries bring libFuzzer for scripts/test-fuzz.sh.
  packages+=(libgtest-dev libexpat1-dev tshark clang libclang-rt-dev locales)
  # Monitoring::Plugin reads back every plugin output of the tests; a real
  # Nagios core and Icinga 2 (and the Zabbix agent below) run the installed
  # package's plugin under their packaged accounts (scripts/test-debian.sh).
  packages+=(libmonitoring-plugin-perl nagios4-core icinga2-bin)
  # The manual page is read by man and groff as a user's would read it.
  packages+=(man-db groff-base)
  # The collectors that read the Prometheus and Json forms back
  # (tests/monitor/prometheus-form.sh, zabbix-agent.sh): promtool, node_exporter,
  # the Zabbix agent, and jq for the paths monitors take.
  packages+=(prometheus prometheus-node-exporter zabbix-agent jq)
  if [[ "${QUELBAR_WINDOWS:-1}" == 1 ]]; then
    packages+=(g++-mingw-w64-x86-64 wine wine64 zip)
  fi
fi

# A tool that is already on the PATH counts as present, whoever installed it
# (npm often comes with Node.js from elsewhere).
declare -A provides=([build-essential]=g++ [patch]=patch [cmake]=cmake [ninja-build]=ninja [npm]=npm [tshark]=tshark
  [g++-mingw-w64-x86-64]=x86_64-w64-mingw32-g++-win32 [wine]=wine)
missing=()
for package in "${packages[@]}"; do
  command=${provides[$package]:-}
  [[ -n $command ]] && command -v "$command" >/dev/null && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "deps: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # tshark asks whether non-root users may capture; answer for it.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  # The monitors and collectors are only run by the tests, each on a private
  # port: their packages must not start them as services (policy-rc.d's
  # "action forbidden"), on a machine that has no policy of its own.
  policy=/usr/sbin/policy-rc.d
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
