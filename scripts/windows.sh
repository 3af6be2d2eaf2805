#!/usr/bin/env bash
# Installs whatever is missing and builds the Windows program with MinGW-w64:
# build-windows/app/windows/zentio-thermo.exe, the portable ZIP and the
# installer (build-windows/zentio-thermo-*-windows-x86_64{.zip,-setup.exe}).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing cmake ninja-build g++-mingw-w64-x86-64-posix googletest nsis
configure_and_build "$ZENTIO_ROOT/build-windows" \
  -DCMAKE_TOOLCHAIN_FILE="$ZENTIO_ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ZENTIO_ROOT/build-windows" --target package
