#!/bin/sh
# lumbrix2-cli and the result history, with real levels on the off-screen
# canvas: argument errors; two Low levels through --repeat 2 --json --plot
# (statistics, flags, the exponent against the stored runs, history ids,
# repeat summary, PNG); history, history show and compare on them; reading
# makes no database; a deleted one reads as empty; a read-only one (for an
# ordinary user) costs one clear line while the level's own lines stay as they
# are.
#   check_results_commands.sh PATH/lumbrix2-cli
cli="$1"
fail() { echo "FAIL: $*"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
chmod 755 "$out"
export XDG_DATA_HOME="$out/data" XDG_CACHE_HOME="$out/cache"
# Timed seconds of 400 ms: whole levels with every run and line in 40 % of
# the time; nothing here depends on a second's length or the canvas's size.
# The small canvas keeps a loaded machine well above the frame floor (10
# frames in 7 seconds), which short seconds lift.
export LUMBRIX2_TEST_SECOND_MS=400
size=64x48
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
[ "$(json 'len(d["results"])' <"$out/empty.json")" = 0 ] || fail "fresh history: $(cat "$out/empty.json")"
"$cli" history show 999 >"$out/stdout" 2>"$out/stderr" && fail "history show of a missing id succeeded"
grep -q "no result 999" "$out/stderr" || fail "missing id: $(cat "$out/stderr")"
[ -e "$out/data" ] && fail "reading the history made $(find "$out/data")"

"$cli" bench --level low --size $size --repeat 2 --json --plot "$out/curve.png" >"$out/bench.json" 2>"$out/stderr" ||
  fail "bench --repeat 2: $(cat "$out/stderr")"
check() {  # python condition over the bench JSON, message
  [ "$(json "$1" <"$out/bench.json")" = True ] || fail "$2: $(cat "$out/bench.json")"
}
check 'len(d["levels"]) == 2' "two levels"
check 'all(any(f["name"] == "software-renderer" for f in l["flags"]) for l in d["levels"])' "software-renderer flag"
# A loaded machine may fail a run below the frame floor, which ends the level early.
# Its runs not reached still get a run line ("??????"), but no run entry.
check 'all(2 <= len(l["runs"]) == len([x for x in l["run_lines"] if "??????" not in x]) <= 8 for l in d["levels"])' "runs"
check 'all(r["frames"] == r["counted_frames"] == len(r["frame_ms"]) > 0 and 0 < r["low01_fps"] <= r["low1_fps"] <= r["mean_fps"] and r["longest_frame_ms"] >= r["median_frame_ms"] > 0 for l in d["levels"] for r in l["runs"])' "per-run statistics"
check '[l["history_id"] for l in d["levels"]] == [1, 2]' "history ids"
# The exponent is a measured figure, so no range is asserted: it is there,
# finite, the same in the output and the history, and the fit of the stored
# runs (frame-time FPS against the triangles each run draws, 2 x complexity^2).
for id in 1 2; do
  "$cli" history show "$id" --json >"$out/show$id.json" || fail "history show $id --json"
  python3 - "$out/show$id.json" "$out/bench.json" "$id" <<'PY' || fail "exponent of result $id: $(cat "$out/show$id.json")"
import json, math, sys
stored = json.load(open(sys.argv[1]))
printed = json.load(open(sys.argv[2]))["levels"][int(sys.argv[3]) - 1]["exponent"]
k = stored["exponent"]
points = [(math.log(2 * r["complexity"] ** 2), math.log(r["mean_fps"])) for r in stored["runs"] if r["frames"] > 0]
if len(points) < 2:
    sys.exit(k is not None or printed is not None)
mx = sum(x for x, _ in points) / len(points)
my = sum(y for _, y in points) / len(points)
refit = -sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)
print("result %s: k = %s, refitted from its runs %.4f" % (sys.argv[3], k, refit))
# The stored FPS are rounded to 0.001, which moves k by far less than 0.005.
sys.exit(not (isinstance(k, (int, float)) and math.isfinite(k) and k == printed and abs(k - refit) < 0.005))
PY
done
check 'd["repeat"]["n"] == 2 and d["repeat"]["scores"] == [float(l["score_line"].split("score: ")[1].split()[0]) for l in d["levels"]]' "repeat scores"
check 'd["repeat"]["ci95"][0] <= d["repeat"]["mean"] <= d["repeat"]["ci95"][1]' "confidence interval"
# Shown, not asserted: how the counted frames' mean FPS compares with the run line's.
json '"\n".join("run %d: run line %.3f FPS, frame times %.3f FPS" % (r["complexity"], r["fps"], r["mean_fps"]) for r in d["levels"][0]["runs"])' <"$out/bench.json"
file "$out/curve.png" | grep -q "PNG image data, 640 x 400" || fail "plot: $(file "$out/curve.png")"

"$cli" history --json >"$out/history.json" || fail "history --json"
[ "$(json '[r["id"] for r in d["results"]]' <"$out/history.json")" = "[2, 1]" ] || fail "history: $(cat "$out/history.json")"
[ "$(json 'all(r["facts"]["os"] and r["facts"]["drv"] and r["facts"]["cpu"] and len(r["facts"]) == 24 for r in d["results"])' <"$out/history.json")" = True ] ||
  fail "history facts: $(cat "$out/history.json")"
[ "$("$cli" history --limit 1 | wc -l)" -eq 2 ] || fail "history --limit 1: $("$cli" history --limit 1)"
"$cli" history | grep -Eq '^1 +[0-9T:Z-]+ +Low +[0-9.]+' || fail "history: $("$cli" history)"
runs1=$(json 'len(d["levels"][0]["runs"])' <"$out/bench.json")
runs2=$(json 'len(d["levels"][1]["runs"])' <"$out/bench.json")
"$cli" history show 2 >"$out/show" || fail "history show 2"
grep -q "^Flag: Software renderer: the score measures the processor$" "$out/show" || fail "show: $(cat "$out/show")"
[ "$(grep -Ec '^(65536|98304|131072|163840|196608|229376|262144|327680) ' "$out/show")" -eq "$runs2" ] || fail "show runs: $(cat "$out/show")"
[ "$("$cli" history show 2 --json | json 'd["id"], len(d["runs"])')" = "(2, $runs2)" ] || fail "show --json"

"$cli" compare 1 2 >"$out/compare" || fail "compare: $(cat "$out/compare")"
grep -Eq '^ +#1 +#2$' "$out/compare" || fail "compare heading: $(cat "$out/compare")"
grep -Eq '^Score +[0-9.]+( \(failed\))? +[0-9.]+' "$out/compare" || fail "compare score: $(cat "$out/compare")"
# Runs pair up by polygons; one only the longer level reached shows "-" beside it.
runs=$((runs1 > runs2 ? runs1 : runs2))
[ "$(grep -Ec '^  (65536|98304|131072|163840|196608|229376|262144|327680) +([0-9.]+ / [0-9.]+|-) +([0-9.]+ / [0-9.]+|-)$' "$out/compare")" -eq "$runs" ] ||
  fail "compare runs: $(cat "$out/compare")"
grep -q "^Facts: the same$" "$out/compare" || fail "compare facts: $(cat "$out/compare")"
[ "$("$cli" compare 2 1 --json | json 'd["first"]["id"], d["second"]["id"], len(d["runs"]), d["differing_facts"]')" = "(2, 1, $runs, [])" ] ||
  fail "compare --json: $("$cli" compare 2 1 --json)"
"$cli" compare 1 3 >"$out/stdout" 2>"$out/stderr" && fail "compare with a missing id succeeded"
grep -q "no result 3" "$out/stderr" || fail "compare missing id: $(cat "$out/stderr")"

# A deleted database reads as empty and is not made again by reading.
mv "$db" "$out/kept.sqlite"
[ "$("$cli" history --json | json 'len(d["results"])')" = 0 ] || fail "deleted database"
[ -e "$db" ] && fail "reading made a database"
mv "$out/kept.sqlite" "$db"

# Read-only for an ordinary user: the level's lines and status as ever, one line why, no entry.
chmod 444 "$db"
mkdir -m 777 "$out/tmp"
setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$out/tmp" HOME="$out/tmp" \
  "$cli" bench --level low --size $size --plot "$out/tmp/curve.svg" >"$out/stdout" 2>"$out/stderr" ||
  fail "read-only history: exit $?: $(cat "$out/stderr")"
runs=$(grep -Ec '^Run [1-8]: [0-9]+ Polygons - [0-9.]+ FPS/sec\. - \[[0-9]+%\]$' "$out/stdout")
lines=$(grep -Ec '^Run [1-8]: ' "$out/stdout")  # with the runs a failed level did not reach
[ "$runs" -ge 2 ] && [ "$(wc -l <"$out/stdout")" -eq $((lines + 3)) ] || fail "read-only history, lines: $(cat "$out/stdout")"
head -n 1 "$out/stdout" | grep -Eq '^ Reached graphic \(Low\) score: [0-9.]+ FPS/sec\.( \(\*\))?$' || fail "score line: $(cat "$out/stdout")"
grep -q "read-only.*results.sqlite.*This result is not in the history\.$" "$out/stderr" || fail "read-only message: $(cat "$out/stderr")"
[ "$("$cli" history --json | json 'len(d["results"])')" = 2 ] || fail "read-only database changed"
# One dot per run and series on the curve, and one per legend entry.
[ "$(grep -Eo '<ellipse|<circle' "$out/tmp/curve.svg" | wc -l)" -eq $((2 * runs + 2)) ] || fail "curve points: $(grep -Ec '<ellipse|<circle' "$out/tmp/curve.svg")"
echo "results commands: ok"
