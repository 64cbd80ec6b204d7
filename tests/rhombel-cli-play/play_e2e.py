#!/usr/bin/python3
"""rhombel-cli play end to end.

    play_e2e.py RHOMBEL_CLI

Silent runs: a file plays to its done line and exit 0, where its render ends; a file
without events ends at once; --duration 0 prints one status line; OSC on a port of the system's
choice counts notes and ignores the desktop program's requests; --list; the refusals as a
table, before any audio device is touched where the order says so. Then a PulseAudio
server with a null sink is started here (and stopped by its pid) and a file played through
it is found in what parec records from the sink's monitor. Every run shares one
calibration cache, so only the first builds the kit from scratch.
"""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402

SESSION = cli_e2e.Session(sys.argv[1], "rhombel-cli-play-")
SCRATCH = SESSION.scratch
check = SESSION.check
# No sound server unless a test starts one: a shared run that gets this far fails.
ENV = dict(SESSION.env, PULSE_SERVER="unix:%s/no-such.sock" % SCRATCH)

READY = re.compile(r"^engine ready in \d+\.\ds; output (.*) at 48000 Hz; delay (\d+\.\d\d)s$")
STATUS = re.compile(r"^ +(\d+\.\d)s  voices +(\d+)  engine load +\d+\.\d% of real time  underruns (\d+)  "
                    r"late events (\d+)   (?:OSC messages (\d+) \(ignored (\d+)\)   )?$")
DONE = re.compile(r"^done: (\d+\.\d)s played, underruns (\d+), late events (\d+)$")


def path(name):
    return os.path.join(SCRATCH, name)


def midi_file(name, events):
    """A format-0 file at 480 ticks a quarter and 120 bpm: (seconds, bytes) in order."""
    track, last = b"", 0
    for seconds, message in events:
        tick = round(seconds / 0.5 * 480)
        delta, last = tick - last, tick
        var = [delta & 0x7F]
        delta >>= 7
        while delta:
            var.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        track += bytes(var) + bytes(message)
    track += b"\x00\xff\x2f\x00"
    with open(path(name), "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
    return path(name)


def play(args, env=None, timeout=120):
    """(exit code, standard output, the error stream's lines split at line ends and carriage
    returns, seconds taken)."""
    began = time.monotonic()
    p = subprocess.run([SESSION.cli, "play"] + args, cwd=SCRATCH, env=env or ENV, capture_output=True,
                       timeout=timeout)
    err = p.stderr.decode("utf-8", "replace")
    return p.returncode, p.stdout.decode("utf-8", "replace"), re.split(r"\r|\n", err), time.monotonic() - began


def parts(lines):
    """The ready line's match, the status lines' matches, the done line's match and the
    lines that are none of these (empty pieces dropped)."""
    ready, statuses, done, other = None, [], None, []
    for line in lines:
        if not line:
            continue
        if READY.match(line):
            ready = READY.match(line)
        elif STATUS.match(line):
            statuses.append(STATUS.match(line))
        elif DONE.match(line):
            done = DONE.match(line)
        else:
            other.append(line)
    return ready, statuses, done, other


SONG = midi_file("song.mid", [(0.0, [0x99, 36, 110]), (0.25, [0x99, 42, 80]), (0.5, [0x99, 38, 100]),
                              (0.75, [0x99, 42, 80]), (0.8, [0x89, 36, 0])])
EMPTY = midi_file("empty.mid", [])


def silent_runs():
    code, out, lines, took = play([SONG, "--silent", "--delay", "0.05"])
    ready, statuses, done, other = parts(lines)
    check(code == 0 and out == "" and not other, "a silent file run: %r" % ((code, out, other),))
    check(ready is not None and ready.group(1) != "" and ready.group(2) == "0.05", "the ready line: %r" % lines[:2])
    # No delay at all is a delay: the player plays with its output's shortest, and the line
    # says the one asked for.
    code, out, floored, _ = play([EMPTY, "--silent", "--delay", "0"])
    ready_floor = parts(floored)[0]
    check(code == 0 and ready_floor is not None and ready_floor.group(2) == "0.00",
          "--delay 0 plays and says the delay given: %r" % floored[:2])
    check(done is not None and float(done.group(1)) > 0.8, "the done line: %r" % lines[-3:])
    # The file plays to where its render ends, not until every voice has gone idle far
    # under that: the render's length, plus the moment the song started after the clock
    # (the 0.05 s delay and a little), within the done line's rounding and an output block.
    rendered = subprocess.run([SESSION.cli, "render", SONG, "-o", path("song.wav")], cwd=SCRATCH, env=ENV,
                              capture_output=True, timeout=300)
    check(rendered.returncode == 0, "the song renders: %r" % rendered.stderr)
    render_seconds = (os.path.getsize(path("song.wav")) - 68) / 8 / 48000
    check(done is not None and render_seconds <= float(done.group(1)) <= render_seconds + 0.2,
          "play ends where the render ends (%.3f s): %r" % (render_seconds, lines[-3:]))
    check(len(statuses) >= 2 and any(int(s.group(2)) > 0 for s in statuses),
          "status lines with voices sounding: %r" % [s.group(0) for s in statuses])
    # The status lines share one line: carriage returns between them, one line end before
    # the done line.
    code, out, raw, _ = play([EMPTY, "--silent", "--exclusive"])  # silent wins
    ready, statuses, done, other = parts(raw)
    check(code == 0 and done is not None and float(done.group(1)) < 1.0,
          "a file without events ends at once, as its render holds nothing: %r" % raw)

    code, out, lines, _ = play(["--osc-in", "0", "--silent", "--duration", "0"])
    ready, statuses, done, other = parts(lines)
    listening = [l for l in other if l.startswith("listening for OSC on 127.0.0.1:")]
    check(code == 0 and len(statuses) == 1 and done is not None and len(listening) == 1 and
          int(listening[0].rsplit(":", 1)[1]) > 0 and len(other) == 1,
          "--duration 0: one status line; --osc-in 0 names the port bound: %r" % lines)
    check(statuses and statuses[0].group(5) == "0" and statuses[0].group(6) == "0", "with the OSC counters")


def osc_run():
    """Notes over OSC are played and counted; a request for the desktop program is counted
    as ignored; the socket listens on the loop-back address alone."""
    p = subprocess.Popen([SESSION.cli, "play", "--osc-in", "0", "--silent", "--duration", "4"], cwd=SCRATCH,
                         env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = b""
    port = None
    while port is None:
        chunk = p.stderr.read1(4096)
        if not chunk:
            break
        err += chunk
        m = re.search(rb"listening for OSC on 127\.0\.0\.1:(\d+)\n", err)
        port = int(m.group(1)) if m else None
    check(port is not None, "the port is named: %r" % err)
    if port is None:
        p.kill()
        p.wait()
        return
    # /proc/net/udp: the local address as hex "0100007F:PORT".
    bound = [line.split()[1] for line in open("/proc/net/udp").read().splitlines()[1:]
             if line.split()[1].endswith(":%04X" % port)]
    check(bound == ["0100007F:%04X" % port], "bound to 127.0.0.1 only: %r" % bound)

    def osc(address, types, *args):
        def pad(b):
            return b + b"\0" * (4 - len(b) % 4)
        body = pad(address.encode()) + pad(("," + types).encode())
        for t, a in zip(types, args):
            body += struct.pack(">i", a) if t == "i" else pad(a.encode())
        return body
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for m in (osc("/qv/note_on", "ii", 38, 100), osc("/qv/note_off", "i", 38),
              osc("/qv/make_video", "s", "song.mid"), osc("/qv/space", "s", "Hall")):
        u.sendto(m, ("127.0.0.1", port))
    u.close()
    _, rest = p.communicate(timeout=60)
    ready, statuses, done, other = parts(re.split(r"\r|\n", (err + rest).decode("utf-8", "replace")))
    check(p.returncode == 0 and done is not None, "the OSC run ends with its done line")
    check(statuses and statuses[-1].group(5) == "2" and statuses[-1].group(6) == "2",
          "two messages played, the desktop program's two ignored: %r" % [s.group(0) for s in statuses])
    check(any(int(s.group(2)) > 0 for s in statuses), "the OSC note sounds")


def listing():
    for args in (["--list"], ["--list", SONG, "--midi-in", "x", "--osc-in", "0"]):
        code, out, lines, _ = play(args)
        check(code == 0 and out.startswith("MIDI inputs:\n") and all(l.startswith("  ") for l in out.splitlines()[1:])
              and lines == [""], "%r lists the inputs only: %r" % (args, (code, out, lines)))


def refusals():
    bad = path("bad.mid")
    with open(bad, "wb") as f:
        f.write(b"MThd\x00\x00")
    taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken.bind(("127.0.0.1", 0))
    busy = taken.getsockname()[1]
    missing = path("none.mid")
    cases = [
        # (arguments, the error line, whether the ready line comes first)
        (["--duration", "1"], "give a MIDI file to play, or --midi-in PORT (see --list), or --osc-in PORT", False),
        ([SONG], "no audio output device", False),
        ([SONG, "--exclusive", "--silent", "--preset", "no such kit"], None, False),
        # The file is read before any sound device is opened (there is none here).
        ([missing], "cannot read %s: No such file or directory" % missing, False),
        ([missing, "--silent", "--osc-in", "0"], "cannot read %s: No such file or directory" % missing, False),
        ([SCRATCH, "--silent"], "cannot read %s: Is a directory" % SCRATCH, False),
        ([bad, "--exclusive"], "invalid MIDI file: ", False),
        ([SONG, "--silent", "--osc-in", str(busy)], "OSC: port %d is in use by another program" % busy, True),
        (["--silent", "--midi-in", "no such keyboard"], "no MIDI input matching 'no such keyboard'", True),
    ]
    for args, want, ready_first in cases:
        code, out, lines, took = play(args)
        ready, statuses, done, other = parts(lines)
        last = other[-1] if other else ""
        ok = code == 2 and out == "" and not statuses and done is None and last.startswith("error: ")
        if want is not None:
            ok = ok and (last == "error: " + want or (want.endswith(": ") and last.startswith("error: " + want)))
        check(ok and (ready is not None) == ready_first, "%r: %r" % (args, lines))
    taken.close()


class Pulse:
    """A PulseAudio server with a null sink, in a folder of its own, stopped by its pid."""

    def __init__(self):
        self.dir = os.path.join(SCRATCH, "pulse")
        os.makedirs(self.dir)
        self.env = dict(ENV, XDG_RUNTIME_DIR=self.dir, HOME=self.dir, PULSE_SERVER="unix:%s/pa.sock" % self.dir)
        self.log = open(os.path.join(self.dir, "pa.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", "module-null-sink sink_name=nul rate=48000 channels=2 format=float32le",
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=%s/pa.sock" % self.dir],
            env=self.env, stdout=self.log, stderr=self.log)
        until = time.monotonic() + 30
        while time.monotonic() < until:
            if self.proc.poll() is not None or subprocess.run(["pactl", "info"], env=self.env,
                                                              capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        self.up = self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def peak_of(wav):
    data = open(wav, "rb").read()
    at = data.find(b"data")
    body = data[at + 8:] if at >= 0 else b""
    samples = struct.unpack("<%df" % (len(body) // 4), body[:len(body) // 4 * 4])
    return max((abs(s) for s in samples), default=0.0)


def through_pulse():
    for tool in ("pulseaudio", "pactl", "parec"):
        check(shutil.which(tool) is not None, "%s is installed (tools/packages-test.txt)" % tool)
    pulse = Pulse()
    try:
        check(pulse.up, "PulseAudio starts: " + open(os.path.join(pulse.dir, "pa.log")).read()[-300:])
        if not pulse.up:
            return
        rec = path("rec.wav")
        # A short latency for the recorder keeps the null sink rendering in short steps, as a
        # sound card does. With none asked, the sink renders up to two seconds ahead while it
        # is idle and the player's new stream gets no request for that long; on a busy machine
        # the player then takes the stream for lost and the song's first notes go nowhere.
        recorder = subprocess.Popen(["parec", "-d", "nul.monitor", "--rate=48000", "--channels=2",
                                     "--format=float32le", "--file-format=wav", "--latency-msec=20", rec],
                                    env=pulse.env)
        try:
            # The recorder listens before the kit plays, and runs until the sink has gone
            # 0.3 s past the end of the stream.
            until = time.monotonic() + 30
            while time.monotonic() < until and not subprocess.run(
                    ["pactl", "list", "short", "source-outputs"], env=pulse.env, capture_output=True,
                    text=True).stdout.strip():
                time.sleep(0.05)
            code, out, lines, _ = play([SONG, "--volume", "-6"], env=pulse.env)
        finally:
            grown = (os.path.getsize(rec) if os.path.exists(rec) else 0) + int(0.3 * 48000) * 8
            until = time.monotonic() + 30
            while time.monotonic() < until and os.path.exists(rec) and os.path.getsize(rec) < grown:
                time.sleep(0.05)
            recorder.send_signal(signal.SIGINT)
            recorder.wait(10)
        ready, statuses, done, other = parts(lines)
        check(code == 0 and ready is not None and done is not None and not other,
              "played through the sound server: %r" % lines)
        peak = peak_of(rec)
        check(1e-3 < peak <= 1.0, "the sink's monitor recorded the kit: peak %.4f" % peak)
    finally:
        pulse.stop()


try:
    silent_runs()
    osc_run()
    listing()
    refusals()
    through_pulse()
finally:
    SESSION.remove_scratch()
SESSION.finish()
