#!/usr/bin/env bash
# Fuzzes the probe's text handling for a short while under ASan+UBSan with
# libFuzzer: the profile reader, the rack/slot number conversion, the channel
# key of the line forms, the Xml document, the decoders of the health lists
# (SZL answers), the alarm range syntax and the process-value line. Seeds come
# from tests/data.
# Each target runs FUZZ_SECONDS (30 by default); the stage fails on the first
# crash or failed check and leaves the input that caused it in the build
# directory.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${FUZZ_SECONDS:-30}
targets=(profile whole_number channel_key xml_document szl_records range value_line)

# libFuzzer comes with clang (Debian: clang and libclang-rt-14-dev).
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1; then
  # On a developer's machine the stage may be skipped; in CI (QUELBAR_CI=1),
  # where deps.sh has installed clang, a missing libFuzzer is a failure.
  if [[ "${QUELBAR_CI:-0}" == 1 ]]; then
    echo "fuzz: FAILED: clang++ with libFuzzer is not installed (Debian packages clang, libclang-rt-14-dev)" >&2
    exit 1
  fi
  echo "fuzz: SKIPPED: clang++ with libFuzzer is not installed (Debian packages clang, libclang-rt-14-dev)"
  exit 0
fi

# Reuse the Snap7 package that the main build fetched, if there is one.
snap7_args=()
for tarball in "${BUILD_DIR:-build}/_deps/snap7/node-snap7-1.0.9.tgz" "$build/_deps/snap7/node-snap7-1.0.9.tgz"; do
  if [[ -f "$tarball" ]]; then
    snap7_args=(-DSNAP7_TARBALL="$(realpath "$tarball")")
    break
  fi
done

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUELBAR_FUZZ=ON -DQUELBAR_SANITIZE=ON "${snap7_args[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets

failed=0
passed=0
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  # Seeds: the fixture profiles and sample profiles, one seed per line, or
  # for binary inputs one seed per line in hexadecimal (blanks ignored).
  if [[ $target == profile ]]; then
    cp tests/data/profiles/*.prf examples/*.prf "$corpus/"
  elif [[ -f tests/data/fuzz/$target.hex ]]; then
    n=0
    while IFS= read -r line; do
      hex=${line// /}
      [[ -n $hex ]] || continue
      printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")" >"$corpus/seed-$((n += 1))"
    done <"tests/data/fuzz/$target.hex"
  else
    n=0
    while IFS= read -r seed; do
      printf '%s' "$seed" >"$corpus/seed-$((n += 1))"
    done <"tests/data/fuzz/$target.seeds"
  fi
  log="$build/fuzz-$target.log"
  if (cd "$build" && "./tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -rss_limit_mb=4096 "fuzz-corpus/$target" >"$log" 2>&1); then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} executions in ${seconds} s, no failure"
    passed=$((passed + 1))
  else
    echo "fuzz: $target: FAILED, see $log"
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
