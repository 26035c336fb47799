#!/bin/sh
# lumbrix2-cli sysinfo --report on what is no report file: a folder, a named
# pipe (which must not block), a device (which must not be read without end)
# and a missing file each end at once with exit 1 and one line naming the file.
#   check_sysinfo_report_errors.sh PATH/lumbrix2-cli
cli="$1"
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkfifo "$work/pipe"
for case in "$work:is a folder" "$work/pipe:is a named pipe" "/dev/zero:is a device" \
            "$work/missing:No such file or directory"; do
  file=${case%%:*}
  says=${case#*:}
  timeout 20 "$cli" sysinfo --report "$file" >"$work/stdout" 2>"$work/stderr"
  rc=$?
  [ "$rc" -eq 1 ] || fail "$file: exit $rc"
  [ -s "$work/stdout" ] && fail "$file: printed $(cat "$work/stdout")"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$file: said $(cat "$work/stderr")"
  grep -qF "sysinfo: cannot read $file: $says" "$work/stderr" || fail "$file: said $(cat "$work/stderr")"
done
echo "sysinfo --report errors: ok"
