#!/bin/sh
# Runs one window test on an X server of its own, so tests running side by
# side never cover each other's windows or read each other's pixels.
# With --silent it also starts a display that accepts connections and never
# answers, named in SILENT_DISPLAY, for tests of what waits on a display.
# Usage: own_display.sh [--silent] COMMAND [ARG...]
set -u
silent_pid=
if [ "${1:-}" = --silent ]; then
  shift
  named=$(mktemp) || exit 1
  /usr/bin/python3 "$(dirname "$0")/../support/silent_display.py" >"$named" &
  silent_pid=$!
  tries=0
  while [ ! -s "$named" ] && [ $tries -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
  SILENT_DISPLAY=$(cat "$named")
  rm -f "$named"
  if [ -z "$SILENT_DISPLAY" ]; then
    echo "own_display: the silent display did not start" >&2
    kill "$silent_pid" 2>/dev/null
    exit 1
  fi
  export SILENT_DISPLAY
  trap 'kill $silent_pid 2>/dev/null' EXIT
fi
# Under a Wayland compositor no test reads the screen, and an X server would
# only take the test away from the compositor it is meant to run on.
if [ "${QT_QPA_PLATFORM:-}" = wayland ]; then
  "$@"
  exit $?
fi
dir=$(mktemp -d) || exit 1
# Without -noreset the server resets when its last client leaves and turns
# away whoever connects meanwhile.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
tries=0
# The server writes its display number once it accepts connections.
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ $tries -ge 300 ]; then
    echo "own_display: Xvfb did not start" >&2
    cat "$dir/log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
unset WAYLAND_DISPLAY
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status
