#!/usr/bin/env bash
# Builds the probe and the simulated controller, starts the controller on a
# free loopback port with sample contents (examples/plcsim-values.txt), runs
# the profile against it (the sample S7-300 profile by default; its address is
# replaced by the controller's) and prints the result as the monitor would
# receive it.
#   bash scripts/demo.sh [PROFILE] [keywords...]
# PLCSIM_OPTIONS adds options of the controller (plcsim --help), for example
# PLCSIM_OPTIONS="--stopped --leds SF"; a --values of its own replaces the
# sample contents, and a file it names is found where the demo was called.
# QUELBAR_OUTPUT chooses the output form as usual. After the result, a short
# legend on standard error says how to read it.
# DEMO_BUILD=0 takes the programs already built in BUILD_DIR (default build).
set -euo pipefail
called_from=$PWD
cd "$(dirname "$0")/.."
root=$PWD

build=${BUILD_DIR:-build}
if [[ ${DEMO_BUILD:-1} != 0 ]]; then
  bash scripts/deps.sh build
  # The first build takes a few minutes: its progress shows on standard error.
  echo "demo: building the probe and the simulated controller in $build..." >&2
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBAR_TESTS=OFF >/dev/null
  cmake --build "$build" --target Quelbar plcsim >&2
fi
build=$(realpath "$build")

# The profile as named where the demo was called, else in the repository.
profile=${1:-examples/s7-300.prf}
shift || true
[[ $profile == /* || ! -e $called_from/$profile ]] || profile=$called_from/$profile
[[ -f $profile ]] || { echo "demo: no profile $profile" >&2; exit 1; }

# A file that an option of the controller names is found where the demo
# was called, as the profile is.
read -r -a extra <<<"${PLCSIM_OPTIONS:-}"
for i in "${!extra[@]}"; do
  if ((i > 0)) && [[ ${extra[i - 1]} == --values || ${extra[i - 1]} == --tags ]] &&
    [[ ${extra[i]} != /* && -e $called_from/${extra[i]} ]]; then
    extra[i]=$called_from/${extra[i]}
  fi
done
work=$(mktemp -d)
source scripts/plcsim.sh
cleanup() {
  stop_plcsim
  rm -rf "$work"
}
trap cleanup EXIT

# A profile for the Web API road gets the controller's Web API too, with its
# sample tags, read by the anonymous user.
web=()
if grep -q '^\(\xEF\xBB\xBF\)\?SPS-WebApi\.: ' "$profile"; then
  web=(--webapi 0 --webapi-anonymous read_diagnostics,read_value --tags "$root/examples/plcsim-tags.txt")
fi
start_plcsim "$build/tools/plcsim/plcsim" "$work" --areas PE,PA,MK,TM,CT --db 1:1500 --db 10:16 \
  --values "$root/examples/plcsim-values.txt" "${web[@]}" "${extra[@]}" ||
  { echo "demo: the simulated controller did not start: $ready" >&2; exit 1; }
echo "$ready" >&2

# The profile, pointed at the simulated controller; its line ends stay as
# they are (LF or CR LF), and so does a byte-order mark before the first line.
# Without an address line that the probe would read, the demo does not run:
# it never reaches out to a real controller.
name=$(basename "$profile")
cr=$'\r'
LC_ALL=C sed "s/^\(\xEF\xBB\xBF\)\?IP-Addr\.\.\.\.: [^$cr]*/\1IP-Addr....: 127.0.0.1:$port/" "$profile" >"$work/$name"
grep -q "IP-Addr\.\.\.\.: 127\.0\.0\.1:$port" "$work/$name" ||
  { echo "demo: $profile has no line 'IP-Addr....: ' to point at the simulated controller" >&2; exit 1; }
# The Web API road: the simulated controller's port, and its certificate pinned.
if ((${#web[@]})); then
  LC_ALL=C sed -i -e "s/^SPS-WebApi\.: [^$cr]*/SPS-WebApi.: https:$webapi_port/" \
    -e "/^SPS-CertPin: /d" "$work/$name"
  ending=$'\n'
  grep -q $'\r$' "$work/$name" && ending=$'\r\n'
  [[ -z $(tail -c1 "$work/$name") ]] || printf '%s' "$ending" >>"$work/$name"
  printf 'SPS-CertPin: %s%s' "$webapi_fingerprint" "$ending" >>"$work/$name"
fi
echo "Quelbar $name $*" >&2
(cd "$work" && "$build/Quelbar" "$name" "$@") && code=0 || code=$?

# How to read what was printed, for a first look.
form=${QUELBAR_OUTPUT:-Xml}
if [[ " $* " == *" /Check "* ]]; then
  legend="the diagnosis for the person setting up a sensor: one line per answer, health item and value"
elif [[ $form == Xml ]]; then
  legend="PRTG's EXE/XML document: each <Result> is a channel (its name, unit and value; the timings in ms), <Text> the sensor's message"
else
  legend="the $form form of the result (the guide's \"Output forms\")"
fi
printf '\ndemo: above, %s.\ndemo: examples/GUIDE.md explains the profile keys, the keywords, the forms and the monitors'"'"' set-up.\n' \
  "$legend" >&2
exit "$code"
