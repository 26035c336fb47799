#!/bin/sh
# lumbrix2-cli sysinfo ended by a signal while the system-information tool
# hangs (its renderer probe waits on a display that never answers): Ctrl+C,
# a termination and a hang-up each end the command within 5 s with 128 +
# signal, the tool and its helpers end with it, and no private folder is left.
# A SIGKILLed command takes its tool with it.
# The display is SILENT_DISPLAY, as own_display.sh --silent starts it.
#   check_sysinfo_signals.sh PATH/lumbrix2-cli
cli="$1"
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
display=${SILENT_DISPLAY:?}

tool_of() {  # pid of the command: waits (bounded) for its running tool, prints its pid
  i=0
  while [ $i -lt 300 ]; do
    tool=$(cat /proc/"$1"/task/*/children 2>/dev/null | tr ' ' '\n' | grep -m 1 .)
    [ -n "$tool" ] && { echo "$tool"; return 0; }
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

ended() {  # pid: gone, or a zombie nobody has reaped yet, within 5 s
  i=0
  while [ $i -lt 50 ]; do
    state=$(sed 's/.*) //' /proc/"$1"/stat 2>/dev/null | cut -c 1)
    case "$state" in "" | Z) return 0 ;; esac
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

for signal in INT:130 TERM:143 HUP:129 KILL:137; do
  name=${signal%:*}
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  DISPLAY=$display WAYLAND_DISPLAY= QT_QPA_PLATFORM= XDG_SESSION_TYPE= TMPDIR="$work/tmp" \
    "$cli" sysinfo >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  tool=$(tool_of "$pid") || fail "SIG$name: the tool did not start: $(cat "$work/stderr")"
  kill -"$name" "$pid"
  (sleep 5; kill -KILL "$pid") >/dev/null 2>&1 &
  watchdog=$!
  wait "$pid"
  rc=$?
  kill "$watchdog" 2>/dev/null
  [ "$rc" -eq "${signal#*:}" ] || fail "SIG$name: exit $rc: $(cat "$work/stderr")"
  ended "$tool" || { kill -KILL "$tool"; fail "SIG$name: the tool was left running"; }
  [ "$name" = KILL ] && continue
  [ -s "$work/stdout" ] && fail "SIG$name: printed $(cat "$work/stdout")"
  [ -z "$(ls -A "$work/tmp")" ] || fail "SIG$name left $(ls -A "$work/tmp")"
done
echo "sysinfo signals: ok"
