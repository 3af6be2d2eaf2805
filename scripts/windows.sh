#!/usr/bin/env bash
# Installs whatever is missing (the MinGW-w64 cross tool chain and NSIS) and
# builds the Windows program without its tests in build-windows/:
# app/windows/zentio-thermo.exe, the portable ZIP and the installer
# (zentio-thermo-<version>-windows-x86_64.zip and ...-setup.exe). The tests,
# under Wine, are scripts/test.sh's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${ZENTIO_WINDOWS_PACKAGES[@]}"
dir="$ZENTIO_ROOT/build-windows"
configure_and_build "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$ZENTIO_ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTIO_BUILD_TESTS=OFF
cmake --build "$dir" --target package
ls -l "$dir"/app/windows/zentio-thermo.exe "$dir"/zentio-thermo-*-windows-x86_64.zip "$dir"/zentio-thermo-*-windows-x86_64-setup.exe
