#!/bin/bash
# Runs the report benchmarks on real hidraw nodes: uhid devices in the guest
# kernel of scripts/kernel-runner, each figure beside the bare read loop and
# hidapi reading the same nodes in the same guest run. The guest runs under
# QEMU, without KVM on most build machines: compare the ratios, not the times.
#   bench/kernel-bench.sh [benchmark filter regex, default /hidraw/]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
build_dir=${ZENTIO_BENCH_BUILD_DIR:-$ZENTIO_ROOT/build-bench}
filter=${1:-/hidraw/}

# hidapi's hidraw backend is the second baseline.
install_missing libhidapi-dev
cmake -S "$ZENTIO_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j6 --target report_path_bench >/dev/null

cd "$ZENTIO_ROOT"
scripts/kernel-runner --share "$build_dir" --timeout 900 -- \
  env QT_QPA_PLATFORM=offscreen "$build_dir/bench/report_path_bench" \
  --benchmark_filter="$filter" --benchmark_counters_tabular=true 2>&1 \
  | grep -v -e '^QStandardPaths' -e 'Library was built as DEBUG'
