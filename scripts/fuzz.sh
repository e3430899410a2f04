#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60), seeded from the example session, the test fixtures and the targets'
# regression inputs (fuzz/regressions/<target>/). New findings stop the run
# with a non-zero exit. Usage: sh scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLYPHORA_BUILD_FUZZ=ON -DGLYPHORA_BUILD_TESTS=OFF >/dev/null
targets=${*:-"fuzz_raw_index fuzz_raw_trajectory fuzz_coded_index fuzz_strokes_table fuzz_coded_trajectory fuzz_analysis_index fuzz_targets_file fuzz_numbers fuzz_inkml fuzz_svc"}
cmake --build build-fuzz -j "$(nproc)" --target $targets

seed() {  # target, files...
  dir=build-fuzz/corpus/$1; shift
  mkdir -p "$dir"
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$dir/$(echo "$f" | tr '/' '_')"; done
  [ -d "fuzz/regressions/$(basename "$dir")" ] && cp fuzz/regressions/"$(basename "$dir")"/* "$dir"/ 2>/dev/null || true
}
coded=build-fuzz/coded-seed
rm -rf "$coded"
./build/src/apps/glyphora autocode examples/raw_session "$coded" --response target >/dev/null 2>&1 || true
seed fuzz_raw_index examples/raw_session/trials.csv
seed fuzz_raw_trajectory examples/raw_session/trajectory_trial_1_target_1.csv
seed fuzz_coded_index "$coded/trials.csv"
seed fuzz_analysis_index "$coded/trials.csv"
seed fuzz_strokes_table "$coded/strokes.csv"
seed fuzz_coded_trajectory "$coded/trajectory_trial_1_target_1.csv"
mkdir -p build-fuzz/corpus/fuzz_targets_file build-fuzz/corpus/fuzz_numbers build-fuzz/corpus/fuzz_inkml build-fuzz/corpus/fuzz_svc
./build/src/apps/glyphora export-inkml examples/raw_session --trial 1 -o build-fuzz/corpus/fuzz_inkml/trial1.inkml >/dev/null 2>&1 || true
cp tests/data/interchange/*.inkml build-fuzz/corpus/fuzz_inkml/ 2>/dev/null || true
cp tests/data/interchange/*.svc build-fuzz/corpus/fuzz_svc/ 2>/dev/null || true
for f in tests/data/targets/*.csv tests/data/targets/*.CSV; do (printf '\000'; cat "$f") > "build-fuzz/corpus/fuzz_targets_file/$(basename "$f")"; done
for f in tests/data/targets/*.xlsx; do (printf '\001'; cat "$f") > "build-fuzz/corpus/fuzz_targets_file/$(basename "$f")"; done
for f in tests/data/targets/*.xls; do (printf '\002'; cat "$f") > "build-fuzz/corpus/fuzz_targets_file/$(basename "$f")"; done
for v in 12 " 12 " -3.5e2 1e-05 2.675 x7 yes 0x10; do printf '%s' "$v" > "build-fuzz/corpus/fuzz_numbers/$(echo "$v" | tr -c 'a-zA-Z0-9' '_')"; done

export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp"
status=0
for t in $targets; do
  # Findings of earlier runs are kept in fuzz/regressions once handled; only
  # this run's count.
  rm -rf build-fuzz/findings/$t
  mkdir -p build-fuzz/corpus/$t build-fuzz/findings/$t
  echo "== $t"
  ./build-fuzz/fuzz/$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix=build-fuzz/findings/$t/ -print_final_stats=1 build-fuzz/corpus/$t 2>&1 | \
    grep -E '^(INFO: seed|#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY)|cov:' | tail -4
  # Crashes, leaks, out-of-memory and time-outs are findings; slow units are not.
  if ls build-fuzz/findings/$t 2>/dev/null | grep -qvE '^slow-unit-'; then
    echo "FINDINGS in build-fuzz/findings/$t:"; ls build-fuzz/findings/$t; status=1
  fi
done
exit $status
