#!/bin/sh
# Speed of the results service, driven by wrk on 127.0.0.1 only:
#   benchmarks/server/run_wrk.sh [ROWS [SECONDS [sqlite|postgresql]]]
# Seeds ROWS results straight into the database with SQL (default 1,000,000),
# then measures GET /healthz (the HTTP layer's ceiling), GET /api/v1/results
# and GET /api/v1/rank at that count, and ingest (POST /api/v1/results).
# Prints wrk's figures; asserts nothing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
server=${LUMBRIX_SERVER:-$root/build/src/server/lumbrix2-server}
rows=${1:-1000000}
seconds=${2:-10}
kind=${3:-sqlite}
record=$root/tests/fuzz/seeds/fuzz_server_record/valid_low.json
[ -x "$server" ] || { echo "build lumbrix2-server first (cmake --build build --target lumbrix2-server)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

if [ "$kind" = postgresql ] && [ -z "${LUMBRIX_TEST_DATABASE:-}" ]; then
  exec "$root/tests/unit/server/with_postgres.sh" "$0" "$rows" "$seconds" postgresql
fi
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
database=${LUMBRIX_TEST_DATABASE:-$work/results.sqlite}

start() {
  "$server" --listen 127.0.0.1:0 --database "$database" --writes-per-minute 0 --threads 4 2>"$work/log" &
  pid=$!
  port=""
  for _ in $(seq 300); do
    port=$(sed -n 's#.*serving http://127.0.0.1:\([0-9]*\)/.*#\1#p' "$work/log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$work/log" >&2; exit 1; }
}
stop() { kill "$pid"; wait "$pid" || true; }

start; stop  # the schema
columns="content_hash, delete_key_hash, received_utc, source, level, score_fps, failed, canvas_width, canvas_height,
  gpu, vendor, driver, renderer, os, compare_key, memory_clock_mhz, record"
values="'seed-' || x, 'x', '2026-12-13T00:00:00Z', 'seed',
  CASE x % 3 WHEN 0 THEN 'Low' WHEN 1 THEN 'Med.' ELSE 'High' END, (x * 7919 % 20000) / 10.0, 0, 371, 224,
  'GPU ' || (x % 500), 'Other', 'Mesa 22.3.6', 'GPU ' || (x % 500), 'Debian GNU/Linux 12', 'DDR4DUAL', 1600 + x % 800, '{}'"
# The rank counts per tenth of a frame per second, as the server keeps them.
buckets="DELETE FROM rank_buckets; INSERT INTO rank_buckets (level, canvas_width, canvas_height, score_tenths, n) SELECT level, canvas_width, canvas_height, CAST(ROUND(score_fps * 10) AS BIGINT), COUNT(*) FROM results WHERE level IS NOT NULL GROUP BY level, canvas_width, canvas_height, CAST(ROUND(score_fps * 10) AS BIGINT)"
t0=$(date +%s.%N)
if [ "$kind" = postgresql ]; then
  host=${database#*host=}
  "$LUMBRIX_PG_BIN/psql" -q -h "$host" -U lumbrix postgres \
    -c "INSERT INTO results ($columns) SELECT $values FROM generate_series(1, $rows) AS g(x); $buckets; ANALYZE;"
else
  /usr/bin/python3 - "$database" "$rows" "$columns" "$values" "$buckets" <<'PY'
import sqlite3, sys
db, rows, columns, values, buckets = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
c = sqlite3.connect(db)
c.execute(f"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < {rows}) "
          f"INSERT INTO results ({columns}) SELECT {values} FROM n")
c.executescript(buckets)
c.execute("ANALYZE")
c.commit()
PY
fi
echo "seeded $rows results ($kind) in $(python3 -c "import sys; print(round(float(sys.argv[2]) - float(sys.argv[1]), 1))" "$t0" "$(date +%s.%N)") s"

start
run() { # name, wrk arguments...
  name=$1; shift
  echo "== $name"
  wrk -t2 -c16 -d"${seconds}s" --latency "$@" | grep -E 'Requests/sec|Latency  |^ +(50|90|99)%|Non-2xx|requests in'
}
run "GET /healthz" "http://127.0.0.1:$port/healthz"
run "GET /api/v1/results?level=LOW&limit=50" "http://127.0.0.1:$port/api/v1/results?level=LOW&limit=50"
run "GET /api/v1/rank?level=low&scoreFps=500&gpu=GPU 42" "http://127.0.0.1:$port/api/v1/rank?level=low&scoreFps=500&gpu=GPU%2042"
RECORD=$record run "POST /api/v1/results (ingest)" -s "$root/benchmarks/server/ingest.lua" "http://127.0.0.1:$port/api/v1/results"
stop
