#!/bin/sh
# Runs a command on the xcb platform against a virtual X server of its own
# (Xvfb on a free display, 1280x1024 at 24 bits and 96 dpi) with a window
# manager (openbox, where installed), as a user's desktop shows the window:
# framed, at the size the program asks for its frame and all. Ends both after
# it; the command's status is the script's.
#   bench/with-xvfb.sh COMMAND [ARGS...]
set -eu
display_pipe=$(mktemp -u "${TMPDIR:-/tmp}/zentio-xvfb.XXXXXX")
mkfifo "$display_pipe"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$display_pipe" 2>/dev/null &
server=$!
manager=""
trap 'for pid in $manager $server; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -f "$display_pipe"' EXIT
# The server writes its display number once it takes connections; read with a deadline.
display=$(timeout 30 head -n 1 "$display_pipe" || true)
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start within 30 s" >&2
  exit 125
fi
# Without a window manager the window has no frame, and its client area is
# the whole outer size the program asks for.
if command -v openbox >/dev/null 2>&1; then
  DISPLAY=":$display" openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  deadline=$(($(date +%s) + 30))
  until DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "with-xvfb: openbox did not take the display within 30 s" >&2
      exit 125
    fi
    sleep 0.05
  done
fi
status=0
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
