#!/bin/sh
# Runs a command with LUMBRIX_TEST_DATABASE naming a fresh PostgreSQL cluster
# in a temporary folder, run by an ordinary user and reached through a Unix
# socket only. The cluster and its folder go when the command ends. It runs
# without fsync unless LUMBRIX_PG_FSYNC=on (speed runs want it on).
set -eu
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL is not installed (package postgresql)" >&2; exit 1; }
dir=$(mktemp -d /tmp/lumbrix-pg-XXXXXX)
as_user() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$dir"
  as_user() { runuser -u nobody -- "$@"; }
fi
cleanup() {
  as_user "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM
as_user "$bin/initdb" -D "$dir/data" -U lumbrix -A trust -E UTF8 --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
as_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-k $dir -c listen_addresses='' -c fsync=${LUMBRIX_PG_FSYNC:-off} -c max_connections=200" start >/dev/null ||
  { cat "$dir/server.log" >&2; exit 1; }
LUMBRIX_TEST_DATABASE="postgresql://lumbrix@/postgres?host=$dir" LUMBRIX_PG_BIN="$bin" LUMBRIX_PG_DATA="$dir/data" "$@"
