#!/bin/sh
# Runs a command on the xcb platform against a virtual X server of its own
# (Xvfb on a free display, 1280x1024 at 24 bits), as a user's desktop would
# show the window, and ends the server after it; the command's status is the
# script's.
#   bench/with-xvfb.sh COMMAND [ARGS...]
set -eu
display_pipe=$(mktemp -u "${TMPDIR:-/tmp}/zentio-xvfb.XXXXXX")
mkfifo "$display_pipe"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_pipe" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$display_pipe"' EXIT
# The server writes its display number once it takes connections; read with a deadline.
display=$(timeout 30 head -n 1 "$display_pipe" || true)
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start within 30 s" >&2
  exit 125
fi
status=0
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
