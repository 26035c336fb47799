#!/usr/bin/python3
"""compare_records.py SCHEMA WINDOW_RECORD CLI_RECORD: a whole Low level's
record from the window and from lumbrix2-cli bench, both valid under the
schema, hold the same keys at every depth and differ only where the canvas,
the priority or the measurement does."""
import json
import subprocess
import sys
import os

schema, window_file, cli_file = sys.argv[1:4]
here = os.path.dirname(os.path.abspath(__file__))
if subprocess.call([os.path.join(here, "validate_result.py"), schema, window_file, cli_file]) != 0:
    sys.exit(1)
window = json.load(open(window_file, encoding="utf-8"))
cli = json.load(open(cli_file, encoding="utf-8"))


def keys(value, path=""):
    """Every key path; list items share one path."""
    out = set()
    if isinstance(value, dict):
        for k, v in value.items():
            out.add(path + "/" + k)
            out |= keys(v, path + "/" + k)
    elif isinstance(value, list):
        for v in value:
            out |= keys(v, path + "[]")
    return out


failed = False
only_window, only_cli = keys(window) - keys(cli), keys(cli) - keys(window)
if only_window or only_cli:
    print("keys only in the window's record: %s; only in the command line's: %s" % (sorted(only_window), sorted(only_cli)))
    failed = True
# What must be alike: the format, the program, the level, the renderer and the machine.
for key in ("format", "programVersion", "level", "renderer", "glVersion", "machineHash"):
    if window[key] != cli[key]:
        print("%s: window %r, command line %r" % (key, window[key], cli[key]))
        failed = True
if (window["canvas"]["kind"], cli["canvas"]["kind"]) != ("window", "headless"):
    print("canvas kinds: %r, %r" % (window["canvas"]["kind"], cli["canvas"]["kind"]))
    failed = True
sys.exit(1 if failed else 0)
