#!/usr/bin/python3
"""The player against a real PulseAudio with a null sink and no sound card.

The server is started here with a runtime folder of its own and stopped by its pid.
Checks: what the sink's monitor records (parec) is what the tap file holds; unloading
the sink loses the stream and the player keeps its clock running, loading it again
brings a new stream; a default output at another rate is refused with its text; no
server at all is "no audio output device". Prints "SKIP: ..." and passes only when
PulseAudio cannot be started here at all.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

PROBE = sys.argv[1]
SINK = "module-null-sink sink_name=nul rate=48000 channels=2 format=float32le"


def skip(why):
    print("SKIP: " + why)
    sys.exit(0)


def wav_floats(path):
    """The samples of a 32-bit float WAV file, interleaved, and its header fields."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            body = data[at + 8:]  # a recorder stopped by a signal may leave the size short
            samples = struct.unpack("<%df" % (len(body) // 4), body[:len(body) // 4 * 4])
            break
        at += 8 + size + (size & 1)
    return fmt, samples, data


class Server:
    def __init__(self):
        for tool in ("pulseaudio", "pactl", "parec"):
            if shutil.which(tool) is None:
                skip("PulseAudio cannot start here: %s is not installed" % tool)
        self.dir = tempfile.mkdtemp(prefix="rhombel-pulse-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, HOME=self.dir,
                        PULSE_SERVER="unix:%s/pa.sock" % self.dir)
        self.log = open(os.path.join(self.dir, "pa.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", SINK, "-L", "module-native-protocol-unix auth-anonymous=1 socket=%s/pa.sock" % self.dir],
            env=self.env, stdout=self.log, stderr=self.log)
        until = time.monotonic() + 30
        while time.monotonic() < until:
            if self.proc.poll() is not None:
                break
            if self.pactl("info", check=False).returncode == 0:
                return
            time.sleep(0.05)
        self.stop()
        skip("PulseAudio cannot start here: " + open(os.path.join(self.dir, "pa.log")).read()[-300:])

    def pactl(self, *args, check=True):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, check=check)

    def sink_module(self):
        for line in self.pactl("list", "short", "modules").stdout.splitlines():
            f = line.split("\t")
            if f[1] == "module-null-sink" and "sink_name=nul " in f[2] + " ":
                return f[0]
        return None

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def figures(line):
    return {k: v for k, v in (w.split("=", 1) for w in line.split()[1:])}


def play(server, seconds, extra_env=None):
    env = dict(server.env, **(extra_env or {}))
    return subprocess.Popen([PROBE, "play", str(seconds)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def warm_up(server):
    """A fresh null sink runs slow for its first seconds (on a busy machine for longer):
    play until a second of playing pulls about a second of sound."""
    for _ in range(10):
        out, _ = play(server, 1.0).communicate(timeout=30)
        if int(figures(out.splitlines()[-1])["pulled"]) >= 40000:
            return
    print("the null sink never came up to speed")


def check_tap_matches_the_sink(server):
    # A fresh null sink can run slow for its first seconds (and on a busy machine longer):
    # a run in which the monitor caught too little is tried again.
    for attempt in range(4):
        if tap_against_sink(server):
            return
        print("the sink's monitor caught too little, once more (attempt %d)" % (attempt + 1))
    raise AssertionError("the sink's monitor never caught half a second of the stream")


def tap_against_sink(server):
    rec = os.path.join(server.dir, "rec.wav")
    tap = os.path.join(server.dir, "tap.wav")
    parec = subprocess.Popen(["parec", "-d", "nul.monitor", "--rate=48000", "--channels=2",
                              "--format=float32le", "--file-format=wav", "--latency-msec=20", rec],
                             env=server.env)
    # The recorder is there before the first sound, and stopped once the last has come.
    until = time.monotonic() + 30
    while time.monotonic() < until and not server.pactl("list", "short", "source-outputs").stdout.strip():
        time.sleep(0.05)
    p = play(server, 2.5, {"RHOMBEL_TAP_WAV": tap})
    out, err = p.communicate(timeout=60)
    # The sink runs on after the stream ends: once the monitor has brought 0.3 s more,
    # the stream's last sound is in the recording.
    grown = os.path.getsize(rec) + int(0.3 * 48000) * 8
    until = time.monotonic() + 30
    while time.monotonic() < until and os.path.getsize(rec) < grown:
        time.sleep(0.05)
    os.kill(parec.pid, signal.SIGINT)
    parec.wait(5)
    assert p.returncode == 0, (out, err)
    started = out.splitlines()[0]
    assert started.startswith("started name=Null Output rate=48000 ahead=960 raised=0"), started
    end = figures(out.splitlines()[-1])
    assert end["largest"] == "480", end  # 10 ms blocks: the render-ahead stays at the delay

    fmt, tap_samples, raw = wav_floats(tap)
    assert fmt == (3, 2, 48000, 48000 * 8, 8, 32), fmt
    assert struct.unpack("<I", raw[4:8])[0] == len(raw) - 8
    assert struct.unpack("<I", raw[40:44])[0] == len(raw) - 44
    assert len(tap_samples) // 2 >= int(end["pulled"]) - 4800, (len(tap_samples), end)
    _, rec_samples, _ = wav_floats(rec)
    # The server inserts silence of its own whenever the stream is late (a busy machine)
    # and may render a stretch again after a rewind, so the monitor is compared piece by
    # piece: each piece of sound it caught must stand in the tap exactly, and at most 1 %
    # of its sound may be found nowhere in the tap.
    tap_frames = list(zip(tap_samples[0::2], tap_samples[1::2]))
    rec_frames = list(zip(rec_samples[0::2], rec_samples[1::2]))
    where = {}
    for i, f in enumerate(tap_frames):
        if f != (0.0, 0.0):
            where.setdefault(f, []).append(i)

    def same_from(k, p):
        m = 0
        while k + m < len(tap_frames) and p + m < len(rec_frames) and rec_frames[p + m] != (0.0, 0.0):
            x, y = tap_frames[k + m], rec_frames[p + m]
            if abs(x[0] - y[0]) >= 1e-6 or abs(x[1] - y[1]) >= 1e-6:
                break
            m += 1
        return m

    matched, lost, pieces, p = 0, 0, 0, 0
    while p < len(rec_frames):
        if rec_frames[p] == (0.0, 0.0):
            p += 1
            continue
        m = max((same_from(k, p) for k in where.get(rec_frames[p], [])), default=0)
        if m >= 48:
            matched += m
            pieces += 1
            p += m
        else:
            lost += 1
            p += 1
    assert lost <= (matched + lost) // 100, \
        "%d of %d frames of sound at the sink are not in the tap" % (lost, matched + lost)
    if matched < 24000:
        print("tap: %d frames; monitor: %d frames, %d of them matched; %s" %
              (len(tap_frames), len(rec_frames), matched, end))
        return False
    print("the sink's sound stands in the tap: %d frames in %d pieces, %d found nowhere" % (matched, pieces, lost))
    return True


def check_lost_and_reopened(server):
    # Each step waits for what it needs, however long a busy machine takes, up to a
    # generous bound; the probe plays until it is told to end.
    p = play(server, 300)
    lines = []

    def taken_until(done, seconds, what):
        """Reads the probe's ticks until `done(taken)` holds; fails after `seconds`."""
        t = time.monotonic() + seconds
        while time.monotonic() < t:
            line = p.stdout.readline().strip()
            assert line, "the probe ended early: %r" % lines[-3:]
            lines.append(line)
            if line.startswith("tick") and done(int(figures(line)["taken"])):
                return int(figures(line)["taken"])
        raise AssertionError("%s: not within %d s: %r" % (what, seconds, lines[-3:]))

    taken_until(lambda taken: taken >= 48000 // 2, 30, "playing")
    server.pactl("unload-module", server.sink_module())
    unloaded = taken_until(lambda taken: True, 30, "a tick")
    # Lost: with no device to pull, the keeper pulls on its own, so the clock runs on.
    taken_until(lambda taken: taken >= unloaded + 48000, 30, "the clock runs on without a device")
    server.pactl("load-module", *SINK.split(" "))
    # A fresh sink can stall at first, and then the keeper drops the new stream and tries
    # again: wait until the stream is there.
    inputs = []
    until = time.monotonic() + 30
    while time.monotonic() < until:
        taken_until(lambda taken: True, 30, "a tick")
        inputs = server.pactl("list", "short", "sink-inputs").stdout.strip().splitlines()
        if len(inputs) == 1:
            break
    assert len(inputs) == 1, "the stream was not opened again: %r" % inputs
    p.send_signal(signal.SIGINT)
    rest, err = p.communicate(timeout=60)
    lines += rest.splitlines()
    assert p.returncode == 0, err
    assert lines[-1].startswith("end"), lines[-3:]
    assert sum(1 for x in lines if x.startswith("started")) == 1
    for line in err.splitlines():
        assert line.startswith("audio error: "), line
    print("lost and reopened; stderr: %r" % err.strip())


def check_texts(server):
    # The default output at 44100 Hz: a stream at 48000 Hz is refused with its text, and a
    # player started now plays at 44100 Hz.
    server.pactl("load-module", "module-null-sink", "sink_name=nul44", "rate=44100", "channels=2",
                 "format=float32le")
    server.pactl("set-default-sink", "nul44")
    r = subprocess.run([PROBE, "open", "48000"], env=server.env, capture_output=True, text=True, timeout=30)
    assert r.stdout.strip() == "error Null Output plays at 44100 Hz, not 48000", r.stdout
    r = subprocess.run([PROBE, "open", "44100"], env=server.env, capture_output=True, text=True, timeout=30)
    assert r.stdout.strip() == "opened name=Null Output", r.stdout
    server.pactl("set-default-sink", "nul")
    # No server: no device.
    env = dict(server.env, PULSE_SERVER="unix:%s/none.sock" % server.dir)
    r = subprocess.run([PROBE, "start", "0"], env=env, capture_output=True, text=True, timeout=30)
    assert r.stdout.strip() == "error no audio output device", r.stdout
    assert r.returncode == 1
    print("texts as expected")


def main():
    server = Server()
    try:
        warm_up(server)
        check_tap_matches_the_sink(server)
        check_lost_and_reopened(server)
        check_texts(server)
    finally:
        server.stop()


if __name__ == "__main__":
    main()
