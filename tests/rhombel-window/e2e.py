#!/usr/bin/python3
"""The desktop program end to end under Xvfb (started and stopped here, by pid).

usage: e2e.py RHOMBEL
Skips (exit 0 with a note) when Xvfb, xdotool or ImageMagick is missing. Each check looks
at the screen (or the file) again until it shows what is wanted or half a minute has
passed; the only fixed waits are the pointer's own (a button held for a frame or more) and
the half second a fading take is given before the window closes.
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
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run_plain(args, env):
    """The program without a display: its error stream and exit code (none when it is still
    running after a minute)."""
    try:
        p = subprocess.run([PROGRAM] + args, env=env, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired as e:
        return None, (e.stderr or b"").decode("utf-8", "replace")
    return p.returncode, p.stderr


def command_line_cases(scratch):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
    # The help and the version are printed on the standard output at once, exit 0.
    # The version text is the command-line tool's: the version and the build.
    for args, first in [(["--help"], r"The player in a window of its own"),
                        (["-V"], r"rhombel 1\.1\.0 \(build ([0-9a-f]{7}|unknown)\)")]:
        p = subprocess.run([PROGRAM] + args, env=env, capture_output=True, text=True, timeout=60)
        check(p.returncode == 0 and re.fullmatch(first, (p.stdout.splitlines() or [""])[0]) is not None
              and p.stderr == "", f"{args}: exit {p.returncode}, {p.stdout.splitlines()[:1]}, {p.stderr[:80]!r}")
    cases = [
        (["--osc-in", "x"], "error: --osc-in: 'x' is not a whole number from 0 to 65535"),
        (["--osc-in", "70000"], "error: --osc-in: '70000' is not a whole number from 0 to 65535"),
        (["a.mid", "b.mid"], 'error: unexpected argument "b.mid"'),
        (["--delay"], "error: --delay: 1 required DELAY missing"),
        # A word that begins with "-" is an option, never a value, as on rhombel-cli.
        (["--settings", "--silent"], "error: a value is required for '--settings' but none was supplied ('--silent' "
                                     "is taken as an option; write --settings=--silent to give it as the value)"),
        (["--delay", "-5"], "error: a value is required for '--delay' but none was supplied ('-5' is taken as an "
                            "option; write --delay=-5 to give it as the value)"),
        (["-song.mid"], 'error: unrecognized option "-song.mid" (a file whose name begins with "-" is given as '
                        './-song.mid, or after --)'),
    ]
    for args, first in cases:
        code, err = run_plain(args, env)
        # Without a terminal the text is laid out for a box: its first paragraph, unwrapped.
        said = " ".join(err.split("\n\n")[0].split())
        check(code == 2 and said == first, f"{args}: exit {code}, {said!r}")
    code, err = run_plain(["--preset-file", os.path.join(scratch, "missing.json"), "--silent"], env)
    check(code == 2 and err.strip() != "", f"a start-up failure: exit {code}, {err.strip()[:80]}")

    # No display to show the window on: a one-line error and exit 2, not a window nobody sees.
    unused = next(n for n in range(300, 400) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    quiet = ["--silent", "--osc-in", "0", "--settings", os.path.join(scratch, "no-display.json")]
    for display, line in [(None, "the window: there is no display (DISPLAY is not set)"),
                          (f":{unused}", f'the window: the display ":{unused}" cannot be reached')]:
        code, err = run_plain(quiet, env if display is None else dict(env, DISPLAY=display))
        check(code == 2 and line in err.splitlines(), f"display {display}: exit {code}, {err.splitlines()[-1:]}")


def x(cmd, env, timeout=120):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout).stdout.strip()


def pixels(path, points, env):
    fmt = "\\n".join(f"%[hex:p{{{px},{py}}}]" for px, py in points)
    return x(["convert", path, "-format", fmt, "info:"], env).split("\n")


def screen_shows(path, want, env, seconds=30):
    """Takes screenshots into `path` until the points show the colours of `want` (a colour
    "!RRGGBB" means any other), or `seconds` pass: the colours seen last."""
    end = time.monotonic() + seconds
    while True:
        x(["import", "-window", "root", path], env)
        got = pixels(path, [p for p, _ in want], env)
        if all((g != c[1:]) if c.startswith("!") else (g == c) for g, (_, c) in zip(got, want)) and \
                len(got) == len(want):
            return got
        if time.monotonic() > end:
            return got
        time.sleep(0.3)


def file_holds(path, text, seconds=30):
    """Whether the file comes to hold `text` within `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and text in open(path).read():
            return True
        time.sleep(0.1)
    return False


def window_case(scratch, width, height, checks, quit_key, song=None, env_extra=None):
    """Starts the program on a screen of that size, sizes its window to the screen and
    gives each (actions, [(point, colour)]) step its pixel checks; ends with the quit key
    (nothing is unsaved, so Ctrl+Q asks nothing either). With a song the program opens it
    and plays into a PulseAudio null sink of its own, else it plays silent. `env_extra` is
    added to its environment."""
    xs = Xvfb(width, height)
    pulse = Pulse(scratch, "pulse-song") if song else None
    env = dict(os.environ)
    env.update(DISPLAY=xs.display, RHOMBEL_HOME=os.path.join(scratch, "home"), XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               RHOMBEL_TEST_NO_REDRAW="1", **(pulse.env if pulse else {}), **(env_extra or {}))
    app = None
    try:
        args = [song] if song else ["--silent"]
        app = subprocess.Popen([PROGRAM, "--osc-in", "0"] + args, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        wid = x(["xdotool", "search", "--sync", "--name", "^Rhombel$"], env, timeout=30).split("\n")[0]
        check(wid != "", f"{width}x{height}: the window titled Rhombel")
        x(["xdotool", "windowmove", wid, "0", "0"], env)
        x(["xdotool", "windowsize", "--sync", wid, str(width), str(height)], env)
        for n, (actions, want) in enumerate(checks):
            for a in actions:
                x(["xdotool"] + a, env)
            # A busy machine may take a while to draw a large window: look again until
            # it shows what is wanted before judging.
            shot = os.path.join(scratch, f"shot-{width}-{n}.png")
            got = screen_shows(shot, want, env)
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
        if pulse:
            pulse.stop()


class Pulse:
    """A PulseAudio server of our own with a null sink, for a player that writes its tap."""

    def __init__(self, scratch, name="pulse"):
        self.dir = os.path.join(scratch, name)
        os.makedirs(self.dir, exist_ok=True)
        self.env = dict(XDG_RUNTIME_DIR=self.dir, PULSE_SERVER="unix:%s/pa.sock" % self.dir)
        self.log = open(os.path.join(self.dir, "pa.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", "module-null-sink sink_name=nul", "-L",
             "module-native-protocol-unix auth-anonymous=1 socket=%s/pa.sock" % self.dir],
            env=dict(os.environ, HOME=self.dir, **self.env), stdout=self.log, stderr=self.log)
        until = time.monotonic() + 30
        while time.monotonic() < until:
            if self.proc.poll() is not None:
                break
            r = subprocess.run(["pactl", "info"], env=dict(os.environ, **self.env), capture_output=True)
            if r.returncode == 0:
                break
            time.sleep(0.05)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def find_value(doc, key):
    """The first value under `key` anywhere in a JSON document."""
    if isinstance(doc, dict):
        if key in doc:
            return doc[key]
        doc = list(doc.values())
    if isinstance(doc, list):
        for item in doc:
            v = find_value(item, key)
            if v is not None:
                return v
    return None


def main_screen_case(scratch, shots):
    """The main screen at 1600 x 992 with the mouse and the keys: a drag on a slider, a
    held on-screen key heard in the tap, F2 kept in the settings, a preset saved through
    the keys, the preset list scrolled by the wheel, a box opened and closed, and Ctrl+C
    ending the program."""
    import json
    xs = Xvfb(1600, 992)
    pulse = Pulse(scratch)
    home = os.path.join(scratch, "home2")
    config = os.path.join(scratch, "config2")
    tap = os.path.join(scratch, "tap.wav")
    env = dict(os.environ)
    env.update(DISPLAY=xs.display, RHOMBEL_HOME=home, XDG_CONFIG_HOME=config, RHOMBEL_TEST_NO_REDRAW="1",
               RHOMBEL_TAP_WAV=tap, **pulse.env)
    settings = os.path.join(config, "Ferrowick", "Rhombel", "settings.json")
    app = None
    try:
        app = subprocess.Popen([PROGRAM, "--osc-in", "0"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        wid = x(["xdotool", "search", "--sync", "--name", "^Rhombel$"], env, timeout=30).split("\n")[0]
        x(["xdotool", "windowmove", wid, "0", "0"], env)
        x(["xdotool", "windowsize", "--sync", wid, "1600", "992"], env)

        def shot(name, want):
            path = os.path.join(scratch, name)
            got = screen_shows(path, want, env)
            for (p, colour), g in zip(want, got):
                check(g == colour, f"{name}: pixel {p} is {g}, want {colour}")
            return path

        # First start shows "Mix & touch": the bottom row, the picture, the keyboard.
        shots.append(shot("screen-1600.png", [((4, 17), "1E222C"), ((1440, 17), "323C50")]))
        check(os.path.exists(settings) and '"sliders": "2"' in open(settings).read(), "first start keeps sliders 2")

        # Drag the Reverb amount bar (bottom row, first row): the fill turns magenta.
        # The last move and the release go together, as a quick flick does: the bar ends where
        # the pointer came up, though one frame reads both.
        x(["xdotool", "mousemove", "150", "697", "mousedown", "1"], env)
        time.sleep(0.3)
        for px in (200, 250):
            x(["xdotool", "mousemove", str(px), "697"], env)
            time.sleep(0.2)
        x(["xdotool", "mousemove", "290", "697", "mouseup", "1", "mousemove", "800", "500"], env)
        shot("dragged.png", [((200, 697), "C85AD2")])

        # Hold C2 (the kick) on the on-screen keyboard: it lights, and the player hears the note.
        x(["xdotool", "mousemove", "338", "975", "mousedown", "1"], env)
        shot("held.png", [((338, 960), "C33200")])
        time.sleep(0.8)  # the note sounds on meanwhile
        x(["xdotool", "mouseup", "1", "mousemove", "800", "500"], env)
        shot("released.png", [((338, 960), "E8E8E8")])

        # F2 steps the sliders shown to All: kept in the settings file.
        x(["xdotool", "key", "F2"], env)
        check(file_holds(settings, '"sliders": "3"'), "F2 keeps sliders 3")
        # "f" turns fine mode on: the Fine button turns blue.
        x(["xdotool", "key", "f"], env)
        shot("fine.png", [((1545, 8), "3A96DD")])
        # "s", a name and Enter save the sound: the dragged value is in the file.
        # The save box opens over a dimmed screen with the caret after the preset's name;
        # Ctrl+A selects it, and the typed name replaces it.
        x(["xdotool", "key", "s"], env)
        screen_shows(os.path.join(scratch, "save-box.png"), [((4, 17), "!1E222C")], env)
        x(["xdotool", "key", "ctrl+a"], env)
        x(["xdotool", "type", "--delay", "60", "Dragged"], env)
        x(["xdotool", "key", "Return"], env)
        saved = os.path.join(home, "presets", "Dragged.json")
        until = time.monotonic() + 30
        while not os.path.exists(saved) and time.monotonic() < until:
            time.sleep(0.2)
        check(os.path.exists(saved), "s, a name and Enter save the preset")
        if os.path.exists(saved):
            amount = find_value(json.load(open(saved)), "reverb_amount")
            check(isinstance(amount, (int, float)) and amount > 0.8, f"the dragged reverb amount is saved: {amount}")
        # Screen at All, for the record.
        shots.append(shot("screen-all-1600.png", [((4, 17), "1E222C")]))
        # The wheel scrolls the preset list under the pointer: the rows move. The list opens
        # at the preset just saved, its last row, so the wheel turns away from the user.
        x(["xdotool", "mousemove", "800", "450", "key", "p"], env)
        listed = os.path.join(scratch, "list.png")
        screen_shows(listed, [((4, 17), "!1E222C")], env)
        time.sleep(0.5)

        def rows_seen():
            x(["import", "-window", "root", listed], env)
            return x(["convert", listed, "-crop", "560x440+520+260", "+repage", "-format", "%#", "info:"], env)

        before = rows_seen()
        x(["xdotool", "click", "--repeat", "3", "--delay", "50", "4"], env)
        until = time.monotonic() + 30
        after = rows_seen()
        while after == before and time.monotonic() < until:
            time.sleep(0.3)
            after = rows_seen()
        check(after != before, "the wheel scrolls the preset list")
        x(["xdotool", "key", "Escape"], env)
        screen_shows(listed, [((4, 17), "1E222C")], env)
        # A click on slot B's card makes it the edited slot: the accent border moves there.
        x(["xdotool", "mousemove", "600", "186", "mousedown", "1"], env)
        time.sleep(0.3)
        x(["xdotool", "mouseup", "1", "mousemove", "800", "500"], env)
        shot("slot-b.png", [((500, 176), "EBC832"), ((367, 200), "EBC832"), ((100, 176), "343A46")])
        x(["xdotool", "key", "ctrl+c"], env)
        code = app.wait(timeout=30)
        check(code == 0, f"ctrl+c ends with exit {code}")
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        xs.stop()
        pulse.stop()
    # The tap holds the note the held key played.
    if shutil.which("sox") and os.path.exists(tap):
        stats = subprocess.run(["sox", tap, "-n", "stats"], capture_output=True, text=True).stderr
        peak = next((l.split()[-1] for l in stats.splitlines() if l.startswith("Pk lev dB")), "-inf")
        check(peak != "-inf" and float(peak) > -40, f"the tap holds the key's note: peak {peak} dB")
    else:
        check(False, "the tap WAV was written")


def pace_case(scratch):
    """The window's repaint pace at a laptop's 1280 x 720, from the statistics log's drawings
    a second: with nothing moving it draws every 200 ms; with Record armed (nothing
    sounding, the meters dark) every 33 ms, counted from each drawing's start, so about 30 a
    second while a drawing takes less than 33 ms. The rates are printed; only the order of
    the two is checked, since on a busy machine both fall, and the armed one stays well
    above the idle one unless a drawing takes half a second."""
    xs = Xvfb(1280, 720)
    log = os.path.join(scratch, "pace.tsv")
    env = dict(os.environ)
    env.update(DISPLAY=xs.display, RHOMBEL_HOME=os.path.join(scratch, "pace-home"),
               XDG_CONFIG_HOME=os.path.join(scratch, "pace-config"), RHOMBEL_STATS_LOG=log)
    env.pop("RHOMBEL_TEST_NO_REDRAW", None)
    app = None

    def rates(after, count):
        """The drawings a second of `count` log lines after the first `after`, waiting for them."""
        until = time.monotonic() + 60
        while time.monotonic() < until:
            lines = open(log).read().splitlines() if os.path.exists(log) else []
            if len(lines) >= 1 + after + count:
                column = lines[0].split("\t").index("window_fps")
                return sorted(float(l.split("\t")[column]) for l in lines[1 + after:1 + after + count]), len(lines) - 1
            time.sleep(0.2)
        return [], 0

    try:
        app = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        wid = x(["xdotool", "search", "--sync", "--name", "^Rhombel$"], env, timeout=30).split("\n")[0]
        x(["xdotool", "windowmove", wid, "0", "0"], env)
        x(["xdotool", "windowsize", "--sync", wid, "1280", "720"], env)
        # The first seconds hold the start-up; then four seconds of nothing moving.
        idle, seen = rates(3, 4)
        x(["xdotool", "key", "z"], env)
        # The second after the key is a mix of both paces; the four after it are armed.
        armed, _ = rates(seen + 1, 4)
        x(["xdotool", "key", "z"], env)
        x(["xdotool", "key", "ctrl+Escape"], env)
        app.wait(timeout=60)
        idle_rate = idle[len(idle) // 2] if idle else 0
        armed_rate = armed[len(armed) // 2] if armed else 0
        print(f"repaint pace at 1280 x 720 (window_fps, medians): {armed_rate} a second with Record armed "
              f"{armed}, {idle_rate} idle {idle}")
        check(idle and armed and idle_rate <= 5.5 and armed_rate > 1.3 * idle_rate,
              f"the window draws faster while Record is armed: {armed} a second, idle {idle}")
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        xs.stop()


def cache_home_case(scratch):
    """A cache home (XDG_CACHE_HOME) that is a link of another account's, in a folder of its
    own, to a folder of root's: the program writes nothing there, the GL library's shader
    cache included. A folder of root's named directly gets both caches, which shows that
    the GL library keeps one here at all. Root only."""
    if os.geteuid() != 0:
        print("not root: the cache home behind another account's link is passed over")
        return
    roots, mine = os.path.join(scratch, "roots-cache"), os.path.join(scratch, "own-cache")
    theirs = os.path.join(scratch, "theirs-cache")
    os.mkdir(roots, 0o700)
    os.mkdir(mine, 0o700)
    with open(os.path.join(roots, "kept"), "w") as f:
        f.write("root's own")
    os.mkdir(theirs)
    os.chown(theirs, 65534, 65534)
    link = os.path.join(theirs, "cache")
    os.symlink(roots, link)
    os.lchown(link, 65534, 65534)

    def picture(folder):
        return sorted((os.path.relpath(os.path.join(top, n), folder), os.lstat(os.path.join(top, n)).st_mode)
                      for top, dirs, files in os.walk(folder) for n in dirs + files)

    def run_with(cache_home):
        # Drawn: the GL library has built its shaders.
        window_case(scratch, 1280, 720, [([], [((4, 12), "1E222C")])], "ctrl+q",
                    env_extra={"XDG_CACHE_HOME": cache_home})

    run_with(mine)
    kept = sorted(os.listdir(mine))
    check("rhombel-spans" in kept, f"a cache home of root's own holds the calibration cache: {kept}")
    if not any(n.startswith("mesa_shader_cache") for n in kept):
        print(f"the GL library keeps no shader cache here ({kept}): only the calibration cache is looked for")
    before = picture(roots)
    run_with(link)
    check(picture(roots) == before, f"behind another account's link nothing is written: {picture(roots)}")


def note_ons(path):
    """The note-on times of a MIDI file, in seconds, in order."""
    import mido
    t, ons = 0.0, []
    for msg in mido.MidiFile(path):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            ons.append(t)
    return ons


# Closing the window while a take records, each way: (name, what closes it, Record pressed
# again first so that the take is fading out, exit code). The window's close button ends in
# the same shutdown as the keys (unit-tested); Xvfb has no window manager to press it.
TAKE_CASES = [
    ("ctrl+Escape while recording", "ctrl+Escape", False, 0),
    ("ctrl+q while fading after Record", "ctrl+q", True, 0),
    ("SIGTERM while recording", signal.SIGTERM, False, -signal.SIGTERM),
    ("SIGINT while fading after Record", signal.SIGINT, True, -signal.SIGINT),
]


def take_cases(scratch):
    """Record ("z"), then Space plays the song, whose first note starts the take; once the
    Record button shows the take recording, the window is closed. The take is in the
    recordings folder, whole: a FLAC file that decodes, its MIDI twin with the song's notes
    from one second in (the lead-in) to where the take ended, and nothing else."""
    for n, (name, close, fading, want_code) in enumerate(TAKE_CASES):
        xs = Xvfb(1600, 992)
        home = os.path.join(scratch, f"take-home-{n}")
        env = dict(os.environ)
        env.update(DISPLAY=xs.display, RHOMBEL_HOME=home, XDG_CONFIG_HOME=os.path.join(scratch, f"take-config-{n}"),
                   RHOMBEL_TEST_NO_REDRAW="1")
        app = None
        try:
            app = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0", GROOVE], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
            wid = x(["xdotool", "search", "--sync", "--name", "^Rhombel$"], env, timeout=30).split("\n")[0]
            x(["xdotool", "windowmove", wid, "0", "0"], env)
            x(["xdotool", "windowsize", "--sync", wid, "1600", "992"], env)
            record = (436, 146)  # the Record button: 323C50 idle, 781E14 armed, DC281E recording
            screen_shows(os.path.join(scratch, f"take-{n}-idle.png"), [(record, "323C50")], env)
            x(["xdotool", "key", "z"], env)
            armed = screen_shows(os.path.join(scratch, f"take-{n}-armed.png"), [(record, "781E14")], env)
            check(armed == ["781E14"], f"{name}: z arms Record: {armed}")
            x(["xdotool", "key", "space"], env)
            recording = screen_shows(os.path.join(scratch, f"take-{n}-recording.png"), [(record, "DC281E")], env)
            check(recording == ["DC281E"], f"{name}: the song's first note starts the take: {recording}")
            if fading:
                x(["xdotool", "key", "z"], env)
                time.sleep(0.5)  # within the take's 4 s fade-out
            if isinstance(close, str):
                x(["xdotool", "key", close], env)
            else:
                app.send_signal(close)
            code = app.wait(timeout=60)
            out = app.stdout.read()
            check(code == want_code, f"{name}: ends with exit {code} {out.strip()[:200]}")
        finally:
            if app and app.poll() is None:
                app.kill()
                app.wait()
            xs.stop()

        rec = os.path.join(home, "recordings")
        names = sorted(os.listdir(rec)) if os.path.isdir(rec) else []
        stems = {os.path.splitext(f)[0] for f in names}
        check(len(names) == 2 and len(stems) == 1 and names[0].endswith(".flac") and names[1].endswith(".mid"),
              f"{name}: the take and its MIDI twin, nothing else: {names}")
        if len(names) != 2 or len(stems) != 1:
            continue
        flac, twin = (os.path.join(rec, f) for f in names)
        t = subprocess.run(["flac", "-t", "-s", flac], capture_output=True, text=True)
        check(t.returncode == 0, f"{name}: flac -t of the take: {t.stderr.strip()}")
        info = subprocess.run(["metaflac", "--show-total-samples", "--show-sample-rate", flac], capture_output=True,
                              text=True).stdout.split()
        seconds = int(info[0]) / int(info[1]) if len(info) == 2 else 0
        ons = note_ons(twin)
        song = note_ons(GROOVE)
        check(names[0].endswith(f"_{len(ons)}_notes.flac"), f"{name}: the name counts the twin's {len(ons)} notes")
        # The song's notes from one second in, each where it was played (a note may come a
        # block or two late on a busy machine), up to where the take ended.
        played = [s_ + 1.0 for s_ in song if s_ + 1.0 < seconds - 0.2]
        check(1.0 < seconds and len(played) <= len(ons) <= len(song),
              f"{name}: {seconds:.2f} s of take hold the song's notes so far: {len(ons)}, at least {len(played)}")
        check(all(abs(a - b) < 0.1 for a, b in zip(ons, [s_ + 1.0 for s_ in song])),
              f"{name}: the twin's notes are the song's: {[round(a, 3) for a in ons[:8]]}")


def main():
    for tool in ("Xvfb", "xdotool", "import", "convert"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 0
    with tempfile.TemporaryDirectory(prefix="rhombel-window-") as scratch:
        command_line_cases(scratch)
        # The window at 1600 x 992 with a song opened stopped (8.1 s long): the Play button is
        # green and the meters dark; the timeline spans x 464..1236 (its lines from y 88, bars
        # from y 92 down), the meters start at x 1094 on y 50 (L) and 70 (R).
        window_case(scratch, 1600, 992, [
            ([], [((4, 37), "101216"), ((4, 17), "1E222C"), ((1545, 8), "323C50"), ((1434, 17), "323C50"),
                  ((1545, 26), "323C50"), ((14, 92), "1E5C32"), ((1134, 50), "1E222C"), ((1134, 70), "1E222C")]),
            # Button down and up a moment apart: the toolkit sees one state a frame, and a slow
            # frame could otherwise hold both and miss the click.
            ([["mousemove", "1545", "17"], ["mousedown", "1"], ["sleep", "0.3"], ["mouseup", "1"],
              ["mousemove", "800", "500"]],
             [((1545, 8), "3A96DD"), ((4, 17), "1E222C")]),
            # A click on the stopped song's timeline puts the start point and the shown position
            # there (0:01.0): the white position line is drawn over the yellow start line.
            ([["mousemove", "560", "100"], ["mousedown", "1"], ["sleep", "0.3"], ["mouseup", "1"],
              ["mousemove", "800", "500"]],
             [((560, 90), "FFFFFF")]),
            # Space plays it from there: Stop on red, both meters lit green, the start line kept.
            ([["key", "space"]], [((14, 92), "781E14"), ((1134, 50), "3CD25A"), ((1134, 70), "3CD25A"),
                                  ((560, 90), "EBC832")]),
            # A click while it plays moves the start line (0:05.7), and the old one is gone.
            ([["mousemove", "1000", "100"], ["mousedown", "1"], ["sleep", "0.3"], ["mouseup", "1"],
              ["mousemove", "800", "500"]],
             [((1000, 90), "EBC832"), ((560, 90), "1E222C")]),
        ], "ctrl+Escape", song=GROOVE)
        shots = []
        main_screen_case(scratch, shots)
        take_cases(scratch)
        pace_case(scratch)
        cache_home_case(scratch)
        window_case(scratch, 3200, 1984, [
            ([], [((4, 60), "1E222C"), ((4, 74), "101216"), ((3090, 16), "323C50"), ((3090, 50), "323C50"), ((3090, 60), "1E222C")]),
        ], "ctrl+q")
        # A laptop's 1280 x 720 (zoom 0.73) and a 1920 x 1080 screen (zoom 1.09): the top
        # bar, the background under it and the Fine button where the zoom puts them.
        window_case(scratch, 1280, 720, [
            ([], [((4, 12), "1E222C"), ((4, 27), "101216"), ((1240, 8), "323C50")]),
        ], "ctrl+q")
        window_case(scratch, 1920, 1080, [
            ([], [((4, 18), "1E222C"), ((4, 40), "101216"), ((1860, 10), "323C50")]),
        ], "ctrl+q")
        keep = os.environ.get("RHOMBEL_KEEP_SHOTS")
        if keep:
            for path in shots + [os.path.join(scratch, f"shot-{w}-0.png") for w in (3200, 1280, 1920)]:
                if os.path.exists(path):
                    shutil.copy(path, keep)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
