#!/usr/bin/python3
"""The desktop program's boxes on an X server of the test's own (Xvfb) with a window
manager (openbox), both started and stopped here by pid, on a D-Bus session of the test's
own, where the boxes' accessibility tree is read:
- --help and --version with a display and no terminal are printed at once, exit 0, and no
  box; a refused command line goes to the error stream and a box, and ends 2 once the box
  is closed;
- the box of a start-up failure goes with the program when a signal ends it;
- the MIDI file box: owned by the program's window (WM_TRANSIENT_FOR), the song archive
  among the places of its side pane, kept above the window when the window is clicked,
  and shown in front again with the window after it was minimized;
- ending the program with the box open (Ctrl+Q, SIGTERM, SIGKILL) leaves no box behind;
- the window asks the window manager for its smallest size, where every label fits.

usage: boxes_e2e.py RHOMBEL [SHOT.png]
Skips (exit 0 with a note) when a tool it needs is missing. SHOT, when given, receives a
screenshot of the MIDI file box.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb import Xvfb  # noqa: E402

PROGRAM = sys.argv[1]
GROOVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "groove.mid")
SHOT = sys.argv[2] if len(sys.argv) > 2 else None
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def x(cmd, env, timeout=60):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout).stdout.strip()


def until(test, seconds=120, step=0.2):
    """The first true value of test() within `seconds` (a loaded machine starts a window
    slowly), else its last value."""
    end = time.monotonic() + seconds
    while True:
        got = test()
        if got or time.monotonic() > end:
            return got
        time.sleep(step)


def windows(env, *how):
    """The ids of the shown windows that xdotool finds (decimal texts)."""
    return [w for w in x(["xdotool", "search", "--onlyvisible"] + list(how), env).split("\n") if w]


def boxes(env):
    return windows(env, "--class", "^rhombel-box$")


def prop(wid, name, env):
    """The value of a window's property as xprop prints it after the '=' or '#', or ''."""
    out = x(["xprop", "-root", name] if wid == "-root" else ["xprop", "-id", wid, name], env)
    for mark in ("# ", "= "):
        if mark in out:
            return out.split(mark, 1)[1].strip()
    return ""


def pid_of(wid, env):
    value = prop(wid, "_NET_WM_PID", env)
    return int(value) if value.isdigit() else 0


def gone(pid):
    """Whether the process has ended (a zombie nobody reaped counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def sidebar_places(app_name):
    """The labels of the places in the side pane of application `app_name`'s file box,
    read from its accessibility tree."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def labels(node, depth, out):
        if depth > 40:
            return
        try:
            role = node.get_role_name()
            name = node.get_name()
            count = node.get_child_count()
        except Exception:  # a node that went away while it was read
            return
        if role == "label" and depth > 0:
            out.append(name)
        for i in range(count):
            child = node.get_child_at_index(i)
            if child is not None:
                labels(child, depth + 1, out)

    def rows(node, depth, out):
        if depth > 40:
            return
        try:
            role = node.get_role_name()
            count = node.get_child_count()
        except Exception:
            return
        if role == "list item":
            found = []
            labels(node, 0, found)
            out.extend(found)
            return
        for i in range(count):
            child = node.get_child_at_index(i)
            if child is not None:
                rows(child, depth + 1, out)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == app_name:
            out = []
            rows(app, 0, out)
            return out
    return []


def command_line_cases(env, scratch):
    """The program started with no terminal (its own session, input from /dev/null, its
    output read by this script) while a display is there."""
    for args, first in [(["--version"], r"rhombel 1\.1\.0 \(build ([0-9a-f]{7}|unknown)\)"),
                        (["--help"], r"The player in a window of its own")]:
        start = time.monotonic()
        try:
            p = subprocess.run(["setsid", PROGRAM] + args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=30)
            code, out = p.returncode, p.stdout
        except subprocess.TimeoutExpired:
            code, out = None, ""
        check(code == 0 and re.fullmatch(first, (out.splitlines() or [""])[0]) is not None,
              f"{args} without a terminal: exit {code} after {time.monotonic() - start:.1f} s, {out.splitlines()[:1]}")
        check(boxes(env) == [], f"{args}: no box")
        # An output that takes nothing is said on the error stream and fails the run.
        with open("/dev/full", "wb") as full:
            p = subprocess.run(["setsid", PROGRAM] + args, env=env, stdin=subprocess.DEVNULL, stdout=full,
                               stderr=subprocess.PIPE, text=True, timeout=30)
        check(p.returncode == 2 and p.stderr == "error: cannot write to standard output: No space left on device\n",
              f"{args} > /dev/full: exit {p.returncode}, {p.stderr!r}")

    # A refused command line: the error stream and a box; closing the box ends it with 2.
    p = subprocess.Popen(["setsid", PROGRAM, "--bogus"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        shown = until(lambda: boxes(env))
        check(len(shown) == 1 and x(["xdotool", "getwindowname", shown[0]], env) == "Rhombel",
              f"--bogus without a terminal: a box titled Rhombel: {shown}")
        if shown:
            x(["xdotool", "windowactivate", "--sync", shown[0]], env)
            x(["xdotool", "key", "Return"], env)
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        err = p.stderr.read() if code is not None else ""
        check(code == 2 and err.startswith('error: unrecognized option "--bogus"'),
              f"--bogus: exit {code} once the box is closed, {err.splitlines()[:1]}")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()

    # A start-up failure's box goes with the program that a signal ends.
    p = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0", "--settings", os.path.join(scratch, "failing.json"),
                          "--preset-file", os.path.join(scratch, "missing.json")], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        shown = until(lambda: boxes(env))
        box_pid = pid_of(shown[0], env) if shown else 0
        check(box_pid > 0, f"a start-up failure: a box ({shown}, pid {box_pid})")
        p.send_signal(signal.SIGTERM)
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        check(code == -signal.SIGTERM, f"SIGTERM during the box ends the program: {code}")
        if box_pid:
            check(until(lambda: gone(box_pid), 10), "the box went with the program")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


# How the program is ended while its MIDI file box is open: a key to the window (sent to
# it, since the box holds the keyboard), or a signal. (name, key or signal, exit code)
ENDINGS = [
    ("Ctrl+Q", "ctrl+q", 0),
    ("SIGTERM", signal.SIGTERM, -signal.SIGTERM),
    ("SIGKILL", signal.SIGKILL, -signal.SIGKILL),
]


def midi_box_cases(env, scratch):
    home = os.path.join(scratch, "user")
    archive = os.path.join(home, "Documents", "Lyrandel", "midi_archive")
    os.makedirs(os.path.join(archive, "2025", "12"))
    os.makedirs(os.path.join(archive, "2024"))
    shutil.copy(GROOVE, os.path.join(archive, "2025", "12", "groove.mid"))
    for n, (name, ending, want) in enumerate(ENDINGS):
        run_env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(scratch, f"config-{n}"),
                       RHOMBEL_HOME=os.path.join(scratch, "rhombel-home"), RHOMBEL_TEST_NO_REDRAW="1")
        app = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0"], env=run_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            found = until(lambda: windows(env, "--class", "^rhombel$"))
            check(len(found) == 1, f"{name}: the program's window: {found}")
            if not found:
                continue
            wid = found[0]
            if n == 0:
                hints = x(["xprop", "-id", wid, "WM_NORMAL_HINTS"], env)
                check("program specified minimum size: 1120 by 680" in hints,
                      f"the window asks to be 1120 x 680 at least: {hints!r}")
            x(["xdotool", "windowactivate", "--sync", wid], env)
            time.sleep(0.5)
            x(["xdotool", "key", "o"], env)
            time.sleep(0.8)  # the list box opens
            x(["xdotool", "key", "Return"], env)
            title = "^Open MIDI: Lyrandel songs, 2025/12$"
            shown = until(lambda: windows(env, "--name", title))
            check(len(shown) == 1, f"{name}: o, Enter: the MIDI file box in the newest song folder: {shown}")
            if not shown:
                continue
            box = shown[0]
            box_pid = pid_of(box, env)
            check(prop(box, "WM_TRANSIENT_FOR", env) == hex(int(wid)),
                  f"{name}: the box is owned by the program's window {hex(int(wid))}: "
                  f"{prop(box, 'WM_TRANSIENT_FOR', env)}")
            if n == 0:
                places = until(lambda: "midi_archive" in sidebar_places("rhombel-box") and
                               sidebar_places("rhombel-box"), 30)
                check(bool(places) and "midi_archive" in places, f"the song archive among the box's places: {places}")

                # A click on the program's window leaves the box above it.
                x(["xdotool", "mousemove", "30", "500", "click", "1"], env)
                time.sleep(0.8)
                stacking = prop("-root", "_NET_CLIENT_LIST_STACKING", env)
                order = [int(w, 16) for w in stacking.replace(",", " ").split()]
                check(int(wid) in order and int(box) in order and order.index(int(box)) > order.index(int(wid)),
                      f"after a click on the window the box is still above it: {stacking}")
                if SHOT:
                    x(["import", "-window", "root", SHOT], env)

                # Minimized, the box takes the window with it (the window manager's way with
                # a modal box); the window taken back as from a task bar brings the box back,
                # and a click on the window leaves it in front with the keyboard.
                x(["xdotool", "windowminimize", "--sync", box], env)
                check("Iconic" in x(["xprop", "-id", box, "WM_STATE"], env), "the box is minimized")
                x(["xdotool", "windowactivate", wid], env)
                time.sleep(0.8)
                x(["xdotool", "mousemove", "30", "500", "click", "1"], env)
                back = until(lambda: "Normal" in x(["xprop", "-id", box, "WM_STATE"], env) and
                             prop("-root", "_NET_ACTIVE_WINDOW", env) == hex(int(box)), 15)
                check(bool(back), f"the box is shown again and in front: "
                                  f"{x(['xprop', '-id', box, 'WM_STATE'], env)!r} active "
                                  f"{prop('-root', '_NET_ACTIVE_WINDOW', env)}")
                check(len(windows(env, "--name", title)) == 1, "and no second box opened")

            if isinstance(ending, str):
                x(["xdotool", "key", "--window", wid, ending], env)
            else:
                app.send_signal(ending)
            try:
                code = app.wait(timeout=30)
            except subprocess.TimeoutExpired:
                code = None
            check(code == want, f"{name} with the box open ends the program: exit {code}")
            check(box_pid > 0 and until(lambda: gone(box_pid), 10), f"{name}: no box program left (pid {box_pid})")
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()


def main():
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "setsid", "dbus-run-session", "import"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 0
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError):
        print("skipped: python3-gi with Atspi 2.0 is not installed")
        return 0
    # A session bus of the test's own for the boxes' accessibility tree: this script runs
    # again inside dbus-run-session, which ends the bus when the script ends.
    if os.environ.get("RHOMBEL_BOXES_BUS") != "1":
        return subprocess.run(["dbus-run-session", "--", sys.executable] + sys.argv,
                              env=dict(os.environ, RHOMBEL_BOXES_BUS="1")).returncode
    xs = Xvfb(1600, 992)
    wm = None
    try:
        env = dict(os.environ, DISPLAY=xs.display, GSETTINGS_BACKEND="memory")
        env.pop("WAYLAND_DISPLAY", None)
        wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until(lambda: prop("-root", "_NET_SUPPORTING_WM_CHECK", env), 30)
        with tempfile.TemporaryDirectory(prefix="rhombel-boxes-") as scratch:
            command_line_cases(env, scratch)
            midi_box_cases(env, scratch)
    finally:
        if wm and wm.poll() is None:
            wm.terminate()
            wm.wait(10)
        xs.stop()
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
