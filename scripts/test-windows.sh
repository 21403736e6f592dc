#!/usr/bin/env bash
# Builds and packs the Windows pair, then runs the end-to-end suite with
# Quelbar.exe under Wine against the Linux simulated controller on loopback:
# the same runs and the same expected bytes as for the Linux program.
# Needs the Linux build in BUILD_DIR (e2e_tests, plcsim); scripts/test.sh
# makes it and calls this script.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
export WIN_BUILD_DIR=${WIN_BUILD_DIR:-$build-win}
bash scripts/build-windows.sh
bash scripts/package-windows.sh

# Headless Wine with a private prefix under the build tree, no debug chatter,
# and no offer to install Mono or Gecko, which the probe does not need.
win_build=$(realpath "$WIN_BUILD_DIR")
export WINEPREFIX=$win_build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"

# One Wine server for the whole stage, started with no terminal or pipe of
# ours: the services it starts would otherwise hold a test's output pipe open
# until the server ends, and every start would pay for starting them.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
# The first start creates the prefix (seconds); bounded, once, before the tests.
if ! timeout 300 wineboot -i </dev/null >/dev/null 2>&1; then
  echo "test-windows: Wine did not start within 300 s" >&2
  exit 1
fi

export QUELBAR_E2E_PROBE="$(command -v wine) $win_build/Quelbar.exe"
# The runs against plcsim (its Web API too, over SChannel), the broken outputs
# and profiles, the hostile and scripted controllers, and a web server taken
# over after a cut: the same expectations as for the Linux program.
timeout 1200 "$build/tests/e2e_tests" --gtest_filter='ProbeEndToEnd.*:ValuesEndToEnd.*:HostNames.*:PrtgDocumentEndToEnd.*:CollectorFormsEndToEnd.*:CommandLineEndToEnd.*:WebApiEndToEnd.*:RestartsEndToEnd.AProgramLoad*:RestartsEndToEnd.TheWebApiRoad*' --gtest_brief=1
timeout 1200 "$build/tests/hostile_e2e_tests" --gtest_filter='BrokenOutputs.*:Cases/*:*ScriptedController*:KeptWebSession.*:TakenOverWebServer.*' \
  --gtest_brief=1
# The Windows build's HTTPS connection (SChannel) against the Linux TLS server
# and against peers that never become one.
cmake --build "$WIN_BUILD_DIR" --target https_post --parallel "$(nproc)"
QUELBAR_WINE_HTTPS_POST="$(command -v wine) $win_build/https_post.exe" \
  timeout 600 "$build/tests/https_e2e_tests" --gtest_filter='WineHttps.*:*WineTrust*:*WineUnwillingPeer*' --gtest_brief=1
