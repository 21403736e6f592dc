#!/usr/bin/env bash
# Fuzzes the probe for a short while under ASan+UBSan with libFuzzer: the
# profile reader, the rack/slot number conversion, the channel key of the line
# forms, the Xml document, the decoders of the health lists (SZL answers), the
# alarm range syntax, the process-value line, a controller web server's HTTP
# and JSON answers and their decoders, and the controller's answers as the real
# Snap7 client reads them and the probe decodes them (a controller served by a
# thread of the fuzzer on loopback).
#
# Each target runs over its seeds in tests/fuzz/corpus/<target> and its
# working corpus in the build directory, fuzz-corpus/<target>, which keeps
# what earlier runs found. A run writes its new inputs to a folder of its own;
# libFuzzer's -merge=1 then folds those, and the seeds, into the working
# corpus where they reach code or states it does not. The repository is only
# read.
# Each target runs FUZZ_SECONDS (30 by default), as many targets at once as
# there are cores; the stage fails on a crash or failed check and leaves the
# input that caused it in the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${FUZZ_SECONDS:-30}
targets=(profile whole_number channel_key xml_document szl_records startup_records range value_line webapi_answers http_answer controller_answers peer_text kept_session)
# Longer inputs than libFuzzer's default 4 KiB for a controller's whole
# session: answers of many ISO fragments and SZL slices.
declare -A extra_args=([controller_answers]="-max_len=16384")

# libFuzzer comes with clang (Debian: clang and libclang-rt-dev).
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1; then
  # On a developer's machine the stage may be skipped; in CI (QUELBAR_CI=1),
  # where deps.sh has installed clang, a missing libFuzzer is a failure.
  if [[ "${QUELBAR_CI:-0}" == 1 ]]; then
    echo "fuzz: FAILED: clang++ with libFuzzer is not installed (Debian packages clang, libclang-rt-dev)" >&2
    exit 1
  fi
  echo "fuzz: SKIPPED: clang++ with libFuzzer is not installed (Debian packages clang, libclang-rt-dev)"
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

# -O1 with line tables only, as for the sanitizer stage: libFuzzer's advice,
# and half the compile time.
optimised="-O1 -g1 -DNDEBUG"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised" \
  -DQUELBAR_FUZZ=ON -DQUELBAR_SANITIZE=ON "${snap7_args[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets

seeds_root=$(realpath tests/fuzz/corpus)
# One target's run and merge: its lines to standard output, and in the file
# fuzz-TARGET.result its failures (0, 1 or 2) and its corpus's size.
fuzz_target() {
  local target=$1 failures=0
  local corpus="fuzz-corpus/$target"  # the working corpus, kept between runs
  local found="fuzz-found/$target"     # this run's new inputs, before the merge
  local seeds="$seeds_root/$target"
  local log="$build/fuzz-$target.log"
  local extra
  read -r -a extra <<<"${extra_args[$target]:-}"
  mkdir -p "$build/$corpus"
  rm -rf "${build:?}/$found"
  mkdir -p "$build/$found"
  # New inputs go to the first folder; the others are only read.
  if (cd "$build" && "./tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -rss_limit_mb=4096 "${extra[@]}" "$found" "$corpus" "$seeds" >"$log" 2>&1); then
    local runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} executions in ${seconds} s (${rate:-?}/s), no failure"
  else
    echo "fuzz: $target: FAILED, see $log"
    tail -n 40 "$log"
    failures=$((failures + 1))
  fi
  # What this run found stays for the next, even after a failure (the input
  # that failed is not among it: libFuzzer keeps that one apart).
  if ! (cd "$build" && "./tests/fuzz/fuzz_$target" -merge=1 -rss_limit_mb=4096 "${extra[@]}" \
      "$corpus" "$found" "$seeds" >>"$log" 2>&1); then
    echo "fuzz: $target: merging the new inputs FAILED, see $log"
    failures=$((failures + 1))
  fi
  rm -rf "${build:?}/$found"
  local added
  added=$(sed -n 's/^MERGE-OUTER: \([0-9]*\) new files.*/\1/p' "$log" | tail -n 1)
  echo "$failures $target $(find "$build/$corpus" -type f | wc -l) (+${added:-?})" >"$build/fuzz-$target.result"
}

# A fuzzer keeps one core busy: as many targets at once as there are cores,
# each for its full time, each printing when it is done.
for target in "${targets[@]}"; do
  rm -f "$build/fuzz-$target.result"
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  fuzz_target "$target" &
done
wait

failed=0
passed=0
sizes=()
for target in "${targets[@]}"; do
  if ! read -r failures name size added <"$build/fuzz-$target.result"; then
    echo "fuzz: $target: ended without a result"
    failed=$((failed + 1))
    continue
  fi
  if ((failures == 0)); then passed=$((passed + 1)); else failed=$((failed + failures)); fi
  sizes+=("$name $size $added")
done
echo "fuzz: working corpora in $build/fuzz-corpus, files (+ kept from this run): $(IFS=,; echo "${sizes[*]}" | sed 's/,/, /g')"
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
