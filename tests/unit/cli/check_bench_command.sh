#!/bin/sh
# lumbrix2-cli bench: argument errors, and Ctrl+C, a termination or a hang-up
# during a level (also while it is set up), each of which breaks it like the
# Break button within 5 s: score "0", no run lines, both timing lines, exit
# 128 + signal, no private folder left; and the folder of a SIGKILLed run goes
# at the next start.
# Beside the result: progress on stderr (plain lines, or one line redrawn on a
# terminal, none with --quiet), --output's copy and the --size of the canvas.
#   check_bench_command.sh PATH/lumbrix2-cli SCHEMA
cli="$1"
fail() { echo "FAIL: $*"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
export XDG_DATA_HOME="$out/data"

for args in "" "--level" "--level medium" "--level low --fast" "--level low --size 0x0" "--level low --size 64" \
            "--level low --size 15x64" "--level low --size 64x8193" "--level low --size -64x64" "--level low --output"; do
  # shellcheck disable=SC2086
  "$cli" bench $args >"$out/stdout" 2>"$out/stderr"
  rc=$?
  [ "$rc" -eq 2 ] || fail "'bench $args' exited with $rc"
  head -n 1 "$out/stderr" | grep -q "^lumbrix2-cli bench: ." || fail "'bench $args' said: $(cat "$out/stderr")"
  grep -qx "usage: lumbrix2-cli bench --level low|med|high \[options\]" "$out/stderr" || fail "'bench $args': no usage line"
  [ -s "$out/stdout" ] && fail "'bench $args' printed to stdout"
done

# Every place the result goes is tried before the level starts: exit 1 at
# once, what is wrong on stderr, nothing on stdout, the target as it was.
# Permissions are what an ordinary user (uid 65534) meets.
chmod 755 "$out"
mkdir -m 777 "$out/anyone" && mkdir -m 555 "$out/locked"
printf 'kept\n' >"$out/readonly.txt" && chmod 444 "$out/readonly.txt"
while IFS='|' read -r args says; do
  # shellcheck disable=SC2086
  setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$out/anyone" HOME="$out/anyone" \
    XDG_DATA_HOME="$out/anyone/data" timeout 20 "$cli" bench --level low --quiet $args >"$out/stdout" 2>"$out/stderr"
  rc=$?
  [ "$rc" -eq 1 ] || fail "'$args' exited with $rc: $(cat "$out/stderr")"
  grep -qxF "lumbrix2-cli bench: $says" "$out/stderr" || fail "'$args' said: $(cat "$out/stderr")"
  [ -s "$out/stdout" ] && fail "'$args' printed to stdout"
done <<CASES
--output $out/missing/result.json|--output: $out/missing/result.json: the folder $out/missing does not exist
--output $out|--output: $out is a folder
--output /dev/full|--output: /dev/full is not a regular file
--output $out/readonly.txt|--output: $out/readonly.txt is read-only
--output $out/locked/result.txt|--output: $out/locked/result.txt: cannot create a file in $out/locked: Permission denied
--plot $out|--plot: $out is a folder
--plot /dev/full|--plot: /dev/full: No space left on device
--plot $out/locked/curve.png|--plot: $out/locked/curve.png: cannot create a file in $out/locked: Permission denied
--plot $out/readonly.txt|--plot: $out/readonly.txt: Permission denied
CASES
[ "$(cat "$out/readonly.txt")" = kept ] || fail "a refused target was changed"
[ -z "$(ls -A "$out/locked")" ] || fail "a refused target left $(ls -A "$out/locked")"
timeout 20 "$cli" bench --level low --quiet >/dev/full 2>"$out/stderr"
rc=$?
[ "$rc" -eq 1 ] || fail "stdout on /dev/full: exit $rc"
grep -qxF "lumbrix2-cli bench: standard output: No space left on device" "$out/stderr" ||
  fail "stdout on /dev/full said: $(cat "$out/stderr")"

check_break() {  # level word, signal, exit status, extra option, seconds before the signal
  rm -rf "$out/tmp" && mkdir "$out/tmp"
  TMPDIR="$out/tmp" "$cli" bench --level "$1" $4 >"$out/stdout" 2>"$out/stderr" &
  pid=$!
  sleep "${5:-5}"
  kill -"$2" "$pid"
  # A break that does not end the process within 30 s is a hang; a loaded
  # machine can take several seconds to finish the frame in flight.
  (sleep 30; kill -KILL "$pid") >/dev/null 2>&1 &
  watchdog=$!
  wait "$pid"
  rc=$?
  kill "$watchdog" 2>/dev/null
  [ "$rc" -eq 137 ] && fail "$1 $4: still running 30 s after SIG$2"
  [ "$rc" -eq "$3" ] || fail "$1 $4: exit $rc after SIG$2: $(cat "$out/stderr")"
  [ -z "$(ls -A "$out/tmp")" ] || fail "$1 $4: SIG$2 left $(ls -A "$out/tmp")"
}

for signal in INT:130 TERM:143 HUP:129; do
  rm -f "$out/result.txt"
  check_break med "${signal%:*}" "${signal#*:}" "--output $out/result.txt"
  cmp -s "$out/stdout" "$out/result.txt" || fail "SIG${signal%:*}: --output differs from stdout"
  printf ' Reached graphic (Med.) score: 0 FPS/sec.\n' >"$out/first"
  head -n 1 "$out/stdout" | cmp -s - "$out/first" || fail "score line: $(head -n 1 "$out/stdout")"
  [ "$(wc -l <"$out/stdout")" -eq 3 ] || fail "expected 3 lines: $(cat "$out/stdout")"
  sed -n 2p "$out/stdout" | grep -Eqx '    Benched in: [0-9]{2}h [0-9]{2}m [0-9]{2}s [0-9]{3}ms [0-9]{3}µs' ||
    fail "benched line: $(sed -n 2p "$out/stdout")"
  sed -n 3p "$out/stdout" | grep -Eqx '  Displayed in: 00h 00m 00s 0[0-9]{2}ms [0-9]{3}µs' ||
    fail "displayed line: $(sed -n 3p "$out/stdout")"
done

# "--output -" is standard output: the result there once, no file named "-".
(cd "$out" && check_break low INT 130 "--output -" 0.3) || exit 1
[ -e "$out/-" ] && fail "--output - wrote a file named -"
[ "$(wc -l <"$out/stdout")" -eq 3 ] || fail "--output -: expected 3 lines: $(cat "$out/stdout")"

# A reader that goes away (bench ... | head) breaks the level: the command ends
# by itself with 128 + SIGPIPE, not killed by the signal, and removes its folder.
rm -rf "$out/tmp" && mkdir "$out/tmp"
TMPDIR="$out/tmp" timeout 60 python3 - "$cli" <<'PY' || fail "closed pipe"
import os, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)
for args in (["bench", "--level", "low"], ["--help"]):
    # As a shell starts a pipeline's command: SIGPIPE at its default.
    status = subprocess.run([sys.argv[1]] + args, stdout=write_end, stderr=write_end).returncode
    assert status == 141, f"{args}: exit {status}"
PY
[ -z "$(ls -A "$out/tmp")" ] || fail "closed pipe left $(ls -A "$out/tmp")"

# Ctrl+C or a termination while the level is still being set up breaks it the same way.
printf ' Reached graphic (Low) score: 0 FPS/sec.\n' >"$out/first"
for signal in INT:130 TERM:143; do
  check_break low "${signal%:*}" "${signal#*:}" "" 0.3
  head -n 1 "$out/stdout" | cmp -s - "$out/first" || fail "early SIG${signal%:*}: $(cat "$out/stdout")"
  [ "$(wc -l <"$out/stdout")" -eq 3 ] || fail "early SIG${signal%:*}, expected 3 lines: $(cat "$out/stdout")"
done

# --quiet: nothing on stderr, the JSON as ever.
check_break low INT 130 "--json --quiet"
[ -s "$out/stderr" ] && fail "--quiet wrote $(cat "$out/stderr")"
python3 - "$out/stdout" <<'PY' || fail "json: $(cat "$out/stdout")"
import json, sys
result = json.load(open(sys.argv[1], encoding="utf-8"))
assert result["scoreFps"] == 0 and result["level"] == "Low", result
assert result["runs"] == [], result["runs"]
assert result["canvas"] == {"kind": "headless", "widthPx": 371, "heightPx": 224}, result["canvas"]
assert result["historyId"] is None, "a broken level is in the history"
PY
"$(dirname "$0")/validate_result.py" "$2" "$out/stdout" || fail "broken level's record against the schema"

# Plain progress lines on a non-terminal, the JSON copy in --output, the canvas of --size.
rm -rf "$out/tmp" && mkdir "$out/tmp"
# Seconds of 400 ms bring the first run's end sooner; the small canvas keeps
# a loaded machine above the frame floor, so the level is still running.
TMPDIR="$out/tmp" LUMBRIX2_TEST_SECOND_MS=400 "$cli" bench --level low --json --size 64x48 --output "$out/result.json" >"$out/stdout" 2>"$out/stderr" &
pid=$!
i=0
until grep -Eq '^Low: run 1 of 8, complexity 64: [0-9]+\.[0-9] FPS$' "$out/stderr" || [ $i -ge 1200 ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -INT "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 130 ] || fail "progress run: exit $rc: $(cat "$out/stderr")"
grep -Eq '^Low: run 1 of 8, complexity 64: [0-9]+\.[0-9] FPS$' "$out/stderr" || fail "no run end: $(cat "$out/stderr")"
grep -qx 'Low: run 2 of 8, complexity 96' "$out/stderr" || fail "no second run: $(cat "$out/stderr")"
head -n 2 "$out/stderr" | tr '\n' '|' | grep -qx 'Low: setting up|Low: run 1 of 8, complexity 64|' ||
  fail "progress start: $(cat "$out/stderr")"
grep -Evq '^Low: (setting up|run [1-8] of 8, complexity [0-9]+(: [0-9]+\.[0-9] FPS)?)$' "$out/stderr" &&
  fail "not a plain progress line: $(cat -v "$out/stderr")"
cmp -s "$out/stdout" "$out/result.json" || fail "--output differs from stdout"
python3 - "$out/result.json" <<'PY' || fail "--size json: $(cat "$out/result.json")"
import json, sys
result = json.load(open(sys.argv[1], encoding="utf-8"))
assert result["canvas"] == {"kind": "headless", "widthPx": 64, "heightPx": 48}, result["canvas"]
run = result["runs"][0]
assert run["complexity"] == 64 and run["runLineEntry"].startswith("64-") and run["countedFrames"] > 0, run
assert run["frameTimeFrames"] > 0 and run["longestFrameMs"] > 0, run
PY
"$(dirname "$0")/validate_result.py" "$2" "$out/result.json" || fail "--size record against the schema"
[ -z "$(ls -A "$out/tmp")" ] || fail "progress run left $(ls -A "$out/tmp")"

# On a terminal the progress is one line redrawn in place, with the current rate and a bar.
script -qec "'$cli' bench --level low --size 16x16 >/dev/null" "$out/typescript" >/dev/null 2>&1 &
pid=$!
i=0
until grep -Eq 'Low: run 1 of 8, complexity 64, [0-9]+\.[0-9] FPS \[#*\.*\] [0-9]+%' "$out/typescript" 2>/dev/null ||
  [ $i -ge 1200 ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
grep -Eq "$(printf '\r')Low: run 1 of 8, complexity 64, [0-9]+\.[0-9] FPS \[#*\.*\] [0-9]+%$(printf '\033')\[K" \
  "$out/typescript" || fail "terminal progress: $(cat -v "$out/typescript")"
grep -Eq '^Low: run 1 of 8' "$out/typescript" && fail "terminal progress in plain lines: $(cat -v "$out/typescript")"

# On a narrow terminal each redraw fits its width, so the line never wraps and scrolls.
script -qec "stty cols 40; '$cli' bench --level low --size 16x16 >/dev/null" "$out/narrow" >/dev/null 2>&1 &
pid=$!
i=0
# Set up, the run's start, then a redraw with its rate: at least two lines of run 1.
until [ "$(grep -ao 'Low: run 1' "$out/narrow" 2>/dev/null | wc -l)" -ge 2 ] || [ $i -ge 1200 ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
# Each redraw is "\r" TEXT "ESC[K"; the TEXT is the part that takes columns.
python3 - "$out/narrow" <<'PY' || fail "narrow terminal: $(cat -v "$out/narrow")"
import re, sys
shown = re.findall(rb"\r([^\r\x1b]*)\x1b\[K", open(sys.argv[1], "rb").read())
assert any(b"Low: run 1" in s for s in shown), shown
assert all(len(s) < 40 for s in shown), [s for s in shown if len(s) >= 40]
PY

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
