#!/bin/bash
# Runs a Windows test executable under Wine at 96, 120 and 144 dpi, once at
# each, in a Wine prefix and session of its own: the dpi is the prefix's
# setting (HKCU\Control Panel\Desktop\LogPixels), which each process reads as
# it starts, so the tests of the shared session must not see it change. Each
# run is told the dpi it was started for (ZENTIO_EXPECTED_DPI) and checks it.
#
#   at-each-dpi.sh WINE_RUN PREFIX TEST.exe [GTEST_ARGUMENT...]
set -uo pipefail

wine_run=$1
prefix=$2
tests=$3
shift 3

export ZENTIO_WINE_DISPLAY=xvfb
"$wine_run" --prefix "$prefix" --start-session || exit 1
trap '"$wine_run" --prefix "$prefix" --end-session' EXIT

status=0
for dpi in 96 120 144; do
  echo "=== at $dpi dpi"
  if ! "$wine_run" --prefix "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null; then
    echo "at-each-dpi: cannot set $dpi dpi"
    status=1
    continue
  fi
  ZENTIO_EXPECTED_DPI=$dpi "$wine_run" --prefix "$prefix" "$tests" "$@" || {
    echo "at-each-dpi: failed at $dpi dpi"
    status=1
  }
done
exit $status
