#!/bin/sh
# lumbrix2-cli's own options and usage errors: --help and --version on stdout
# with exit 0; a command's help the same whichever way it is asked for; an
# unknown command, option or argument names what is wrong on stderr, shows
# the usage line and exits 2 with nothing on stdout.
#   check_cli_conventions.sh PATH/lumbrix2-cli VERSION
cli="$1"
version="$2"
fail() { echo "FAIL: $*"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT

"$cli" --version >"$out/stdout" 2>"$out/stderr" || fail "--version exited with $?"
[ "$(cat "$out/stdout")" = "lumbrix2-cli $version" ] || fail "--version: $(cat "$out/stdout")"
[ -s "$out/stderr" ] && fail "--version wrote to stderr: $(cat "$out/stderr")"

for args in --help -h help; do
  "$cli" $args >"$out/stdout" 2>"$out/stderr" || fail "$args exited with $?"
  head -n 1 "$out/stdout" | grep -qx "Usage: lumbrix2-cli COMMAND \[options\]" || fail "$args: $(head -n 1 "$out/stdout")"
  for command in bench sysinfo; do
    grep -q "^  $command  " "$out/stdout" || fail "$args does not list $command"
  done
done

# What "(*)" and "(failed)" after a score mean is in the help that shows them.
for case in '--help:"(*)" after a score, "(failed)" in history and compare: ' 'help bench:"(*)" after the score: ' \
            'help history:"(failed)" after a score: '; do
  # shellcheck disable=SC2086
  "$cli" ${case%%:*} >"$out/stdout" 2>&1 || fail "${case%%:*} exited with $?"
  grep -qF "${case#*:}a run counted fewer than 10 frames" "$out/stdout" || fail "${case%%:*}: $(cat "$out/stdout")"
done

# Each command's help, asked for three ways, with the options it takes.
for case in "bench:--level --json --quiet --output --size --submit" "sysinfo:--report --normalised --json" \
            "submit:--server --yes" "unshare:--server --yes"; do
  command=${case%%:*}
  "$cli" "$command" --help >"$out/help" 2>"$out/stderr" || fail "$command --help exited with $?"
  head -n 1 "$out/help" | grep -q "^Usage: lumbrix2-cli $command " || fail "$command --help: $(head -n 1 "$out/help")"
  for option in ${case#*:}; do
    grep -q -- "$option" "$out/help" || fail "$command --help does not show $option"
  done
  for asked in "help $command" "--help $command"; do
    # shellcheck disable=SC2086
    "$cli" $asked >"$out/stdout" 2>"$out/stderr" || fail "'$asked' exited with $?"
    cmp -s "$out/help" "$out/stdout" || fail "'$asked' differs from '$command --help'"
  done
done

# args | what stderr's first line says
while IFS='|' read -r args says; do
  # shellcheck disable=SC2086
  "$cli" $args >"$out/stdout" 2>"$out/stderr"
  rc=$?
  [ "$rc" -eq 2 ] || fail "'$args' exited with $rc"
  [ -s "$out/stdout" ] && fail "'$args' printed to stdout: $(cat "$out/stdout")"
  head -n 1 "$out/stderr" | grep -qxF "$says" || fail "'$args' said: $(cat "$out/stderr")"
  grep -q "^usage: lumbrix2-cli " "$out/stderr" || fail "'$args': no usage line"
done <<'CASES'
|lumbrix2-cli: no command given
frobnicate|lumbrix2-cli: unknown command 'frobnicate'
--frobnicate|lumbrix2-cli: Unknown option 'frobnicate'.
help frobnicate|lumbrix2-cli: unknown command 'frobnicate'
help bench sysinfo|lumbrix2-cli: help takes one command
bench --level low --frobnicate|lumbrix2-cli bench: Unknown option 'frobnicate'.
bench --level|lumbrix2-cli bench: Missing value after '--level'.
bench --level low extra|lumbrix2-cli bench: unexpected argument 'extra'
sysinfo --frobnicate|lumbrix2-cli sysinfo: Unknown option 'frobnicate'.
sysinfo extra|lumbrix2-cli sysinfo: unexpected argument 'extra'
sysinfo --report|lumbrix2-cli sysinfo: Missing value after '--report'.
CASES
# Output that cannot be written is a failure, whatever the command printed.
for args in --help --version "help bench" "history --limit 1" sysinfo; do
  # shellcheck disable=SC2086
  XDG_DATA_HOME="$out/data" "$cli" $args >/dev/full 2>"$out/stderr"
  rc=$?
  [ "$rc" -eq 1 ] || fail "'$args' into /dev/full exited with $rc"
  tail -n 1 "$out/stderr" | grep -qxF "lumbrix2-cli: cannot write the output: No space left on device" ||
    fail "'$args' into /dev/full said: $(cat "$out/stderr")"
done
echo "command-line conventions: ok"
