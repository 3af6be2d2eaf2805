#!/usr/bin/env bash
# Runs the Windows HID backend's kernel tests: builds zentio_hid_probe in the
# Windows build (build-windows) and the Linux test in a Linux build of its own
# (build-wine-kernel, so that the probe's path it keeps stays out of the main
# build's kernel tests, whose guest runs no udevd for Wine), makes the Wine
# prefix on this machine (a guest's wineboot takes minutes under TCG) and runs
# the test in the guest of scripts/kernel-runner, with udevd for Wine's
# hotplug. Ends with the test's status.
#   platform/hid/windows/tests/run-wine-kernel-tests.sh [LINUX_BUILD [WINDOWS_BUILD]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)
linux_build=$(realpath -m "${1:-$root/build-wine-kernel}")
windows_build=$(realpath -m "${2:-$root/build-windows}")
prefix=$windows_build/wine-kernel-prefix
probe=$windows_build/platform/hid/windows/zentio_hid_probe.exe
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

cmake -S "$root" -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$windows_build" -j 4 --target zentio_hid_probe
cmake -S "$root" -B "$linux_build" -G Ninja \
  -DZENTIO_WINDOWS_HID_PROBE="$probe" -DZENTIO_WINE_PREFIX="$prefix" >/dev/null
cmake --build "$linux_build" -j 4 --target platform_hid_windows_kernel_tests

if [ ! -f "$prefix/system.reg" ]; then
  export WINEPREFIX=$prefix WINEDEBUG=-all
  "$wine" wineboot -i >/dev/null
  # Debian's Wine reads HID devices through SDL unless told not to, and then never through hidraw.
  "$wine" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f >/dev/null
  # The guest has no X server: windows (the probe's device-change window) need Wine's null driver.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "$(dirname "$wine")/wineserver" -w
fi

# SMAP off: with it the guest kernel panics at the first Wine process.
cd "$root"
exec scripts/kernel-runner --cpu max,-smap --share "$linux_build" --overlay-share "$windows_build" -- \
  sh -c "/lib/systemd/systemd-udevd --daemon && ZENTIO_WINE='$wine' ZENTIO_KERNEL_TESTS_REQUIRED=1 \
    ctest --test-dir '$linux_build' -R platform_hid_windows_kernel_tests --output-on-failure"
