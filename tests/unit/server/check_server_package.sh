#!/bin/sh
# Makes the lumbrix2-server package from a built tree (BUILD_DIR) and checks
# what a server machine gets from it: no Qt Gui, Widgets, OpenGL or X11 among
# its dependencies, the program (which runs), its unit, man page, copyright
# and changelog; lintian's verdict where lintian is installed; and that the
# program's own install leaves the server out, so the two packages never
# ship one file twice.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackServerConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/lumbrix2-server_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | grep -E '^ *(libqt6(widgets|gui|opengl)|libx11|libxcb|libgl|libegl|qt6-qpa)' &&
  fail "the server package pulls in a display library"
echo "$depends" | grep -q libqt6sql6-sqlite || fail "no SQLite driver among the dependencies"

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/files"
for f in ./usr/bin/lumbrix2-server ./lib/systemd/system/lumbrix2-server.service \
         ./usr/share/man/man1/lumbrix2-server.1.gz ./usr/share/doc/lumbrix2-server/copyright \
         ./usr/share/doc/lumbrix2-server/changelog.Debian.gz; do
  grep -qx "$f" "$work/files" || fail "$f is not in the package"
done
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/lumbrix2-server" --version || fail "the packaged program does not run"

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
    { grep -v 'root privileges' "$work/lintian" >&2; fail "lintian"; }
fi

DESTDIR="$work/program" cmake --install "$build" >/dev/null
find "$work/program" -name 'lumbrix2-server*' | grep . && fail "the program's install carries the server"
echo "ok: $(basename "$deb")"
