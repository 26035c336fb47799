#!/bin/sh
# lumbrix2-cli bench: argument errors, and Ctrl+C, a termination or a hang-up
# during a level (also while it is set up), each of which breaks it like the
# Break button within 5 s: score "0", no run lines, both timing lines, exit
# 128 + signal, no private folder left; and the folder of a SIGKILLed run goes
# at the next start.
#   check_bench_command.sh PATH/lumbrix2-cli
cli="$1"
fail() { echo "FAIL: $*"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT

for args in "" "--level" "--level medium" "--level low --fast"; do
  # shellcheck disable=SC2086
  "$cli" bench $args >"$out/stdout" 2>"$out/stderr"
  rc=$?
  [ "$rc" -eq 2 ] || fail "'bench $args' exited with $rc"
  grep -qx "usage: lumbrix2-cli bench --level low|med|high \[options\]" "$out/stderr" || fail "'bench $args': no usage line"
  [ -s "$out/stdout" ] && fail "'bench $args' printed to stdout"
done

check_break() {  # level word, signal, exit status, extra option, seconds before the signal
  rm -rf "$out/tmp" && mkdir "$out/tmp"
  TMPDIR="$out/tmp" "$cli" bench --level "$1" $4 >"$out/stdout" 2>"$out/stderr" &
  pid=$!
  sleep "${5:-5}"
  kill -"$2" "$pid"
  # A break that does not end the process within 5 s is a hang.
  (sleep 5; kill -KILL "$pid") >/dev/null 2>&1 &
  watchdog=$!
  wait "$pid"
  rc=$?
  kill "$watchdog" 2>/dev/null
  [ "$rc" -eq 137 ] && fail "$1 $4: still running 5 s after SIG$2"
  [ "$rc" -eq "$3" ] || fail "$1 $4: exit $rc after SIG$2: $(cat "$out/stderr")"
  [ -z "$(ls -A "$out/tmp")" ] || fail "$1 $4: SIG$2 left $(ls -A "$out/tmp")"
}

for signal in INT:130 TERM:143 HUP:129; do
  check_break med "${signal%:*}" "${signal#*:}"
  printf ' Reached graphic (Med.) score: 0 FPS/sec.\n' >"$out/first"
  head -n 1 "$out/stdout" | cmp -s - "$out/first" || fail "score line: $(head -n 1 "$out/stdout")"
  [ "$(wc -l <"$out/stdout")" -eq 3 ] || fail "expected 3 lines: $(cat "$out/stdout")"
  sed -n 2p "$out/stdout" | grep -Eqx '    Benched in: [0-9]{2}h [0-9]{2}m [0-9]{2}s [0-9]{3}ms [0-9]{3}µs' ||
    fail "benched line: $(sed -n 2p "$out/stdout")"
  sed -n 3p "$out/stdout" | grep -Eqx '  Displayed in: 00h 00m 00s 0[0-9]{2}ms [0-9]{3}µs' ||
    fail "displayed line: $(sed -n 3p "$out/stdout")"
done

# Ctrl+C or a termination while the level is still being set up breaks it the same way.
printf ' Reached graphic (Low) score: 0 FPS/sec.\n' >"$out/first"
for signal in INT:130 TERM:143; do
  check_break low "${signal%:*}" "${signal#*:}" "" 0.3
  head -n 1 "$out/stdout" | cmp -s - "$out/first" || fail "early SIG${signal%:*}: $(cat "$out/stdout")"
  [ "$(wc -l <"$out/stdout")" -eq 3 ] || fail "early SIG${signal%:*}, expected 3 lines: $(cat "$out/stdout")"
done

check_break low INT 130 --json
grep -q '^  "score_line": " Reached graphic (Low) score: 0 FPS/sec.",$' "$out/stdout" || fail "json: $(cat "$out/stdout")"
grep -q '^  "run_lines": \[\],$' "$out/stdout" || fail "json run lines: $(cat "$out/stdout")"
grep -q '"kind": "headless", "width": 371, "height": 224' "$out/stdout" || fail "json canvas: $(cat "$out/stdout")"
# The folder of a killed run is swept by the next start of either command.
rm -rf "$out/tmp" && mkdir "$out/tmp"
TMPDIR="$out/tmp" "$cli" bench --level low >/dev/null 2>&1 &
pid=$!
i=0
while [ -z "$(ls -A "$out/tmp")" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
kill -KILL "$pid"
wait "$pid"
[ -n "$(ls -A "$out/tmp")" ] || fail "SIGKILL: no folder to sweep"
TMPDIR="$out/tmp" "$cli" sysinfo --report /dev/null >/dev/null 2>&1
[ -z "$(ls -A "$out/tmp")" ] || fail "the next start left $(ls -A "$out/tmp")"
echo "bench command: ok"
