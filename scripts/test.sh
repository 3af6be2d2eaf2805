#!/usr/bin/env bash
# Installs whatever is missing, builds everything and runs every test.
# Each check is one `step` below; every step runs, a summary follows, and
# the exit status is non-zero when any step failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

passed=()
failed=()
# step NAME COMMAND...: runs one check and records its outcome.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  echo
  echo "=== $name"
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    passed+=("$name ($((SECONDS - start)) s)")
  else
    failed+=("$name (status $status, $((SECONDS - start)) s)")
  fi
}

# ctest_in DIR [ctest options...]: every test of a build, with the output of failures.
ctest_in() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$(build_jobs)" "$@"
}

# What scales with the machine: the soak cycles, the kill soak's kills and the
# fuzzing time. A machine of 8 cores or more runs the full counts; a smaller one
# (CI may have 2) a fifth of the cycles and kills and half the fuzzing time, so
# that the whole run stays within an hour there. Every test runs on both.
# ZENTIO_CI_SCALE=full or small chooses by hand.
ci_scale=${ZENTIO_CI_SCALE:-$([ "$(nproc)" -ge 8 ] && echo full || echo small)}
if [ "$ci_scale" = full ]; then
  soak_cycles=10000 sanitizer_soak_cycles=1000 kill_soak_kills=10000 fuzz_seconds=30
else
  soak_cycles=2000 sanitizer_soak_cycles=200 kill_soak_kills=2000 fuzz_seconds=15
fi
export ZENTIO_BUILD_JOBS=$(build_jobs)
echo "scale: $ci_scale ($(nproc) cores): plug soak $soak_cycles cycles ($sanitizer_soak_cycles under" \
  "sanitizers), kill soak $kill_soak_kills kills, fuzzing $fuzz_seconds s a fuzzer"

# The kernel tests (CTest label "kernel") need /dev/uhid and dummy_hcd: the
# project's kernel runner runs them as root in a QEMU guest of Debian's kernel
# (it installs QEMU and fetches the kernel itself when they are missing).
kernel_runner="$ZENTIO_ROOT/scripts/kernel-runner"
kernel_tests_in_guest() {
  local start=$SECONDS status=0
  # udevadm and udevd for the udev rule's and the udev monitor's kernel tests,
  # and systemd for its seat rules, which turn the rule's uaccess tag into access.
  install_missing udev systemd || return 1
  ZENTIO_KERNEL_TESTS_REQUIRED=1 "$kernel_runner" --timeout 900 --share "$build" \
    --modules dummy_hcd,libcomposite,usb_f_hid,usbhid -- \
    ctest --test-dir "$build" -L kernel --output-on-failure || status=$?
  echo "kernel tests in the guest took $((SECONDS - start)) s, its boot included"
  [ "$status" -ne 124 ] || echo "the guest ran out of time (status 124)"
  [ "$status" -ne 125 ] || echo "no guest could be booted on this machine (status 125)"
  return "$status"
}

# Every test of the build, the plug soak at this machine's cycles.
host_suite() {
  ZENTIO_SOAK_CYCLES=$soak_cycles ctest_in "$build"
}
# The sanitizer builds of the whole suite (README, "Robustness"); the soak runs
# a tenth of its cycles there, the sanitizers make each one slow.
sanitized_suite() {
  local sanitizer=$1 dir="$ZENTIO_ROOT/build-$1"
  configure_and_build "$dir" -DZENTIO_SANITIZE="$sanitizer" -DZENTIO_BUILD_TESTS=ON -DZENTIO_BUILD_BENCHMARKS=ON &&
    ZENTIO_SOAK_CYCLES=$sanitizer_soak_cycles TSAN_OPTIONS=ignore_noninstrumented_modules=1 ctest_in "$dir"
}
# A short pass of every fuzzer on its seeds (clang's libFuzzer, a build of its own).
fuzz_pass() {
  install_missing clang-14 libclang-rt-14-dev && "$ZENTIO_ROOT/fuzz/run.sh" "$fuzz_seconds"
}
# SIGKILLs into settings-file writers at random moments; no file may fail to read back.
settings_kill_soak() {
  local folder status=0
  folder=$(mktemp -d) || return 1
  "$build/platform/ini/testing/ini_kill_soak" "$folder" "$kill_soak_kills" 11 10000 | tail -n 1 || status=$?
  rm -rf "$folder"
  return "$status"
}

# The Windows build (MinGW-w64 with Debian's GoogleTest sources) and its tests
# under Wine, in a prefix of the build folder's (scripts/wine-run).
# NSIS makes the installer, and the package tests unpack the ZIP.
windows_dir="$ZENTIO_ROOT/build-windows"
windows_build() {
  install_missing "${ZENTIO_WINDOWS_TEST_PACKAGES[@]}" &&
    configure_and_build "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$ZENTIO_ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DZENTIO_BUILD_TESTS=ON
}
# The window tests draw on the session's Xvfb; the X-level driver starts an
# Xvfb of its own with openbox and drives it with xdotool.
windows_tests_under_wine() {
  install_missing wine wine64 fonts-wine openbox xdotool x11-utils &&
    ZENTIO_WINE_DISPLAY=xvfb ctest_in "$windows_dir"
}
# uhid devices seen through Wine's HID stack by the Windows build, in a guest
# with udevd (Wine follows hotplug through it).
windows_hid_in_guest() {
  install_missing udev systemd wine wine64 || return 1
  "$ZENTIO_ROOT/platform/hid/windows/tests/run-wine-kernel-tests.sh" "$build" "$windows_dir" &&
    "$ZENTIO_ROOT/reader/tests/run-wine-kernel-tests.sh" "$build" "$windows_dir"
}

# The Debian package built with debhelper and checked with lintian, then
# installed, used by a member of its group, removed and purged in a fresh
# Debian 12 root (debootstrap's, kept as a tarball in build-deb/).
debian_package() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "$ZENTIO_ROOT/scripts/package-deb.sh" || return 1
  install_missing debootstrap || return 1
  local deb
  deb=$(ls -t "$ZENTIO_ROOT"/build-deb/zentio-thermo_*_"$(dpkg --print-architecture)".deb | head -1)
  "${sudo[@]}" "$ZENTIO_ROOT/packaging/tests/deb-install-test.sh" "$deb"
}

install_missing "${ZENTIO_TEST_PACKAGES[@]}" || exit 1

build="$ZENTIO_ROOT/build"
# Tests and benchmarks on: scripts/run.sh builds the same folder without them.
step "build" configure_and_build "$build" -DZENTIO_BUILD_TESTS=ON -DZENTIO_BUILD_BENCHMARKS=ON
step "Windows build" windows_build
step "layering: neutral files include no system headers" "$ZENTIO_ROOT/scripts/check-layering" "$build"
step "format and lint" env ZENTIO_LINT_JOBS="$(build_jobs)" "$ZENTIO_ROOT/scripts/lint.sh" "$build" "$windows_dir"
step "tests" host_suite
step "settings file kill soak" settings_kill_soak
step "Windows tests under Wine" windows_tests_under_wine
step "tests under ASan + UBSan" sanitized_suite address
step "tests under TSan" sanitized_suite thread
step "fuzzing, $fuzz_seconds s a fuzzer" fuzz_pass
step "Debian package" debian_package
step "kernel runner self-test" "$ZENTIO_ROOT/scripts/kernel-runner-selftest"
step "kernel tests in a guest" kernel_tests_in_guest
step "Windows HID in a guest" windows_hid_in_guest

echo
echo "=== summary"
for name in "${passed[@]}"; do echo "passed: $name"; done
for name in "${failed[@]}"; do echo "FAILED: $name"; done
echo "whole run: $SECONDS s"
echo "steps: ${#passed[@]} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
