#!/bin/sh
# Builds the benchmarks in a release build of their own and runs them all; each
# prints its figures beside its baselines from the same run, with their ratio.
# The report benchmarks run on the test tree's stand-in nodes here;
# bench/kernel-bench.sh runs them on real hidraw nodes in a guest kernel.
#   bench/run.sh [benchmark filter regex]
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZENTIO_BENCH_BUILD_DIR:-$source_dir/build-bench}
filter=${1:-.}

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j6 --target startup_bench report_path_bench device_tracking_bench >/dev/null

export QT_QPA_PLATFORM=offscreen
# Each benchmark's own exit status, past the filter of its output: a benchmark
# that fails or crashes fails the run, after the others have run.
status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT
failed=""
for benchmark in report_path_bench device_tracking_bench startup_bench; do
  echo "== $benchmark"
  {
    status=0
    "$build_dir/bench/$benchmark" --benchmark_filter="$filter" --benchmark_counters_tabular=true 2>&1 || status=$?
    echo "$status" >"$status_file"
  } | grep -v -e '^QStandardPaths' -e 'Library was built as DEBUG' || true
  status=$(cat "$status_file")
  if [ "$status" -ne 0 ]; then
    echo "== $benchmark ended with status $status" >&2
    failed="$failed $benchmark"
  fi
done
if [ -n "$failed" ]; then
  echo "failed:$failed" >&2
  exit 1
fi
