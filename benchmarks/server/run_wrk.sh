#!/bin/sh
# Speed of the results service, driven by wrk on 127.0.0.1 only:
#   benchmarks/server/run_wrk.sh [ROWS [SECONDS [sqlite|postgresql]]]
# Fills the database with ROWS results through the store (server_seed,
# default 1,000,000), then measures GET /healthz (the HTTP layer's ceiling),
# the list, the rank, the leaderboard page and ingest at that count, and the
# page's size plain and compressed. Prints p50, p99 and requests a second,
# and each read's share of /healthz. Asserts no figure; fails only when a
# request was answered with an error or not at all.
# The reads run twice: on a server with its answer cache off (--cache-mb 0,
# every request computed) and on one with it on (repeated requests answered
# from memory after one generation lookup); CACHE=off or CACHE=on runs one.
# CONNECTIONS (default 8; ingest INGEST_CONNECTIONS, default 64: results
# arriving together share a commit) and THREADS (the server's, default 16)
# tune the load;
# PostgreSQL runs with fsync on unless LUMBRIX_PG_FSYNC=off.
# SEEDED=1 with LUMBRIX_TEST_DATABASE=FILE measures a database filled before.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LUMBRIX_BUILD:-$root/build}
server=${LUMBRIX_SERVER:-$build/src/server/lumbrix2-server}
seed=${LUMBRIX_SEED:-$build/benchmarks/server/server_seed}
rows=${1:-1000000}
seconds=${2:-10}
kind=${3:-sqlite}
connections=${CONNECTIONS:-8}
record=$root/tests/fuzz/seeds/fuzz_server_record/valid_low.json
for exe in "$server" "$seed"; do
  [ -x "$exe" ] || { echo "build $(basename "$exe") first (cmake --build build --target $(basename "$exe"))" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

if [ "$kind" = postgresql ] && [ -z "${LUMBRIX_TEST_DATABASE:-}" ]; then
  LUMBRIX_PG_FSYNC=${LUMBRIX_PG_FSYNC:-on} exec "$root/tests/unit/server/with_postgres.sh" "$0" "$rows" "$seconds" postgresql
fi
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "$pid" ] && wait $pid 2>/dev/null; rm -rf "$work"' EXIT
database=${LUMBRIX_TEST_DATABASE:-$work/results.sqlite}

[ -n "${SEEDED:-}" ] || "$seed" "$database" "$rows" "$record"

start_server() {
  # Emptied first: the port must not be read from the last server's log.
  : >"$work/log"
  "$server" --listen 127.0.0.1:0 --database "$database" --writes-per-minute 0 --threads "${THREADS:-16}" "$@" 2>"$work/log" &
  pid=$!
  port=""
  for _ in $(seq 600); do
    port=$(sed -n 's#.*serving http://127.0.0.1:\([0-9]*\)/.*#\1#p' "$work/log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$work/log" >&2; exit 1; }
  base=http://127.0.0.1:$port
}
stop_server() {
  kill "$pid"
  wait "$pid" || true
  pid=""
}

failed=0
run() { # name, wrk arguments...
  name=$1; shift
  wrk -t2 -c"${c:-$connections}" -d"${seconds}s" --latency "$@" >"$work/wrk" 2>&1 || true
  awk -v name="$name" -v healthz="$healthz" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^ +50%/ { p50 = ms($2) } /^ +99%/ { p99 = ms($2) } /Requests\/sec/ { rps = $2 }
    END { share = healthz > 0 ? sprintf("%7.0f%%", 100 * rps / healthz) : "";
          printf "%-46s %10.0f %10.2f %10.2f %8s\n", name, rps, p50, p99, share }' "$work/wrk"
  if grep -q -E "Non-2xx|Socket errors" "$work/wrk" || ! grep -q "Requests/sec" "$work/wrk"; then
    cat "$work/wrk" >&2
    failed=1
  fi
  [ -z "$healthz" ] && healthz=$(awk '/Requests\/sec/ { print $2 }' "$work/wrk")
  return 0
}
reads() { # title
  echo "$kind, $rows results, $1, $connections connections, ${seconds} s each, load $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-46s %10s %10s %10s %8s\n' "request" "req/s" "p50 ms" "p99 ms" "/healthz"
  healthz=""
  run "GET /healthz" "$base/healthz"
  run "GET /api/v1/results?level=LOW&limit=50" "$base/api/v1/results?level=LOW&limit=50"
  run "GET /api/v1/rank?level=low&scoreFps=500&gpu=GPU 42" "$base/api/v1/rank?level=low&scoreFps=500&gpu=GPU%2042"
  run "GET /" "$base/"
  run "GET /?level=med&hideflagged=1&driver=Mesa 22.3.3" "$base/?level=med&hideflagged=1&driver=Mesa%2022.3.3"
  run "GET / (gzip)" -H "Accept-Encoding: gzip" "$base/"
}

if [ "${CACHE:-both}" != on ]; then
  start_server --cache-mb 0
  reads "cache off"
  stop_server
fi
start_server
[ "${CACHE:-both}" != off ] && reads "cache on"
c=${INGEST_CONNECTIONS:-64} RECORD=$record run "POST /api/v1/results (ingest)" -s "$root/benchmarks/server/ingest.lua" "$base/api/v1/results"

plain=$(curl -s "$base/" | wc -c)
packed=$(curl -s -H "Accept-Encoding: gzip" "$base/" | wc -c)
encoding=$(curl -s -o /dev/null -D - -H "Accept-Encoding: gzip" "$base/" | tr -d '\r' | sed -n 's/^Content-Encoding: //Ip')
echo "GET / is $plain bytes, $packed bytes with Content-Encoding: ${encoding:-none}"
stop_server
exit "$failed"
