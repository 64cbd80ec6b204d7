#!/usr/bin/python3
"""End-to-end checks of rhombel-cli compare, one group a run:

    e2e.py RHOMBEL_CLI GROUP

GROUP is one of:
- list: --list on WAV files written here, as exact text; the run's failures and exit codes.
- screen: the live screen in a tmux session of its own, its sound on a PulseAudio null
  sink recorded with parec: keys and a click change what is drawn, switches and jumps
  reach the sink without a click, marks go to compare_marks.txt, and the terminal is
  given back. Prints "SKIP: ..." only when PulseAudio or tmux cannot run here.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402

CLI, GROUP = sys.argv[1], sys.argv[2]
SESSION = cli_e2e.Session(CLI, "rhombel-cli-compare-")
SCRATCH, ENV = SESSION.scratch, SESSION.env
check, run = SESSION.check, SESSION.run


def path(*names):
    return os.path.join(SCRATCH, *names)


def wav(name, seconds, amplitude, hz=440.0, rate=48000, channels=2):
    """A 32-bit float WAV file of a sine."""
    frames = int(round(seconds * rate))
    data = bytearray()
    for i in range(frames):
        v = amplitude * math.sin(2 * math.pi * hz * i / rate)
        data += struct.pack("<f", v) * channels
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, channels, rate,
                         rate * 4 * channels, 4 * channels, 32, b"data", len(data))
    os.makedirs(os.path.dirname(path(name)), exist_ok=True)
    with open(path(name), "wb") as f:
        f.write(header + data)
    return path(name)


def read_wav_floats(file):
    data = open(file, "rb").read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            body = data[at + 8:]
            return struct.unpack("<%df" % (len(body) // 4), body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    return ()


def group_list():
    # No sound server: the lengths are counted at 48000 Hz.
    ENV["PULSE_SERVER"] = "unix:" + path("no-server")
    wav("p/song_1_dry.wav", 3.5, 0.5)
    wav("p/song_2_room.wav", 4.0, 0.25, channels=1)
    wav("p/tune_1_a.wav", 59.96, 0.1, rate=44100)
    wav("p/tune_2_b.wav", 60.0, 0.1)
    with open(path("p", "notes.txt"), "w") as f:
        f.write("not sound\n")
    code, out, err = run(["compare", "--list", "p"])
    lines = out.splitlines()
    check(code == 0 and err == "", "--list exits 0 quietly: %d %r" % (code, err))
    want = [
        "song  (0:03.5)",
        "  1  1 dry                     +5.0 dB  p/song_1_dry.wav",
        "  2  2 room                   +11.0 dB  p/song_2_room.wav",
        # 59.96 s at 44100 Hz: rounded to tenths before the minutes are split.
        "tune  (1:00.0)",
        "  1  1 a                      +19.0 dB  p/tune_1_a.wav",
        "  2  2 b                      +19.0 dB  p/tune_2_b.wav",
    ]
    check(lines == want, "--list text:\n%s" % out)
    # A listing plays nothing: --origin (even one that is no time), --midi-out and --no-midi
    # are not looked at.
    listed = run(["compare", "--list", "--origin=garbage", "--midi-out", "x", "--no-midi", "p"])
    check(listed == (0, out, ""), "--list with --origin, --midi-out and --no-midi: %r" % (listed,))
    code, out, err = run(["compare", "--list", "--no-match", "p/song_2_room.wav", "p/song_1_dry.wav"])
    check(code == 0 and out == "song  (0:03.5)\n"
          "  1  2 room                    +0.0 dB  p/song_2_room.wav\n"
          "  2  1 dry                     +0.0 dB  p/song_1_dry.wav\n", "--list --no-match:\n%s" % out)
    code, out, err = run(["compare", "--list", "p/song_1_dry.wav", "p/tune_2_b.wav"])
    check(code == 0 and out.startswith("files  (0:03.5)\n  1  song_1_dry  "), "no split point: one piece\n" + out)

    two = "error: give at least two audio files (or a folder holding them)\n"
    bad = [
        (["compare", "--list"], "", two),
        (["compare", "--list", "p/song_1_dry.wav"], "", two),
        # Checked before anything is loaded: no "loading ..." line ahead of the error.
        (["compare", "p/song_1_dry.wav"], "", two),
        (["compare", "--origin", "1:", "p"], "", "error: --origin: cannot read '1:' as a time\n"),
        (["compare", "--list", "p/song_1_dry.wav", "p/gone.wav"], "", "error: p/gone.wav: not found\n"),
        (["compare", "--list", "p/notes.txt", "p/song_1_dry.wav"], "", None),
        # No audio output: the live run ends before any file is decoded.
        (["compare", "p/notes.txt", "p/song_1_dry.wav"], "", None),
    ]
    for args, want_out, want_err in bad:
        code, out, err = run(args)
        check(code == 2 and out == want_out, "%r exits 2: %d %r" % (args, code, out))
        if want_err is not None:
            check(err == want_err, "%r says %r" % (args, err))
    code, out, err = run(["compare", "--list", "p/notes.txt", "p/song_1_dry.wav"])
    check(err.startswith("error: p/notes.txt: "), "a text file fails when it is decoded: %r" % err)
    code, out, err = run(["compare", "p/notes.txt", "p/song_1_dry.wav"])
    check(err.startswith("loading ...\nerror: ") and "notes.txt" not in err,
          "no audio output fails before decoding: %r" % err)


class Pulse:
    SINK = "module-null-sink sink_name=nul rate=48000 channels=2 format=float32le"

    def __init__(self):
        for t in ("pulseaudio", "pactl", "parec"):
            if shutil.which(t) is None:
                skip("%s is not installed" % t)
        self.dir = tempfile.mkdtemp(prefix="rhombel-pulse-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, HOME=self.dir,
                        PULSE_SERVER="unix:%s/pa.sock" % self.dir)
        self.log = open(os.path.join(self.dir, "pa.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", self.SINK, "-L", "module-native-protocol-unix auth-anonymous=1 socket=%s/pa.sock" % self.dir],
            env=self.env, stdout=self.log, stderr=self.log)
        until = time.monotonic() + 30
        while time.monotonic() < until:
            if self.proc.poll() is not None:
                break
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                return
            time.sleep(0.05)
        self.stop()
        skip("PulseAudio cannot start here")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def skip(why):
    print("SKIP: " + why)
    SESSION.remove_scratch()
    sys.exit(0)


class Tmux:
    def __init__(self, command, env):
        if shutil.which("tmux") is None:
            skip("tmux is not installed")
        self.socket = path("tmux.sock")
        self.env = env
        self.tmux("new-session", "-d", "-x", "110", "-y", "32", "-s", "c", "-c", SCRATCH, command)
        self.tmux("set-option", "-t", "c", "remain-on-exit", "on")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=60)

    def screen(self, escapes=False):
        return self.tmux("capture-pane", "-p", "-t", "c", *(["-e"] if escapes else [])).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "c", *keys)

    def wait_for(self, text, seconds=30.0):
        end = time.time() + seconds
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.05)
        return self.screen()

    def stop(self):
        self.tmux("kill-server")


def group_screen():
    pulse = Pulse()
    tmux = None
    recorder = None
    try:
        # Two pieces; song's versions are a 440 Hz and an 880 Hz sine, so that a cut between
        # them would show as a jump from one sample to the next.
        wav("w/song_1_low.wav", 12.0, 0.5, hz=440.0)
        wav("w/song_2_high.wav", 12.0, 0.25, hz=880.0)
        wav("w/tune_1_a.wav", 5.0, 0.3)
        wav("w/tune_2_b.wav", 5.0, 0.3)
        env = dict(ENV, PULSE_SERVER=pulse.env["PULSE_SERVER"], LANG="C.UTF-8",
                   LC_ALL="C.UTF-8")
        # The terminal type whose keys tmux sends and whose mouse reports are written below.
        command = "env TERM=screen RHOMBEL_TAP_WAV=%s %s compare --no-midi w; echo EXIT=$?; sleep 30" % (
            path("tap.wav"), CLI)
        tmux = Tmux(command, env)
        s = tmux.wait_for("no origin")
        check(" rhombel-cli compare " in s and "loudness matched" in s, "the title line:\n" + s)
        check("\u25b6 song" in s and "   tune" in s, "the pieces list:\n" + s)
        check("switch version" in s and "q   quit" in s, "the help:\n" + s)

        recording = path("rec.wav")
        recorder = subprocess.Popen(["parec", "-d", "nul.monitor", "--rate=48000", "--channels=2",
                                     "--format=float32le", "--file-format=wav", recording], env=pulse.env)
        # The keys go once the player is heard moving, so that every switch lands in the tap,
        # and once the recorder listens.
        moving = False
        end = time.time() + 60.0
        while not moving and time.time() < end:
            m = re.search(r"  (\d+):(\d\d\.\d) / ", tmux.screen())
            moving = m is not None and int(m.group(1)) * 60 + float(m.group(2)) >= 1.5
            time.sleep(0.05)
        check(moving, "the position moves:\n" + tmux.screen())
        while time.time() < end and not subprocess.run(["pactl", "list", "short", "source-outputs"], env=pulse.env,
                                                        capture_output=True, text=True).stdout.strip():
            time.sleep(0.05)
        # The keys are played a quarter of a second apart, as a listener would.
        for k in ("2", "1", "Right", "Left", "Space", "Space", "Right", ",", ".", "Enter", "Home", "1"):
            tmux.keys(k)
            time.sleep(0.25)
        # The recorder runs until the sound has reached it.
        while time.time() < end + 30 and max((abs(v) for v in read_wav_floats(recording)[0::2]), default=0.0) <= 0.3:
            time.sleep(0.2)
        recorder.terminate()
        recorder.wait(10)
        recorded = read_wav_floats(recording)[0::2]
        check(max((abs(v) for v in recorded), default=0.0) > 0.3, "the sound reached the sink")
        tmux.keys("2")
        s = tmux.wait_for("dB to match")
        colours = tmux.screen(escapes=True)
        check("\x1b[1m\x1b[30m\x1b[42m 2 high" in colours, "the chosen version is black on green:\n%r" % colours)
        tmux.keys("Space")
        s = tmux.wait_for("paused")
        check("   paused" in s, "Space pauses:\n" + s)
        tmux.keys("o")
        s = tmux.wait_for("origin at")
        check("switching jumps back there" in s, "o sets the origin:\n" + s)
        tmux.keys("m")
        s = tmux.wait_for("marked:")
        marks = open(path("w", "compare_marks.txt")).read() if os.path.exists(path("w", "compare_marks.txt")) else ""
        lines = marks.splitlines()
        check(len(lines) == 1 and lines[0].startswith("song  at ") and lines[0].endswith("  (heard: 2 high)"),
              "the marks file: %r" % marks)
        check(("marked: " + lines[0]) in s if lines else False, "the status shows the mark:\n" + s)
        tmux.keys("C-c")
        s = tmux.wait_for("no origin")
        check("no origin" in s and "EXIT=" not in s, "Ctrl+C clears the origin and does not quit:\n" + s)
        # A click on the other piece: it is loaded and shown with the second version kept.
        row = next(i for i, line in enumerate(s.splitlines()) if line.startswith("    tune"))
        # The terminal's report of a left press and a release there (X10 form), as raw bytes.
        report = b"\x1b[M" + bytes([32, 32 + 5, 32 + row + 1]) + b"\x1b[M" + bytes([35, 32 + 5, 32 + row + 1])
        tmux.keys("-H", *("%02x" % b for b in report))
        s = tmux.wait_for("\u25b6 tune")
        check("\u25b6 tune" in s and "0:05.0" in s, "a click switches the piece:\n" + s)
        tmux.keys("q")
        s = tmux.wait_for("EXIT=")
        check("EXIT=0" in s and "loading ..." in s and "rhombel-cli compare" not in s,
              "q ends with the terminal given back:\n" + s)
        # What the player handed to the output, whatever the sound server's timing: from the
        # first sound on no step between neighbouring samples is larger than the sines and
        # their 10 ms fades make (880 Hz at -1 dBFS moves at most 0.103 a sample), and the
        # matched versions peak at -1 dBFS.
        left = read_wav_floats(path("tap.wav"))[0::2]
        first = next((i for i, v in enumerate(left) if abs(v) > 1e-4), len(left))
        heard = left[first:]
        # A dropout of the sound server (a busy machine) reaches the tap as exact zeros:
        # the steps into and out of it are the server's, not the player's.
        step = max((abs(heard[i + 1] - heard[i]) for i in range(len(heard) - 1)
                    if heard[i] != 0.0 and heard[i + 1] != 0.0), default=0.0)
        peak = max((abs(v) for v in heard), default=0.0)
        # At least the time the keys took; a loaded machine's sound server can drop some.
        check(len(heard) > 48000 * 2, "the tap holds the run: %d frames" % len(heard))
        check(step < 0.11, "switches, pauses, jumps and the piece change fade: largest step %.4f" % step)
        check(0.88 < peak <= 0.8913, "matched versions peak at -1 dBFS: %.4f" % peak)
    finally:
        if recorder is not None and recorder.poll() is None:
            recorder.kill()
            recorder.wait()
        if tmux is not None:
            tmux.stop()
        pulse.stop()


{"list": group_list, "screen": group_screen}[GROUP]()
SESSION.remove_scratch()
SESSION.finish()
