#!/bin/sh
# lumbrix2-cli devices and --gpu as a user meets them:
#   - devices on this machine lists its GPUs or says plainly there is none (exit 0);
#   - devices --root on fixture machines (hybrid laptop, no GPU);
#   - --gpu naming no GPU ends with one clear line and exit 2 before any command runs;
#   - a settings file naming no GPU is a warning, not an error.
#   check_devices_command.sh PATH/lumbrix2-cli FIXTURES
cli="$1"
fixtures="$2"
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

"$cli" devices >"$work/out" 2>"$work/err" || fail "devices: exit $?: $(cat "$work/err")"
if grep -q '^No GPU: ' "$work/out"; then
  grep -qx 'No GPU: /sys/class/drm has no render node; OpenGL renders in software (Mesa llvmpipe).' "$work/out" ||
    fail "devices: $(cat "$work/out")"
else
  grep -q '^0  .*  driver .*  /dev/dri/renderD[0-9]*' "$work/out" || fail "devices: $(cat "$work/out")"
  [ "$(grep -c '  default$' "$work/out")" -eq 1 ] || fail "devices: not one default: $(cat "$work/out")"
fi

"$cli" devices --root "$fixtures/gpus_intel_nvidia" >"$work/out" 2>"$work/err" || fail "hybrid: exit $?"
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "hybrid: $(cat "$work/out")"
grep -q '^0  0000:00:02\.0  Intel .*\[8086:9a49\]  driver i915  /dev/dri/renderD128  default$' "$work/out" ||
  fail "hybrid, Intel: $(cat "$work/out")"
grep -q '^1  0000:01:00\.0  NVIDIA .*\[10de:25a0\]  driver nvidia  /dev/dri/renderD129$' "$work/out" ||
  fail "hybrid, NVIDIA: $(cat "$work/out")"

"$cli" devices --root "$fixtures/gpus_none" >"$work/out" 2>"$work/err" || fail "none: exit $?"
grep -qx "No GPU: $fixtures/gpus_none/sys/class/drm has no render node; OpenGL renders in software (Mesa llvmpipe)." \
  "$work/out" || fail "none: $(cat "$work/out")"

for args in "--gpu 99 bench --level low" "--gpu=0000:7f:1f.7 sysinfo" "--gpu renderD200 devices"; do
  # shellcheck disable=SC2086
  timeout 20 "$cli" $args >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 2 ] || fail "$args: exit $rc"
  [ -s "$work/out" ] && fail "$args: printed $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$args: said $(cat "$work/err")"
  grep -Eq '^lumbrix2-cli: --gpu [^ ]+: no (such GPU|GPU with a render node on this machine)' "$work/err" ||
    fail "$args: said $(cat "$work/err")"
done
# What a terminal would act on is shown escaped, a long value cut.
timeout 20 "$cli" --gpu "$(printf 'x\033[2J\033]0;owned\007')" devices >"$work/out" 2>"$work/err"
[ $? -eq 2 ] || fail "--gpu with escapes: exit $?"
grep -qF 'lumbrix2-cli: --gpu x\x1b[2J\x1b]0;owned\x07: no ' "$work/err" || fail "--gpu with escapes: said $(cat "$work/err")"
timeout 20 "$cli" --gpu "$(printf '%0500d' 1)" devices >"$work/out" 2>"$work/err"
[ "$(wc -c <"$work/err")" -lt 300 ] || fail "a long --gpu is shown whole: $(cat "$work/err")"
"$cli" --gpu 99 --help >/dev/null 2>"$work/err" || fail "--gpu 99 --help: exit $?"  # help renders nothing
timeout 20 "$cli" --gpu >"$work/out" 2>"$work/err"
[ $? -eq 2 ] && grep -q "^lumbrix2-cli: Missing value after '--gpu'" "$work/err" || fail "--gpu alone: $(cat "$work/err")"
"$cli" --gpu default devices >/dev/null 2>"$work/err" || fail "--gpu default: exit $?"
[ -s "$work/err" ] && fail "--gpu default: said $(cat "$work/err")"

# An unpacked copy keeps its settings beside it: a stale choice there warns and the default renders.
mkdir "$work/unpacked" && cp "$cli" "$work/unpacked/lumbrix2-cli" || exit 1
printf '[Main]\r\nGPU=0000:7f:1f.7\r\n' >"$work/unpacked/Lumbrix2_preview.cfg"
"$work/unpacked/lumbrix2-cli" devices >/dev/null 2>"$work/err" || fail "stale setting: exit $?"
grep -q "Lumbrix2_preview.cfg: GPU=0000:7f:1f.7: no .*; the default GPU renders$" "$work/err" ||
  fail "stale setting: said $(cat "$work/err")"
echo "devices and --gpu: ok"
