#!/usr/bin/env bash
# Runs zentio-thermo-read.exe under Wine against a uhid thermometer: builds the
# reader in the Windows build (build-windows) and the Linux test in the Linux
# build (build), makes the Wine prefix on this machine (a guest's wineboot
# takes minutes under TCG) and runs the test in the guest of
# scripts/kernel-runner, with udevd for Wine's hotplug. Ends with the test's status.
#   reader/tests/run-wine-kernel-tests.sh [LINUX_BUILD [WINDOWS_BUILD]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
linux_build=$(realpath -m "${1:-$root/build}")
windows_build=$(realpath -m "${2:-$root/build-windows}")
prefix=$windows_build/wine-kernel-prefix
program=$windows_build/reader/zentio-thermo-read.exe
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

[ -f "$windows_build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$windows_build" --target zentio-thermo-read
[ -f "$linux_build/CMakeCache.txt" ] || cmake -S "$root" -B "$linux_build" -G Ninja >/dev/null
cmake --build "$linux_build" --target reader_wine_kernel_tests
test_program=$linux_build/reader/reader_wine_kernel_tests

if [ ! -f "$prefix/system.reg" ]; then
  export WINEPREFIX=$prefix WINEDEBUG=-all
  "$wine" wineboot -i >/dev/null
  # Debian's Wine reads HID devices through SDL unless told not to, and then never through hidraw.
  "$wine" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f >/dev/null
  # The guest has no X server: Wine's null driver.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "$(dirname "$wine")/wineserver" -w
fi

# SMAP off: with it the guest kernel panics at the first Wine process.
cd "$root"
exec scripts/kernel-runner --cpu max,-smap --share "$linux_build" --overlay-share "$windows_build" -- \
  sh -c "/lib/systemd/systemd-udevd --daemon && ZENTIO_WINE='$wine' ZENTIO_KERNEL_TESTS_REQUIRED=1 \
    ZENTIO_WINDOWS_READER='$program' ZENTIO_WINE_PREFIX='$prefix' '$test_program'"
