#!/bin/bash
# Runs the report benchmarks on real hidraw nodes: uhid devices in the guest
# kernel of scripts/kernel-runner, each figure beside the bare read loop,
# hidapi and the hand-off's floor reading the same nodes in the same guest
# run, first under Xvfb in the guest (what a user sees), then offscreen. The
# guest runs under QEMU, without KVM on most build machines: compare the
# ratios, not the times.
#   bench/kernel-bench.sh [benchmark filter regex, default /hidraw/]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
build_dir=${ZENTIO_BENCH_BUILD_DIR:-$ZENTIO_ROOT/build-bench}
filter=${1:-/hidraw/}

# hidapi's hidraw backend is the second baseline.
install_missing libhidapi-dev
cmake -S "$ZENTIO_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j6 --target report_path_bench >/dev/null
build_dir=$(cd "$build_dir" && pwd)
# The guest sees the host's root and the shared build folder, but a checkout
# under /tmp (a tmpfs of its own in the guest) it does not: what the guest
# runs comes from the build folder, which is also where it starts.
install -m 755 "$ZENTIO_ROOT/bench/with-xvfb.sh" "$build_dir/bench/with-xvfb.sh"
echo "== host: $(date -u +%FT%TZ); load$(uptime | sed 's/.*load average//')"

cd "$build_dir"
"$ZENTIO_ROOT/scripts/kernel-runner" --share "$build_dir" --timeout 1800 -- \
  bash -c '
    bench=$1/bench/report_path_bench
    filter=$2
    status=0
    echo "== guest: $(nproc) CPUs"
    echo "== under Xvfb"
    "$1/bench/with-xvfb.sh" "$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true || status=$?
    echo "== offscreen"
    QT_QPA_PLATFORM=offscreen "$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true || status=$?
    exit "$status"
  ' kernel-bench "$build_dir" "$filter" 2>&1 \
  | grep -v -e '^QStandardPaths' -e 'Library was built as DEBUG'
exit "${PIPESTATUS[0]}"
