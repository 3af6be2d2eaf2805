#!/usr/bin/env bash
# Installs whatever building and running the programs needs (nothing for the
# tests), builds zentio-thermo and zentio-thermo-read in build/ without the
# tests and benchmarks, and starts the window program. On a machine without a
# display the window opens on a virtual X server, whose number it prints.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${ZENTIO_RUN_PACKAGES[@]}"
build="$ZENTIO_ROOT/build"
cmake -S "$ZENTIO_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTIO_BUILD_TESTS=OFF -DZENTIO_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(build_jobs)" --target zentio-thermo zentio-thermo-read

program="$build/app/zentio-thermo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A virtual X server of our own, in a session of its own so that Ctrl+C
  # reaches the program alone, which then ends as a closed window does; the
  # server goes after it. The first display number that no X server holds.
  display=99
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  auth="$build/Xvfb.Xauthority"
  rm -f "$auth"
  xauth -q -f "$auth" add ":$display" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" 2>/dev/null
  setsid Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -auth "$auth" >"$build/Xvfb.log" 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null' EXIT
  deadline=$((SECONDS + 30))
  until [ -S "/tmp/.X11-unix/X$display" ]; do
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb :$display did not start: $(tail -1 "$build/Xvfb.log")" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "Xvfb :$display did not start within 30 s" >&2; exit 1; }
    sleep 0.1
  done
  echo "No display here: zentio-thermo opens on the virtual X server :$display (Xvfb), where no one" >&2
  echo "sees it; other programs reach it with DISPLAY=:$display XAUTHORITY=$auth. Ctrl+C here ends it." >&2
  status=0
  DISPLAY=":$display" XAUTHORITY="$auth" "$program" || status=$?
  exit "$status"
fi
echo "zentio-thermo runs on the display ${DISPLAY:-$WAYLAND_DISPLAY}; closing its window or Ctrl+C here ends it." >&2
exec "$program"
