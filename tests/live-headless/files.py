"""End-to-end checks of MIDI files, takes and renders to audio in the live application,
through its headless driver: a song rendered to the recordings folder (numbered, whole,
levelled), a stopped render that writes nothing, and a take of what the player played
with its MIDI twin."""
import glob
import os
import queue
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import mido

DRIVER = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args, timeout=180):
    env = dict(os.environ)
    env.pop("RHOMBEL_STATS_LOG", None)
    env.pop("RHOMBEL_MEASURE", None)
    p = subprocess.run([DRIVER] + args, env=env, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


class Driver:
    """The headless driver taking actions on its standard input; its lines are read by a
    thread, for waiting on one at a time."""

    def __init__(self, args):
        env = dict(os.environ)
        env.pop("RHOMBEL_STATS_LOG", None)
        env.pop("RHOMBEL_MEASURE", None)
        self.p = subprocess.Popen([DRIVER, "--actions"] + args, env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.all.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, start, timeout=60):
        """The next line that starts with `start` (others are passed over), or None."""
        until = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, until - time.monotonic()))
            except queue.Empty:
                return None
            if line is None or line.startswith(start):
                return line

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        out, err = self.p.communicate(timeout=60)
        return err


def lines(out, head):
    return [l[len(head):] for l in out.splitlines() if l.startswith(head)]


def song(path):
    """A loud 6 s groove at 120 beats a minute: sixteenths of hi-hat and tom, kick and
    crash on the beat, snare on the backbeat. Returns its notes as (seconds, key, velocity)."""
    mid = mido.MidiFile(type=0, ticks_per_beat=480)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    events = []
    for i in range(48):
        at = i * 120
        hits = [(42, 127)]
        if i % 8 == 0:
            hits += [(36, 127), (49, 127)]
        if i % 8 == 4:
            hits += [(38, 127)]
        if i % 2 == 1:
            hits += [(45, 120)]
        for key, vel in hits:
            events.append((at, 1, key, vel))
            events.append((at + 60, 0, key, 0))
    events.sort()
    last = 0
    notes = []
    for at, on, key, vel in events:
        track.append(mido.Message("note_on" if on else "note_off", note=key, velocity=vel, time=at - last))
        last = at
        if on:
            notes.append((at / 960.0, key, vel))
    mid.save(path)
    return notes


def loudness(path):
    p = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"],
                       capture_output=True, text=True)
    found = re.findall(r"I:\s+(-?[0-9.]+) LUFS", p.stderr)
    return float(found[-1]) if found else None


with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    os.makedirs(home)
    rec = os.path.join(home, "recordings")
    midi = os.path.join(tmp, "Loud Song.mid")
    notes = song(midi)

    # Render to audio at -14 LUFS, twice: _001 then _002, each a whole FLAC file at -14 LUFS.
    for n in (1, 2):
        rc, out, err = run(["--home", home, "--file", midi, "--level", "-14 LUFS", "--act", "0.2:37",
                            "--seconds", "150", "--until", "Rendered"])
        said = lines(out, "message: ")
        check(rc == 0 and said, f"render {n} runs: {rc} {out} {err}")
        name = f"Loud_Song_Vororor_Ida_{n:03}.flac"
        path = os.path.join(rec, name)
        check(said and said[0].startswith(f"Rendered {name} in the recordings folder (0:"), f"render {n}: {said}")
        check(os.path.exists(path), f"render {n} wrote {name}: {os.listdir(rec) if os.path.isdir(rec) else None}")
        if os.path.exists(path):
            t = subprocess.run(["flac", "-t", "-s", path], capture_output=True, text=True)
            check(t.returncode == 0, f"flac -t {name}: {t.stderr}")
            lufs = loudness(path)
            print(f"render {n}: {lufs} LUFS (ebur128)")
            check(lufs is not None and abs(lufs + 14.0) <= 0.3, f"render {n} measures {lufs} LUFS, not -14")
        check(len(lines(out, "threads after take-down: ")) == 1 and lines(out, "threads after take-down: ")[0] == "1",
              f"render {n}: threads left {lines(out, 'threads after take-down: ')}")

    # Render pressed twice quickly: stopped, nothing written.
    before = sorted(os.listdir(rec))
    rc, out, err = run(["--home", home, "--file", midi, "--act", "0.2:37", "--act", "0.25:37", "--seconds", "60",
                        "--until", "The render was"])
    st = lines(out, "status: ")
    check("Stopping the render." in st, f"stop said: {st}")
    check(st and st[-1] == "The render was stopped. Nothing was written.", f"stopped render: {st}")
    check(sorted(os.listdir(rec)) == before, f"a stopped render wrote nothing: {os.listdir(rec)}")

    # A take of the file as played: Record, then Play; it ends by itself after the song.
    rc, out, err = run(["--home", home, "--file", midi, "--level", "engine level", "--act", "0.2:40", "--act",
                        "0.4:6", "--seconds", "90", "--until", "Recorded"])
    st = lines(out, "status: ")
    check(any(s.startswith("Record is ready.") for s in st), f"take armed: {st}")
    check("Writing the take." in st, f"take written in the background: {st}")
    done = [s for s in st if s.startswith("Recorded ")]
    n = len(notes)
    check(done and re.match(r"Recorded \d{4}-\d\d-\d\d_\d{6}_%d_notes\.flac and its MIDI file in the recordings "
                            r"folder \(0:\d\d\.\d, %d notes" % (n, n), done[0]), f"take message: {done}")
    flacs = sorted(glob.glob(os.path.join(rec, f"*_{n}_notes.flac")))
    check(len(flacs) == 1, f"one take file: {flacs}")
    if flacs:
        flac = flacs[0]
        twin = flac[:-len(".flac")] + ".mid"
        t = subprocess.run(["flac", "-t", "-s", flac], capture_output=True, text=True)
        check(t.returncode == 0, f"flac -t of the take: {t.stderr}")
        m = mido.MidiFile(twin)
        check(m.type == 0 and len(m.tracks) == 1 and m.ticks_per_beat == 480, f"twin format {m.type} {m.ticks_per_beat}")
        at = 0
        played = []
        for msg in m.tracks[0]:
            at += msg.time
            if msg.type == "note_on":
                played.append((at / 960.0, msg.note, msg.velocity))
        check(len(played) == len(notes), f"twin holds {len(played)} notes of {len(notes)}")
        if played and len(played) == len(notes):
            # The lead-in is what most notes share; each note is then within a tick of the
            # song. A loaded machine can let the file's sender run late (never early): the
            # notes that reached the player after their time, and those alone, come late.
            lags = [p[0] - n[0] for p, n in zip(played, notes)]
            lead = sorted(lags)[len(lags) // 2]
            check(0.95 <= lead <= 1.1, f"the take starts with a second of lead-in: notes {lead} s late")
            tick = 1 / 960 + 1e-6
            off = [x - lead for x in lags]
            late = [x for x in off if x > tick]
            reported = [int(l) for l in lines(out, "late notes: ")]
            check(min(off) > -tick and reported and len(late) <= reported[0],
                  f"twin times follow the song: {len(late)} of {len(off)} notes late (the player counts "
                  f"{reported} late), by up to {max(off)} s, early by up to {-min(off)} s")
            check(sorted(n[1:] for n in notes) == sorted(p[1:] for p in played), "twin keys and velocities")
            # The audio: silence before the first note, sound from it on.
            raw = os.path.join(tmp, "take.raw")
            subprocess.run(["flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                            "-o", raw, flac], check=True)
            info = subprocess.run(["metaflac", "--show-sample-rate", "--show-bps", flac], capture_output=True,
                                  text=True, check=True).stdout.split()
            rate, width = int(info[0]), int(info[1]) // 8
            frames = open(raw, "rb").read()

            def peak(t0, t1):
                a = int(t0 * rate) * 2 * width
                b = int(t1 * rate) * 2 * width
                chunk = frames[a:b]
                return max((abs(int.from_bytes(chunk[i:i + width], "little", signed=True))
                            for i in range(0, len(chunk), width)), default=0)
            full = (1 << (8 * width - 1)) - 1
            check(peak(0, lead - 0.02) == 0, "the lead-in before the first note is silent")
            check(peak(lead, lead + 0.1) > full // 1000, "the first note sounds in the take")
            check(peak(lead + 5.9, lead + 6.0) > full // 1000, "the last notes sound in the take")

    # A keyboard take: Rec, two keys, Stop; Play plays it once and ends by itself; with
    # the loop on it plays round and round until Play stops it. The keys and the Stop are
    # the take itself, played in time; every other step waits for what it needs. The take
    # lasts from the first hit to Stop on the player's clock, which a loaded machine's
    # dropouts slow down against the wall clock: the player's clock is read with each.
    d = Driver(["--home", home, "--seconds", "300"])
    d.wait_for("ready: ")
    d.send("action 8")
    d.wait_for("status: Recording the keyboard")

    def clock():
        line = d.wait_for("clock ")
        return float(line.split()[1]) if line else 0.0
    t0 = time.monotonic()
    for at, line in ((0.0, "key 38 100\nclock"), (0.1, "key 38 0"), (0.4, "key 42 90"), (0.5, "key 42 0"),
                     (0.7, "action 8\nclock")):
        time.sleep(max(0.0, t0 + at - time.monotonic()))
        d.send(line)
    first_hit, stop = clock(), clock()
    took = d.wait_for("status: Took ") or ""
    length = re.fullmatch(r"status: Took 2 hits, (\d+\.\d) s: Play plays it\.", took)
    check(length and abs(float(length.group(1)) - (stop - first_hit)) <= 0.051,
          f"key take from the first hit to Stop, {stop - first_hit:.3f} s on the player's clock: {took}")
    d.send("action 9")
    d.wait_for("take playing: yes")
    ended = d.wait_for("take playing: no")
    check(ended is not None, "one pass of the take ends by itself")
    d.send("action 10")
    d.wait_for("status: Loop on")
    d.send("action 9\nclock")
    began = clock()
    d.wait_for("take playing: yes")
    # Twice the take's length and more on the player's clock: round and round, it has
    # not stopped.
    until = time.monotonic() + 60
    while time.monotonic() < until:
        d.send("clock")
        if clock() > began + 2 * (stop - first_hit) + 0.1:
            break
        time.sleep(0.05)
    d.send("action 9")
    d.wait_for("status: The keyboard's take stopped.")
    d.stop()
    st = lines("\n".join(d.all), "status: ")
    stopped = "status: The keyboard's take stopped."
    looped = d.all[max((i for i, l in enumerate(d.all) if l == "take playing: yes"), default=0):]
    check(stopped in looped and "take playing: no" not in looped[:looped.index(stopped)],
          f"the looping take plays until it is stopped: {d.all}")
    check("Recording the keyboard: play, then Stop. It starts at the first hit." in st, f"key take records: {st}")
    played = [s for s in st if s.startswith("Playing 2 hits")]
    check(len(played) == 2 and played[-1].endswith(", round and round."), f"key take played: {played}")
    check(st and st[-1] == "The keyboard's take stopped." and st.count(st[-1]) == 1, f"key take stopped: {st}")

print("failures:", len(failures))
sys.exit(1 if failures else 0)
