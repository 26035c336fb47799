#!/bin/sh
# lumbrix2-cli bench: argument errors, and Ctrl+C during a level, which breaks it
# like the Break button: score "0", no run lines, both timing lines, exit 130.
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
  grep -qx "usage: lumbrix2-cli bench --level low|med|high \[--json\]" "$out/stderr" || fail "'bench $args': no usage line"
  [ -s "$out/stdout" ] && fail "'bench $args' printed to stdout"
done

check_break() {  # level word, selector text as shown, extra option, seconds before Ctrl+C
  "$cli" bench --level "$1" $3 >"$out/stdout" 2>"$out/stderr" &
  pid=$!
  sleep "${4:-5}"
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq 130 ] || fail "$1 $3: exit $rc after Ctrl+C: $(cat "$out/stderr")"
}

check_break med "Med."
printf ' Reached graphic (Med.) score: 0 FPS/sec.\n' >"$out/first"
head -n 1 "$out/stdout" | cmp -s - "$out/first" || fail "score line: $(head -n 1 "$out/stdout")"
[ "$(wc -l <"$out/stdout")" -eq 3 ] || fail "expected 3 lines: $(cat "$out/stdout")"
sed -n 2p "$out/stdout" | grep -Eqx '    Benched in: [0-9]{2}h [0-9]{2}m [0-9]{2}s [0-9]{3}ms [0-9]{3}µs' ||
  fail "benched line: $(sed -n 2p "$out/stdout")"
sed -n 3p "$out/stdout" | grep -Eqx '  Displayed in: 00h 00m 00s 0[0-9]{2}ms [0-9]{3}µs' ||
  fail "displayed line: $(sed -n 3p "$out/stdout")"

# Ctrl+C while the level is still being set up breaks it the same way.
check_break low "Low" "" 0.3
printf ' Reached graphic (Low) score: 0 FPS/sec.\n' >"$out/first"
head -n 1 "$out/stdout" | cmp -s - "$out/first" || fail "early Ctrl+C: $(cat "$out/stdout")"
[ "$(wc -l <"$out/stdout")" -eq 3 ] || fail "early Ctrl+C, expected 3 lines: $(cat "$out/stdout")"

check_break low "Low" --json
grep -q '^  "score_line": " Reached graphic (Low) score: 0 FPS/sec.",$' "$out/stdout" || fail "json: $(cat "$out/stdout")"
grep -q '^  "run_lines": \[\],$' "$out/stdout" || fail "json run lines: $(cat "$out/stdout")"
grep -q '"kind": "headless", "width": 371, "height": 224' "$out/stdout" || fail "json canvas: $(cat "$out/stdout")"
echo "bench command: ok"
