#!/usr/bin/env bash
# Builds every fuzz target in build-fuzz (clang++, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for N seconds.
#   fuzz/run.sh [SECONDS] [TARGET...]     (default 30 s, every target)
# Each target starts from its committed seeds in fuzz/corpus/<target>/ and
# keeps what it finds in build-fuzz/corpus/<target>/; a crash, a failed
# check, a hang (10 s on one input) or a leak stops it and fails the run,
# with the input in build-fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(fuzz_system_file fuzz_format fuzz_dcv_data fuzz_session fuzz_dcv_dialog fuzz_analysis fuzz_csv)

cmake -S . -B build-fuzz -DSTRATAFIT_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}" >/dev/null

passed=0
failed=0
for t in "${targets[@]}"; do
  work=$top/build-fuzz/corpus/$t
  artifacts=$top/build-fuzz/artifacts/$t
  log=$top/build-fuzz/$t.log
  mkdir -p "$work" "$artifacts"
  # Absolute paths: the session target works in a directory of its own.
  if build-fuzz/fuzz/$t -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$work" "$top/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$t: ${runs:-?} executions in ${seconds} s, no finding"
    passed=$((passed + 1))
  else
    echo "$t: FAILED (log $log, input in $artifacts/)"
    grep -E 'fault|ERROR|runtime error|SUMMARY' "$log" | head -5 || true
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
