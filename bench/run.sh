#!/bin/sh
# Builds the benchmarks in a release build of their own and runs them all; each
# prints its figures beside its baselines from the same run, with their ratio.
# The report and start-up benchmarks run twice: under Xvfb with a window
# manager (the xcb platform, what a user sees) and offscreen; the tracking
# benchmarks offscreen. They run on the test tree's
# stand-in nodes here; bench/kernel-bench.sh runs them on real hidraw nodes in
# a guest kernel. The machine's load is printed before each benchmark.
#   bench/run.sh [benchmark filter regex]
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZENTIO_BENCH_BUILD_DIR:-$source_dir/build-bench}
filter=${1:-.}

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j6 --target startup_bench report_path_bench device_tracking_bench >/dev/null

# Each benchmark's own exit status, past the filter of its output: a benchmark
# that fails or crashes fails the run, after the others have run.
status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT
failed=""
# run_benchmark NAME PLATFORM: PLATFORM is "xvfb" or "offscreen".
run_benchmark() {
  benchmark=$1
  platform=$2
  echo "== $benchmark ($platform; $(date -u +%FT%TZ); load$(uptime | sed 's/.*load average//'))"
  {
    status=0
    if [ "$platform" = xvfb ]; then
      "$source_dir/bench/with-xvfb.sh" "$build_dir/bench/$benchmark" --benchmark_filter="$filter" \
        --benchmark_counters_tabular=true 2>&1 || status=$?
    else
      QT_QPA_PLATFORM=offscreen "$build_dir/bench/$benchmark" --benchmark_filter="$filter" \
        --benchmark_counters_tabular=true 2>&1 || status=$?
    fi
    echo "$status" >"$status_file"
  } | grep -v -e '^QStandardPaths' -e 'Library was built as DEBUG' || true
  status=$(cat "$status_file")
  if [ "$status" -ne 0 ]; then
    echo "== $benchmark ($platform) ended with status $status" >&2
    failed="$failed $benchmark/$platform"
  fi
}
run_benchmark report_path_bench xvfb
run_benchmark report_path_bench offscreen
run_benchmark device_tracking_bench offscreen
run_benchmark startup_bench xvfb
run_benchmark startup_bench offscreen
if [ -n "$failed" ]; then
  echo "failed:$failed" >&2
  exit 1
fi
