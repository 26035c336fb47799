#!/bin/sh
# lumbrix2-cli and the result history, with real levels on the off-screen
# canvas: argument errors; two Low levels through --repeat 2 --json --plot
# (statistics, flags, load curve against the stored runs, history ids, repeat
# summary, PNG); history, history show and compare on them, every JSON output
# valid under the format's schema, no decimal comma under a German locale;
# reading makes no database; a deleted one reads as empty; a read-only one
# (for an ordinary user) costs one clear line while the level's own lines stay
# as they are.
#   check_results_commands.sh PATH/lumbrix2-cli SCHEMA [RECORD_COPY]
# RECORD_COPY, when given, receives the first level's record for the
# comparison with the window's.
cli="$1"
schema="$2"
copy="$3"
here=$(dirname "$0")
fail() { echo "FAIL: $*"; exit 1; }
valid() {  # each file one JSON output
  "$here/validate_result.py" "$schema" "$@" || fail "not valid under the schema: $*"
}
no_comma() {  # files printed under de_DE
  grep -En '[0-9],[0-9]' "$@" && fail "a decimal comma in $*"
  return 0
}
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
chmod 755 "$out"
export XDG_DATA_HOME="$out/data" XDG_CACHE_HOME="$out/cache"
# Timed seconds of 500 ms: whole levels with every run and line in half the
# time; nothing here depends on a second's length. Shorter ones would lift
# the frame floor (10 frames in 7 seconds) past what a loaded machine draws.
export LUMBRIX2_TEST_SECOND_MS=500
db="$out/data/lumbrix2/results.sqlite"
json() {  # python expression over the JSON document d, on stdin
  python3 -c "import json, sys; d = json.load(sys.stdin); print(($1))"
}

while IFS='|' read -r args usage; do
  # shellcheck disable=SC2086
  "$cli" $args >"$out/stdout" 2>"$out/stderr"
  rc=$?
  [ "$rc" -eq 2 ] || fail "'$args' exited with $rc"
  grep -q "^usage: lumbrix2-cli $usage" "$out/stderr" || fail "'$args': no usage line: $(cat "$out/stderr")"
  [ -s "$out/stdout" ] && fail "'$args' printed to stdout"
done <<'CASES'
history --limit|history
history --limit 0|history
history --limit x|history
history show|history
history show 0|history
history show 1 --limit 2|history
history 1|history
compare 1|compare
compare 1 2 3|compare
compare a 2|compare
bench --level low --repeat 0|bench
bench --level low --repeat 2x|bench
bench --level low --repeat|bench
bench --level low --plot|bench
CASES
[ -e "$db" ] && fail "argument errors made a database"

# No database yet: an empty listing, an id it lacks is an error, and reading makes nothing.
"$cli" history --json >"$out/empty.json" || fail "history on no database: $(cat "$out/empty.json")"
[ "$(json 'len(d)' <"$out/empty.json")" = 0 ] || fail "fresh history: $(cat "$out/empty.json")"
"$cli" history show 999 >"$out/stdout" 2>"$out/stderr" && fail "history show of a missing id succeeded"
grep -q "no result 999" "$out/stderr" || fail "missing id: $(cat "$out/stderr")"
[ -e "$out/data" ] && fail "reading the history made $(find "$out/data")"

# Under a comma locale: its JSON, progress and repeat lines keep their points.
LC_ALL=de_DE.UTF-8 "$cli" bench --level low --repeat 2 --json --plot "$out/curve.png" >"$out/bench.json" 2>"$out/stderr" ||
  fail "bench --repeat 2: $(cat "$out/stderr")"
no_comma "$out/bench.json" "$out/stderr"
check() {  # python condition over the bench JSON, message
  [ "$(json "$1" <"$out/bench.json")" = True ] || fail "$2: $(cat "$out/bench.json")"
}
check 'len(d) == 2' "two levels"
check 'all(any(f["name"] == "software-renderer" for f in l["flags"]) for l in d)' "software-renderer flag"
# A loaded machine may fail a run below the frame floor, which ends the level early.
check 'all(2 <= len(l["runs"]) <= 8 for l in d)' "runs"
check 'all(l["loadCurve"]["points"] == len(l["runs"]) and l["loadCurve"]["x"] == "trianglesPerFrame" for l in d)' "load curve"
check 'all(r["frameTimeFrames"] == r["countedFrames"] > 0 and r["low1PercentFrames"] >= r["low01PercentFrames"] >= 1 and 0 < r["low01PercentFps"] <= r["low1PercentFps"] <= r["frameTimeFps"] and r["longestFrameMs"] >= r["frameTimeMedianMs"] > 0 and r["trianglesPerFrame"] == 2 * r["complexity"] ** 2 for l in d for r in l["runs"])' "per-run statistics"
check '[l["historyId"] for l in d] == [1, 2] and all(l["canvas"] == {"kind": "headless", "widthPx": 371, "heightPx": 224} for l in d)' "history ids and canvas"
check 'd[0]["repeat"] is None and d[1]["repeat"]["historyIds"] == [1, 2] and d[1]["repeat"]["count"] == 2' "repeat on the last record"
# Unrounded scores, each within the score's rounding of the shown one.
check 'all(abs(s - l["scoreFps"]) <= 0.06 for s, l in zip(d[1]["repeat"]["scoresFps"], d))' "repeat scores"
check 'd[1]["repeat"]["meanScoreFps"] is None or d[1]["repeat"]["ci95LowFps"] is None or d[1]["repeat"]["ci95LowFps"] <= d[1]["repeat"]["meanScoreFps"] <= d[1]["repeat"]["ci95HighFps"]' "confidence interval"
valid "$out/bench.json"
# The exponent is a measured figure, so no range is asserted: it is there,
# finite, the same in the output and the history, and the fit of the stored
# runs (frame-time FPS against the triangles each run draws, 2 x complexity^2).
for id in 1 2; do
  "$cli" history show "$id" --json >"$out/show$id.json" || fail "history show $id --json"
  python3 - "$out/show$id.json" "$out/bench.json" "$id" <<'PY' || fail "exponent of result $id: $(cat "$out/show$id.json")"
import json, math, sys
stored = json.load(open(sys.argv[1]))
printed = json.load(open(sys.argv[2]))[int(sys.argv[3]) - 1]["loadCurve"]
k = stored["loadCurve"]["exponent"] if stored["loadCurve"] else None
points = [(math.log(r["trianglesPerFrame"]), math.log(r["frameTimeFps"])) for r in stored["runs"] if r["frameTimeFrames"] > 0]
if len(points) < 2:
    sys.exit(k is not None or printed is not None)
mx = sum(x for x, _ in points) / len(points)
my = sum(y for _, y in points) / len(points)
refit = -sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)
print("result %s: k = %s, refitted from its runs %.4f" % (sys.argv[3], k, refit))
sys.exit(not (isinstance(k, (int, float)) and math.isfinite(k) and k == printed["exponent"] and abs(k - refit) < 0.005))
PY
done
[ -n "$copy" ] && { mkdir -p "$(dirname "$copy")" && json 'json.dumps(d[0], indent=1)' <"$out/bench.json" >"$copy" || fail "record copy"; }
# Shown, not asserted: the run line's FPS beside the frame times'.
json '"\n".join("run %d: run-line %.1f FPS, frame-time %.3f FPS, 1 %% low %.2f FPS over %d frames" % (r["complexity"], r["runLineFps"], r["frameTimeFps"], r["low1PercentFps"], r["low1PercentFrames"]) for r in d[0]["runs"])' <"$out/bench.json"
file "$out/curve.png" | grep -q "PNG image data, 640 x 400" || fail "plot: $(file "$out/curve.png")"

"$cli" history --json >"$out/history.json" || fail "history --json"
valid "$out/history.json"
[ "$(json '[r["historyId"] for r in d]' <"$out/history.json")" = "[2, 1]" ] || fail "history: $(cat "$out/history.json")"
[ "$(json 'all(r["machine"] == d[0]["machine"] and r["machineHash"] == d[0]["machineHash"] for r in d)' <"$out/history.json")" = True ] ||
  fail "history facts: $(cat "$out/history.json")"
[ "$("$cli" history --limit 1 | wc -l)" -eq 2 ] || fail "history --limit 1: $("$cli" history --limit 1)"
"$cli" history | grep -Eq '^ +1  [0-9T:Z-]+  Low  +[0-9]+\.[0-9]' || fail "history: $("$cli" history)"
runs1=$(json 'len(d[0]["runs"])' <"$out/bench.json")
runs2=$(json 'len(d[1]["runs"])' <"$out/bench.json")
"$cli" history show 2 >"$out/show" || fail "history show 2"
grep -q "^Flag  *Software renderer: the score measures the processor$" "$out/show" || fail "show: $(cat "$out/show")"
grep -Eq "^Processor  +" "$out/show" || fail "show facts: $(cat "$out/show")"
grep -Eq "^Repeated 2 times: [0-9.]+, [0-9.]+$" "$out/show" || fail "show repeat: $(cat "$out/show")"
[ "$(grep -Ec '^ *(64|96|128|160|192|224|256|320)  +(65536|98304|131072|163840|196608|229376|262144|327680)  ' "$out/show")" -eq "$runs2" ] || fail "show runs: $(cat "$out/show")"
"$cli" history show 2 --json >"$out/show.json" || fail "show --json"
valid "$out/show.json"
[ "$(json 'd["historyId"], len(d["runs"])' <"$out/show.json")" = "(2, $runs2)" ] || fail "show --json: $(cat "$out/show.json")"

"$cli" compare 1 2 >"$out/compare" || fail "compare: $(cat "$out/compare")"
grep -Eq '^ +#1 +#2 +Δ %$' "$out/compare" || fail "compare heading: $(cat "$out/compare")"
grep -Eq '^Score FPS +[0-9.]+( \(failed\))? +[0-9.]+( \(failed\))? +([+-]?[0-9]+\.[0-9]|-)$' "$out/compare" || fail "compare score: $(cat "$out/compare")"
# Runs pair up by complexity; one only the longer level reached shows "-" beside it.
runs=$((runs1 > runs2 ? runs1 : runs2))
[ "$(grep -Ec '^ *(64|96|128|160|192|224|256|320)  +[0-9]+  +([0-9.]+|-)  +([0-9.]+|-)  +([+-]?[0-9.]+|-)  ' "$out/compare")" -eq "$runs" ] ||
  fail "compare runs: $(cat "$out/compare")"
grep -q "^Facts: the same$" "$out/compare" || fail "compare facts: $(cat "$out/compare")"
"$cli" compare 2 1 --json >"$out/compare.json" || fail "compare --json"
valid "$out/compare.json"
[ "$(json 'd["a"]["historyId"], d["b"]["historyId"]' <"$out/compare.json")" = "(2, 1)" ] || fail "compare --json: $(cat "$out/compare.json")"
"$cli" compare 1 3 >"$out/stdout" 2>"$out/stderr" && fail "compare with a missing id succeeded"
grep -q "no result 3" "$out/stderr" || fail "compare missing id: $(cat "$out/stderr")"

# Numbers the same in every locale.
for args in "history" "history show 2" "compare 1 2" "history --json" "history show 2 --json" "compare 1 2 --json"; do
  # shellcheck disable=SC2086
  LC_ALL=de_DE.UTF-8 "$cli" $args >"$out/de" 2>&1 || fail "de_DE $args"
  no_comma "$out/de"
done

# A deleted database reads as empty and is not made again by reading.
mv "$db" "$out/kept.sqlite"
[ "$("$cli" history --json | json 'len(d)')" = 0 ] || fail "deleted database"
[ -e "$db" ] && fail "reading made a database"
mv "$out/kept.sqlite" "$db"

# Read-only for an ordinary user: the level's lines and status as ever, one line why, no entry.
# The folders the program made are its user's only; opened here so that the
# file's own mode is what stands in the way.
[ "$(stat -c %a "$out/data" "$out/data/lumbrix2" "$db" | tr '\n' ' ')" = "700 700 600 " ] ||
  fail "history modes: $(stat -c '%a %n' "$out/data" "$out/data/lumbrix2" "$db")"
chmod 755 "$out/data" "$out/data/lumbrix2"
chmod 444 "$db"
mkdir -m 777 "$out/tmp"
setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$out/tmp" HOME="$out/tmp" LC_ALL=de_DE.UTF-8 \
  "$cli" bench --level low --plot "$out/tmp/curve.svg" >"$out/stdout" 2>"$out/stderr" ||
  fail "read-only history: exit $?: $(cat "$out/stderr")"
runs=$(grep -Ec '^Run [1-8]: [0-9]+ Polygons - [0-9.]+ FPS/sec\. - \[[0-9]+%\]$' "$out/stdout")
# A run below the floor ends the level: the runs it did not reach are filler lines.
fillers=$(grep -Ec '^Run [2-7]: \?{6} Polygons - \*<1 FPS/sec\.$' "$out/stdout")
[ "$runs" -ge 2 ] && [ "$(wc -l <"$out/stdout")" -eq $((runs + fillers + 3)) ] || fail "read-only history, lines: $(cat "$out/stdout")"
head -n 1 "$out/stdout" | grep -Eq '^ Reached graphic \(Low\) score: [0-9.]+ FPS/sec\.( \(\*\))?$' || fail "score line: $(cat "$out/stdout")"
grep -q "read-only.*results.sqlite.*This result is not in the history\.$" "$out/stderr" || fail "read-only message: $(cat "$out/stderr")"
no_comma "$out/stdout" "$out/stderr"
[ "$("$cli" history --json | json 'len(d)')" = 2 ] || fail "read-only database changed"
# One dot per run and series on the curve, and one per legend entry.
[ "$(grep -Eo '<ellipse|<circle' "$out/tmp/curve.svg" | wc -l)" -eq $((2 * runs + 2)) ] || fail "curve points: $(grep -Ec '<ellipse|<circle' "$out/tmp/curve.svg")"
echo "results commands: ok"
