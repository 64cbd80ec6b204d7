#!/usr/bin/python3
"""Runs the box pictures on a display of its own (Xvfb, started and stopped here by pid).

usage: shots.py PROGRAM OUTDIR
Skips (exit 0 with a note) when Xvfb is missing.
"""
import os
import shutil
import subprocess
import sys
import time

PROGRAM, OUTDIR = sys.argv[1], sys.argv[2]

if shutil.which("Xvfb") is None:
    print("skipped: no Xvfb")
    sys.exit(0)

display = None
for n in range(160, 200):
    if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
        display = f":{n}"
        break
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x992x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    for _ in range(100):
        if os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
            break
        time.sleep(0.05)
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    env["XDG_CONFIG_HOME"] = os.path.join(OUTDIR, "config")
    done = subprocess.run([PROGRAM, OUTDIR], env=env, timeout=100)
    sys.exit(done.returncode)
finally:
    xvfb.terminate()
    try:
        xvfb.wait(timeout=10)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()
