#!/usr/bin/python3
"""Runs the box pictures on a display of its own (Xvfb, started and stopped here by pid).

usage: shots.py PROGRAM OUTDIR
Skips (exit 0 with a note) when Xvfb is missing.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb import Xvfb  # noqa: E402

PROGRAM, OUTDIR = sys.argv[1], sys.argv[2]

if shutil.which("Xvfb") is None:
    print("skipped: no Xvfb")
    sys.exit(0)

xvfb = Xvfb(1920, 1080)
try:
    env = dict(os.environ, DISPLAY=xvfb.display)
    env.pop("WAYLAND_DISPLAY", None)
    env["XDG_CONFIG_HOME"] = os.path.join(OUTDIR, "config")
    # About 40 s alone; drawn in software, beside the other tests on two busy cores it has
    # taken over 100 s.
    done = subprocess.run([PROGRAM, OUTDIR], env=env, timeout=540)
    sys.exit(done.returncode)
finally:
    xvfb.stop()
