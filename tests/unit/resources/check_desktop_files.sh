#!/bin/sh
# check_desktop_files.sh RESOURCES: validates the desktop entry and the
# metainfo, checks that both name the same application, and formats each man
# page with warnings on. Exit 77 when a validator is missing.
set -u
res=$1
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
status=0
fail() { echo "FAIL: $*"; status=1; }

desktop=$(ls "$res"/desktop/*.desktop)
metainfo=$(ls "$res"/desktop/*.metainfo.xml)
# Hints count too: desktop-file-validate exits 0 on them.
out=$(desktop-file-validate "$desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate $metainfo"

# The metainfo launches the entry by its file name, and the entry's Exec and
# Icon are what the package installs.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$desktop")" = "$id.desktop" ] || fail "desktop entry $(basename "$desktop") is not $id.desktop"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not launch $id.desktop"
grep -qx 'Exec=lumbrix2' "$desktop" || fail "Exec is not lumbrix2"
grep -qx 'Icon=lumbrix2' "$desktop" || fail "Icon is not lumbrix2"
grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo has no default screenshot"
grep -q '<release version=' "$metainfo" || fail "metainfo has no release"

for page in "$res"/man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
[ $status -eq 0 ] && echo "desktop entry, metainfo and man pages are valid"
exit $status
