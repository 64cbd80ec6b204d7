#!/usr/bin/python3
"""Exclusive output against real paced ALSA devices, with no sound card.

A JACK server of its own (dummy driver, 48 kHz) stands behind ALSA's jack PCM, which the
player is pointed at through RHOMBEL_ALSA_DEVICE. Checks: the rate probe; what jack_rec
records from the player's ports is what the tap file holds; stopping the process for
100 ms counts late periods and playback goes on; the JACK server going away and coming
back is a lost device that is reopened; the live application plays exclusive and falls
back with its message when the device cannot be opened. Then a PulseAudio server of its
own (null sink): the pulse mixer reports no dB level, so the endpoint gain stays at 1.0,
and muting it gives 0. Servers are stopped by their pids. Prints "SKIP: ..." and passes
only when JACK cannot be started here at all. Each step waits for the event it needs
(ports, ticks of the clock, readings), bounded generously for a busy machine; the probe
plays until it is told to end.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

PROBE, ALSA_PROBE, HEADLESS = sys.argv[1], sys.argv[2], sys.argv[3]
DEVICE = "rhombel_jack"


def skip(why):
    print("SKIP: " + why)
    sys.exit(0)


def figures(line):
    return {k: v for k, v in (w.split("=", 1) for w in line.split()[1:] if "=" in w)}


def wav_frames(path):
    """The stereo frames of a WAV file of 32-bit floats or integers, as float pairs."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, fmt = 12, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        elif tag == b"data":
            body = data[at + 8:]
            n = len(body) // 4
            if fmt[5] != 32:
                raise AssertionError("unexpected sample size %r" % (fmt,))
            if fmt[0] == 3:
                v = struct.unpack("<%df" % n, body[:n * 4])
            else:
                v = [x / 2147483648.0 for x in struct.unpack("<%di" % n, body[:n * 4])]
            return fmt, list(zip(v[0::2], v[1::2]))
        at += 8 + size + (size & 1)
    raise AssertionError("no data in " + path)


class Jack:
    def __init__(self, folder):
        for tool in ("jackd", "jack_wait", "jack_lsp", "jack_rec"):
            if shutil.which(tool) is None:
                skip("JACK cannot start here: %s is not installed" % tool)
        self.name = "rhombel-alsa-%d" % os.getpid()
        self.folder = folder
        conf = os.path.join(folder, "asound.conf")
        with open(conf, "w") as f:
            f.write("pcm.%s {\n  type jack\n  playback_ports { 0 system:playback_1 1 system:playback_2 }\n}\n" % DEVICE)
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1",
                        JACK_NO_AUDIO_RESERVATION="1", ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:" + conf,
                        RHOMBEL_ALSA_DEVICE=DEVICE, HOME=folder)
        self.env.pop("RHOMBEL_TAP_WAV", None)
        self.proc = None
        self.start(first=True)

    def start(self, first=False):
        self.log = open(os.path.join(self.folder, "jack.log"), "a")
        self.proc = subprocess.Popen(["jackd", "-n", self.name, "--no-realtime", "-d", "dummy", "-r", "48000",
                                      "-p", "256"], env=self.env, stdout=self.log, stderr=self.log)
        if subprocess.run(["jack_wait", "-w", "-t", "30"], env=self.env, capture_output=True).returncode != 0:
            self.stop()
            why = "JACK cannot start here: " + open(os.path.join(self.folder, "jack.log")).read()[-300:]
            if first:
                skip(why)
            raise AssertionError(why)

    def stop(self):
        # A server killed keeps its entry in JACK's registry of servers, which holds eight:
        # with eight such, no server starts on the machine. A busy machine has needed more
        # than 5 s to end one, so it gets up to two minutes.
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(120)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()

    def ports_of(self, pid):
        """The output ports ALSA's jack PCM made for process `pid`, once they are there (a loaded
        machine can take seconds to reopen a stream)."""
        deadline = time.time() + 30
        while time.time() < deadline:
            out = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout.split("\n")
            ours = sorted(p for p in out if (".P.%d." % pid) in p and ":out_" in p)
            if len(ours) == 2:
                return ours
            time.sleep(0.05)
        raise AssertionError("the player's JACK ports never showed: %r" % out)


def play(jack, extra=None):
    """The probe playing until it is told to end (SIGINT)."""
    return subprocess.Popen([PROBE, "play", "300", "1"], env=dict(jack.env, **(extra or {})),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def ticks_until(p, lines, done, what, seconds=30):
    """Reads the probe's lines into `lines` until a tick's figures satisfy `done`; those figures."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        line = p.stdout.readline().strip()
        assert line, "the probe ended early: %r" % lines[-3:]
        lines.append(line)
        if line.startswith("tick") and done(figures(line)):
            return figures(line)
    raise AssertionError("%s: not within %d s: %r" % (what, seconds, lines[-3:]))


def end_play(p):
    """Ends the probe's play; its output after what was read, and its error text."""
    p.send_signal(signal.SIGINT)
    rest, err = p.communicate(timeout=60)
    assert p.returncode == 0, err
    return rest, err


def check_rate(jack):
    r = subprocess.run([ALSA_PROBE, "rate"], env=jack.env, capture_output=True, text=True, timeout=30)
    assert r.stdout.strip() == "rate 48000", r.stdout + r.stderr
    r = subprocess.run([ALSA_PROBE, "rate"], env=dict(jack.env, RHOMBEL_ALSA_DEVICE="rhombel_nonesuch"),
                       capture_output=True, text=True, timeout=30)
    assert r.stdout.strip() == "error no audio output device", r.stdout + r.stderr
    print("rate probe as expected")


def check_records_what_it_plays(jack):
    tap = os.path.join(jack.folder, "tap.wav")
    rec = os.path.join(jack.folder, "rec.wav")
    p = play(jack, {"RHOMBEL_TAP_WAV": tap})
    started = p.stdout.readline().strip()
    assert started.startswith("started name=%s (exclusive: 5 ms at a time, 32-bit float) rate=48000 ahead=960 "
                              "raised=0" % DEVICE), started
    ports = jack.ports_of(p.pid)
    r = subprocess.run(["jack_rec", "-f", rec, "-d", "1.5", "-b", "32", *ports], env=jack.env,
                       capture_output=True, text=True, timeout=60)
    out, err = end_play(p)
    assert r.returncode == 0, r.stderr
    end = figures(out.splitlines()[-1])
    assert end["largest"] == "256", end  # one period of the device at a time
    _, tap_frames = wav_frames(tap)
    _, rec_frames = wav_frames(rec)
    # The recording may start anywhere in the stream, and a late period on a busy machine
    # leaves a gap: each piece of sound it caught must stand in the tap.
    where = {}
    for i, f in enumerate(tap_frames):
        if f != (0.0, 0.0):
            where.setdefault(f, []).append(i)

    def same_from(k, at):
        m = 0
        while k + m < len(tap_frames) and at + m < len(rec_frames) and rec_frames[at + m] != (0.0, 0.0):
            x, y = tap_frames[k + m], rec_frames[at + m]
            if abs(x[0] - y[0]) >= 1e-6 or abs(x[1] - y[1]) >= 1e-6:
                break
            m += 1
        return m

    matched, lost, pieces, at = 0, 0, 0, 0
    while at < len(rec_frames):
        if rec_frames[at] == (0.0, 0.0):
            at += 1
            continue
        m = max((same_from(k, at) for k in where.get(rec_frames[at], [])), default=0)
        if m >= 48:
            matched, pieces, at = matched + m, pieces + 1, at + m
        else:
            lost, at = lost + 1, at + 1
    assert lost <= (matched + lost) // 100, "%d of %d recorded frames are not in the tap" % (lost, matched + lost)
    assert matched >= 24000, "only %d frames of sound recorded (%d in the tap)" % (matched, len(tap_frames))
    print("the recording stands in the tap: %d frames in %d pieces, %d found nowhere" % (matched, pieces, lost))


def check_stopped_process_counts_late_periods(jack):
    p = play(jack)
    lines = [p.stdout.readline().strip()]
    assert lines[0].startswith("started"), lines[0]
    before = ticks_until(p, lines, lambda f: int(f["taken"]) >= 48000, "a second played")
    # Stopped for 100 ms: the device's periods come on meanwhile.
    os.kill(p.pid, signal.SIGSTOP)
    time.sleep(0.1)
    os.kill(p.pid, signal.SIGCONT)
    # Two ticks later the process has run again for at least one full tick.
    p.stdout.readline()
    after = figures(p.stdout.readline().strip())
    assert int(after["underruns"]) >= int(before["underruns"]) + 1, (before, after)
    # Playback goes on: another half second of sound is pulled.
    more = ticks_until(p, lines, lambda f: int(f["pulled"]) >= int(after["pulled"]) + 48000 // 2, "playing on")
    end_play(p)
    print("stopped for 100 ms: underruns %s -> %s; then pulled %d more frames" %
          (before["underruns"], after["underruns"], int(more["pulled"]) - int(after["pulled"])))


def check_server_gone_and_back(jack):
    p = play(jack)
    lines = [p.stdout.readline().strip()]
    assert lines[0].startswith("started"), lines[0]
    jack.ports_of(p.pid)
    ticks_until(p, lines, lambda f: int(f["taken"]) >= 48000 // 2, "playing")
    jack.stop()
    gone = ticks_until(p, lines, lambda f: True, "a tick")
    # Lost: the thread pulls 10 ms every 10 ms itself, so the clock runs on.
    ticks_until(p, lines, lambda f: int(f["taken"]) >= int(gone["taken"]) + 48000, "the clock runs on without a device")
    jack.start()
    ports = jack.ports_of(p.pid)  # a new stream, on the new server
    end_play(p)
    assert len(ports) == 2
    print("the JACK server went away and came back; the stream was opened again")


def check_live_application(jack):
    settings = os.path.join(jack.folder, "settings.json")

    def run(env):
        r = subprocess.run([HEADLESS, "--settings", settings, "--seconds", "0.5", "--exclusive"],
                           env=env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, (r.stdout, r.stderr)
        return [l[len("status: "):] for l in r.stdout.splitlines() if l.startswith("status: ")], \
            next(l for l in r.stdout.splitlines() if l.startswith("ready: "))

    said, ready = run(jack.env)
    assert ("Output: %s (exclusive: 5 ms at a time, 32-bit float), for Rhombel alone. "
            "No other program sounds on it meanwhile." % DEVICE) in said, said
    assert "mode 1, delay 0.020" in ready, ready
    said, ready = run(dict(jack.env, RHOMBEL_ALSA_DEVICE="rhombel_nonesuch"))
    assert "Exclusive mode isn't available (no audio output device). Rhombel plays through the sound server." \
        in said, said
    assert "mode 1" not in ready, ready
    print("the live application plays exclusive, and falls back when the device is missing")


def check_pulse_mixer(folder):
    if shutil.which("pulseaudio") is None or shutil.which("pactl") is None:
        print("no PulseAudio here: the mixer check is left out")
        return
    d = os.path.join(folder, "pulse")
    os.mkdir(d)
    env = dict(os.environ, XDG_RUNTIME_DIR=d, HOME=d, PULSE_SERVER="unix:%s/pa.sock" % d)
    log = open(os.path.join(d, "pa.log"), "w")
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "-L", "module-null-sink sink_name=nul rate=48000 channels=2 format=float32le",
         "-L", "module-native-protocol-unix auth-anonymous=1 socket=%s/pa.sock" % d],
        env=env, stdout=log, stderr=log)
    try:
        until = time.monotonic() + 30
        while time.monotonic() < until:
            if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        pactl = lambda *a: subprocess.run(["pactl", *a], env=env, check=True, capture_output=True)
        pactl("set-sink-volume", "nul", "50%")
        m = subprocess.Popen([ALSA_PROBE, "mixer", "pulse"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
        readings = [m.stdout.readline().strip()]
        first = readings[0]

        def read_until(want):
            end = time.monotonic() + 30
            while time.monotonic() < end and not readings[-1].startswith(want):
                readings.append(m.stdout.readline().strip())

        # Muted until a reading shows it, then unmuted until one shows that.
        pactl("set-sink-mute", "nul", "1")
        read_until("muted=1")
        pactl("set-sink-mute", "nul", "0")
        read_until("muted=0")
        m.stdin.close()
        readings += m.stdout.read().splitlines()
        m.wait(30)
        # A scalar and a switch but no dB scale: unity, never silence; muted: 0.
        assert first == "muted=0 scalar=0.500000 db=none gain=1.0000", first
        assert any(r.startswith("muted=1") and r.endswith("gain=0.0000") for r in readings), readings
        assert readings[-1] == "muted=0 scalar=0.500000 db=none gain=1.0000", readings
        print("the pulse mixer: no dB level, gain 1.0; muted, 0; unmuted, 1.0 again")
    finally:
        os.kill(server.pid, signal.SIGTERM)
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            os.kill(server.pid, signal.SIGKILL)
            server.wait()
        log.close()


def main():
    folder = tempfile.mkdtemp(prefix="rhombel-alsa-")
    jack = Jack(folder)
    try:
        check_rate(jack)
        check_records_what_it_plays(jack)
        check_stopped_process_counts_late_periods(jack)
        check_live_application(jack)
        check_server_gone_and_back(jack)
        check_pulse_mixer(folder)
    finally:
        jack.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
