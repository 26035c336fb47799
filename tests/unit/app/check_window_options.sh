#!/bin/sh
# lumbrix2's command line: --help and --version print and exit 0 with no
# display at all (and no window, no private folder); an option or argument it
# does not take is a usage error, exit 2; output that cannot be written, exit 1.
#   check_window_options.sh PATH/lumbrix2 VERSION
program="$1"
version="$2"
fail() { echo "FAIL: $*"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
mkdir "$out/tmp"
run() {  # args...: without any display, a private TMPDIR and HOME
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TMPDIR="$out/tmp" HOME="$out" timeout 20 "$program" "$@" \
    >"$out/stdout" 2>"$out/stderr"
}

# args | exit | first line of stdout (or of stderr when the exit is not 0)
while IFS='|' read -r args status first; do
  # shellcheck disable=SC2086
  run $args
  rc=$?
  [ "$rc" -eq "$status" ] || fail "'$args' exited with $rc: $(cat "$out/stderr")"
  if [ "$status" -eq 0 ]; then
    [ -s "$out/stderr" ] && fail "'$args' wrote to stderr: $(cat "$out/stderr")"
    head -n 1 "$out/stdout" | grep -qxF "$first" || fail "'$args' printed: $(cat "$out/stdout")"
  else
    [ -s "$out/stdout" ] && fail "'$args' printed to stdout: $(cat "$out/stdout")"
    head -n 1 "$out/stderr" | grep -qxF "$first" || fail "'$args' said: $(cat "$out/stderr")"
    grep -qxF "usage: lumbrix2 [options]" "$out/stderr" || fail "'$args': no usage line"
  fi
  [ -z "$(ls -A "$out/tmp")" ] || fail "'$args' left $(ls -A "$out/tmp")"
done <<CASES
--help|0|Usage: lumbrix2 [options]
-h|0|Usage: lumbrix2 [options]
--version|0|lumbrix2 $version
-v|0|lumbrix2 $version
-platform offscreen --version|0|lumbrix2 $version
--frobnicate|2|lumbrix2: unknown option '--frobnicate'
results.txt|2|lumbrix2: unexpected argument 'results.txt'
CASES
run --help
grep -q -- "--version" "$out/stdout" || fail "--help does not show --version"

env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version >/dev/full 2>"$out/stderr"
rc=$?
[ "$rc" -eq 1 ] || fail "--version into /dev/full exited with $rc"
grep -qxF "lumbrix2: cannot write the output: No space left on device" "$out/stderr" ||
  fail "--version into /dev/full said: $(cat "$out/stderr")"
echo "window options: ok"
