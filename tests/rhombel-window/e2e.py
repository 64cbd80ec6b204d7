#!/usr/bin/python3
"""The desktop program end to end under Xvfb (started and stopped here, by pid).

usage: e2e.py RHOMBEL
Skips (exit 0 with a note) when Xvfb, xdotool or ImageMagick is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run_plain(args, env):
    """The program without a display: its error stream and exit code."""
    p = subprocess.run([PROGRAM] + args, env=env, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stderr


def command_line_cases(scratch):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
    cases = [
        (["--help"], "The player in a window of its own"),
        (["-V"], "Rhombel 1.1.0"),
        (["--osc-in", "x"], "error: --osc-in: 'x' is not a whole number from 0 to 65535"),
        (["--osc-in", "70000"], "error: --osc-in: '70000' is not a whole number from 0 to 65535"),
        (["a.mid", "b.mid"], "error: The following argument was not expected: b.mid"),
        (["--delay"], "error: --delay: 1 required DELAY missing"),
    ]
    for args, first in cases:
        code, err = run_plain(args, env)
        check(code == 2 and err.splitlines()[0] == first, f"{args}: exit {code}, {err.splitlines()[:1]}")
    code, err = run_plain(["--preset-file", os.path.join(scratch, "missing.json"), "--silent"], env)
    check(code == 2 and err.strip() != "", f"a start-up failure: exit {code}, {err.strip()[:80]}")


class Xvfb:
    def __init__(self, width, height):
        self.display = None
        for n in range(120, 160):
            if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
                self.display = f":{n}"
                break
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"):
                break
            time.sleep(0.05)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def x(cmd, env, timeout=20):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout).stdout.strip()


def pixels(path, points, env):
    fmt = "\\n".join(f"%[hex:p{{{px},{py}}}]" for px, py in points)
    return x(["convert", path, "-format", fmt, "info:"], env).split("\n")


def window_case(scratch, width, height, checks, quit_key):
    """Starts the program on a screen of that size, sizes its window to the screen and
    gives each (actions, [(point, colour)]) step its pixel checks; ends with the quit key
    (nothing is unsaved, so Ctrl+Q asks nothing either)."""
    xs = Xvfb(width, height)
    env = dict(os.environ)
    env.update(DISPLAY=xs.display, RHOMBEL_HOME=os.path.join(scratch, "home"), XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               RHOMBEL_TEST_NO_REDRAW="1")
    app = None
    try:
        app = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        wid = x(["xdotool", "search", "--sync", "--name", "^Rhombel$"], env, timeout=30).split("\n")[0]
        check(wid != "", f"{width}x{height}: the window titled Rhombel")
        x(["xdotool", "windowmove", wid, "0", "0"], env)
        x(["xdotool", "windowsize", "--sync", wid, str(width), str(height)], env)
        time.sleep(0.8)
        for n, (actions, want) in enumerate(checks):
            for a in actions:
                x(["xdotool"] + a, env)
            if actions:
                time.sleep(0.8)
            # A busy machine may take a while to draw a large window: look again for a
            # few seconds before judging.
            shot = os.path.join(scratch, f"shot-{width}-{n}.png")
            for _ in range(20):
                x(["import", "-window", "root", shot], env)
                got = pixels(shot, [p for p, _ in want], env)
                if got == [c for _, c in want]:
                    break
                time.sleep(0.3)
            for (p, colour), g in zip(want, got):
                check(g == colour, f"{width}x{height} step {n}: pixel {p} is {g}, want {colour}")
        x(["xdotool", "key", quit_key], env)
        code = app.wait(timeout=30)
        out = app.stdout.read()
        check(code == 0, f"{quit_key} ends with exit {code} {out.strip()[:200]}")
        settings = os.path.join(scratch, "config", "Ferrowick", "Rhombel", "settings.json")
        check(os.path.exists(settings), "the settings file is written")
        check(os.path.isdir(os.path.join(scratch, "home", "presets")), "the home folder has its presets folder")
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        xs.stop()


def main():
    for tool in ("Xvfb", "xdotool", "import", "convert"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 0
    with tempfile.TemporaryDirectory(prefix="rhombel-window-") as scratch:
        command_line_cases(scratch)
        window_case(scratch, 1600, 992, [
            ([], [((4, 37), "101216"), ((4, 17), "1E222C"), ((1545, 8), "323C50"), ((1434, 17), "323C50"),
                  ((1545, 26), "323C50")]),
            ([["mousemove", "1545", "17"], ["click", "1"], ["mousemove", "800", "500"]],
             [((1545, 8), "3A96DD"), ((4, 17), "1E222C")]),
        ], "ctrl+Escape")
        window_case(scratch, 3200, 1984, [
            ([], [((4, 60), "1E222C"), ((4, 74), "101216"), ((3090, 16), "323C50"), ((3090, 50), "323C50"), ((3090, 60), "1E222C")]),
        ], "ctrl+q")
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
