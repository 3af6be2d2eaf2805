#!/bin/sh
# Builds the libFuzzer targets in their own clang build and runs each one for a
# bounded time on a copy of its seed corpus (fuzz/corpus/<target>/).
#   fuzz/run.sh [seconds per target, default 60] [target ...]
# Prints the executions of each run; a crash stops with the fuzzer's report and
# leaves the crashing input in build-fuzz/findings/<target>/.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZENTIO_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift

CC=clang-14 CXX=clang++-14 cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTIO_SANITIZE=address \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DZENTIO_BUILD_FUZZERS=ON -DZENTIO_BUILD_TESTS=OFF -DZENTIO_BUILD_BENCHMARKS=OFF >/dev/null
targets=${*:-$(cd "$source_dir/fuzz/corpus" && ls)}
# Only the fuzzers are built: the rest of the tree is not what they exercise.
fuzzers=$(for target in $targets; do printf '%s_fuzzer ' "$target"; done)
# shellcheck disable=SC2086
cmake --build "$build_dir" -j"${ZENTIO_BUILD_JOBS:-6}" --target $fuzzers >/dev/null
for target in $targets; do
  work="$build_dir/findings/$target"
  mkdir -p "$work/corpus"
  log="$work/log"
  if ! (cd "$work" && "$build_dir/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        -timeout=10 -rss_limit_mb=2048 corpus "$source_dir/fuzz/corpus/$target") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target: FAILED, input left in $work" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$target: $runs executions in ${seconds} s, no crash"
done
