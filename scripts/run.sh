#!/usr/bin/env bash
# Installs whatever is missing, builds the program and starts it.
# On a machine without a display the window opens on a virtual X server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${ZENTIO_PACKAGES[@]}"
configure_and_build "$ZENTIO_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

program="$ZENTIO_ROOT/build/app/zentio-thermo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting zentio-thermo under xvfb-run." >&2
  exec xvfb-run -a "$program"
fi
exec "$program"
