#!/bin/sh
# lumbrix2 as a process: SIGTERM and SIGHUP close it like Exit (settings saved,
# exit 128 + signal, private folder gone); a settings file that is a named pipe
# does not keep the window from appearing; an unreachable display is one line
# and exit 1, and so is one that accepts the connection but never answers.
# A termination as soon as the private folder exists still removes it.
# Needs an X server (DISPLAY), a silent one (SILENT_DISPLAY, as own_display.sh
# --silent starts it) and xwininfo.
#   check_window_end.sh PATH/lumbrix2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# The settings file lives beside the executable.
cp "$1" "$work/lumbrix2" || exit 1
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

window_shown() {  # pid
  i=0
  while [ $i -lt 600 ]; do
    xwininfo -root -tree 2>/dev/null | grep -q '"Lumbrix' && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

end_with() {  # signal, expected status
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  TMPDIR="$work/tmp" "$work/lumbrix2" 2>"$work/stderr" &
  pid=$!
  window_shown "$pid" || fail "SIG$1: no window: $(cat "$work/stderr")"
  kill -"$1" "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq "$2" ] || fail "SIG$1: exit $rc: $(cat "$work/stderr")"
  [ -z "$(ls -A "$work/tmp")" ] || fail "SIG$1 left $(ls -A "$work/tmp")"
}

for signal in TERM:143 HUP:129; do
  rm -f "$work/Lumbrix2_preview.cfg"
  end_with "${signal%:*}" "${signal#*:}"
  grep -q '^NormPos=' "$work/Lumbrix2_preview.cfg" || fail "SIG${signal%:*}: settings not saved"
done

rm -f "$work/Lumbrix2_preview.cfg"
mkfifo "$work/Lumbrix2_preview.cfg"
end_with TERM 143
[ -p "$work/Lumbrix2_preview.cfg" ] || fail "the named pipe was replaced"

DISPLAY=:59 WAYLAND_DISPLAY= QT_QPA_PLATFORM= "$work/lumbrix2" >"$work/stdout" 2>"$work/stderr"
rc=$?
[ "$rc" -eq 1 ] || fail "DISPLAY=:59: exit $rc"
[ "$(cat "$work/stderr")" = "lumbrix2: cannot open a display (:59)" ] || fail "DISPLAY=:59 said: $(cat "$work/stderr")"
# SIGTERM the moment the private folder appears, before the window stands.
for attempt in 1 2 3; do
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  TMPDIR="$work/tmp" "$work/lumbrix2" 2>"$work/stderr" &
  pid=$!
  i=0
  while [ -z "$(ls -A "$work/tmp")" ] && [ $i -lt 3000 ] && kill -0 "$pid" 2>/dev/null; do i=$((i + 1)); done
  kill -TERM "$pid"
  wait "$pid"
  [ -z "$(ls -A "$work/tmp")" ] || fail "an early SIGTERM (attempt $attempt) left $(ls -A "$work/tmp")"
done

silent=$SILENT_DISPLAY
rm -rf "$work/tmp" && mkdir "$work/tmp"
DISPLAY=$silent WAYLAND_DISPLAY= QT_QPA_PLATFORM= TMPDIR="$work/tmp" timeout 60 "$work/lumbrix2" >"$work/stdout" 2>"$work/stderr"
rc=$?
[ "$rc" -eq 1 ] || fail "a silent display: exit $rc: $(cat "$work/stderr")"
[ "$(cat "$work/stderr")" = "lumbrix2: the display $silent does not answer (nothing within 10 s)" ] ||
  fail "a silent display said: $(cat "$work/stderr")"
[ -z "$(ls -A "$work/tmp")" ] || fail "a silent display left $(ls -A "$work/tmp")"
echo "window ends: ok"
