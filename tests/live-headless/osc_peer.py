"""The live program and the composing program, end to end: a python3-liblo peer against the
headless driver walks the address table (presets, levels, channels, the room, part renders,
videos) and checks every answer; requests that act for the user are refused when another
user's program sends them (run as root: a second peer runs as nobody); a part render
replaces only a part render, keeping its permissions; a preset list too long for one
datagram and a preset file that cannot be read are answered with the reason; the OSC port
is retried by a second instance; a part render still running at take-down is stopped,
answered and joined.

usage: osc_peer.py HEADLESS_DRIVER
"""
import json
import os
import queue
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import liblo

DRIVER = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def midi_file(track):
    """A type-0 file at 480 ticks a quarter (120 bpm: 960 ticks a second)."""
    body = track + b"\x00\xff\x2f\x00"
    return b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0" + b"MTrk" + struct.pack(">I", len(body)) + body


# A short groove: kick, snare, hi-hat for half a second, loud.
SONG = midi_file(
    b"\x00\x99\x24\x7f" b"\x00\x99\x2a\x70" b"\x81\x70\x99\x26\x7f" b"\x00\x99\x2a\x60"
    b"\x81\x70\x89\x24\x00" b"\x00\x89\x26\x00" b"\x00\x89\x2a\x00"
)


class Driver:
    """The headless live program: its output lines gathered by a thread, actions on stdin."""

    def __init__(self, args, env=None):
        self.lines = queue.Queue()
        self.all = []
        self.p = subprocess.Popen([DRIVER, "--actions"] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, env=env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.p.stdout:
            line = line.rstrip("\n")
            self.all.append(line)
            self.lines.put(line)

    def wait_for(self, start, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                break
            if line.startswith(start):
                return line
        return None

    def action(self, code, slot=0, value=0):
        self.p.stdin.write(f"action {code} {slot} {value}\n")
        self.p.stdin.flush()

    def said_after_actions(self):
        """The lines up to the point where the actions sent so far have shown their
        status (the driver marks it)."""
        self.p.stdin.write("mark\n")
        self.p.stdin.flush()
        out = []
        end = time.time() + 30
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                break
            if line == "mark":
                break
            out.append(line)
        return out

    def stop(self, timeout=60):
        self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.reader.join(timeout=5)
        return self.p.returncode


class Peer:
    """The composing program's side: one liblo server that sends and takes the answers."""

    def __init__(self, port):
        self.target = liblo.Address("127.0.0.1", port, liblo.UDP)
        self.server = liblo.Server(0, liblo.UDP)
        self.got = []
        self.server.add_method(None, None, lambda path, args: self.got.append((path, args)))

    def send(self, path, *args):
        self.server.send(self.target, path, *args)

    def answer(self, path, timeout=30, where=None):
        end = time.time() + timeout
        while time.time() < end:
            for i, (p, a) in enumerate(self.got):
                if p == path and (where is None or where(a)):
                    del self.got[i]
                    return a
            self.server.recv(20)
        return None


# A peer run as another user: sends each (path, args...) from one socket that stays open,
# then prints the answers that came back within the wait as one JSON list.
OTHER_PEER = r"""
import json, sys, time, liblo
port, wanted, messages = int(sys.argv[1]), int(sys.argv[2]), json.loads(sys.argv[3])
me = liblo.Server(0, liblo.UDP)
got = []
me.add_method(None, None, lambda path, args: got.append([path, args]))
target = liblo.Address("127.0.0.1", port, liblo.UDP)
for m in messages:
    me.send(target, m[0], *m[1:])
end = time.time() + 10
while len(got) < wanted and time.time() < end:
    me.recv(50)
time.sleep(0.3)
me.recv(50)
print(json.dumps(got))
"""


def as_nobody(port, messages, wanted):
    """The answers another user's program gets to `messages`, or None when it cannot run."""
    p = subprocess.run(["runuser", "-u", "nobody", "--", "/usr/bin/python3", "-c", OTHER_PEER, str(port),
                        str(wanted), json.dumps(messages)], capture_output=True, text=True, cwd="/", timeout=60)
    if p.returncode != 0:
        print(p.stderr, file=sys.stderr)
        return None
    return [tuple(a) for a in json.loads(p.stdout)]


def wav_chunks(data):
    """The RIFF chunks after the form type: (id, offset of the body, size)."""
    out, at = [], 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        out.append((cid, at + 8, size))
        at += 8 + size + (size & 1)
    return out


MARK = b"LIST" + struct.pack("<I", 32) + b"INFOISFT" + struct.pack("<I", 20) + b"Rhombel part render\0"


def sox_stat(path, name):
    p = subprocess.run(["sox", path, "-n", "stats"], capture_output=True, text=True)
    for line in p.stderr.splitlines():
        if line.startswith(name):
            return float(line.split()[-1])
    return None


with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    os.makedirs(os.path.join(home, "presets"))
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")
    env.pop("RHOMBEL_STATS_LOG", None)
    song = os.path.join(tmp, "song.mid")
    open(song, "wb").write(SONG)
    port = free_port()
    d = Driver(["--osc-in", str(port), "--seconds", "240", "--home", home, "--settings",
                os.path.join(tmp, "settings.json")], env=env)
    ready = d.wait_for("ready:")
    check(ready is not None and f"osc {port}" in ready, f"the driver listens on {port}: {ready} {d.all}")
    peer = Peer(port)

    # ---- presets: the list, then a refusal and an opening.
    peer.send("/qv/presets")
    a = peer.answer("/qv/presets_list")
    check(a is not None, "a presets list comes back")
    current_id = a[0] if a else None
    if a:
        check(a[0] == "builtin:default", f"the sound open since the start is the current preset: {a[:2]}")
        check(a[1] == 0, f"nothing unsaved: {a[:2]}")
        triples = [tuple(a[i:i + 3]) for i in range(2, len(a), 3)]
        check(len(a) % 3 == 2 and len(triples) > 5, f"the list is in triples: {len(a)}")
        check(triples[0][0] == "builtin:default" and triples[0][2] == "", f"the default sound first: {triples[0]}")
        check(all(t[0].startswith("set:") and t[2] != "" for t in triples[1:]), "the built-ins with their families")
        builtin = triples[1]
    listed = builtin if a else None
    peer.send("/qv/preset", "no such preset")
    check(peer.answer("/qv/preset_error") == ["no such preset", "Rhombel has no such preset."], "unknown preset")

    # A preset file that cannot be read: an error that names the file and the reason, on the
    # status line too, and never shows what the file holds (any file can be named, a
    # password file among them); the sound stays as it was.
    broken = os.path.join(home, "presets", "Broken Kit.json")
    open(broken, "w").write("root:hunter2:19000:0:99999:7:::\n")
    peer.send("/qv/preset", "file:" + broken)
    r = peer.answer("/qv/preset_error")
    why = f"invalid preset file {broken}: parse error at line 1, column "
    check(r is not None and r[0] == "file:" + broken and r[1].startswith("Can't open the preset \u201cBroken Kit\u201d: ")
          and why in r[1] and "root" not in r[1] and "hunter" not in r[1],
          f"a broken preset file is refused with the reason, none of its bytes: {r}")
    said = d.wait_for("status: Lyrandel asked for a preset. Can't open the preset \u201cBroken Kit\u201d: ", 5)
    check(said is not None and why in said and "hunter" not in said, f"the status line says why: {said}")
    check(not peer.answer("/qv/preset_set", timeout=0.5), "no preset_set for a preset that was not opened")
    peer.send("/qv/presets")
    a = peer.answer("/qv/presets_list")
    check(a is not None and a[0] == current_id and a[1] == 0, f"the sound is still the one open: {a and a[:2]}")
    os.remove(broken)

    # More presets than one datagram can list: an error the peer can read, not silence.
    many = [os.path.join(home, "presets", f"A rather long preset name for the list {i:04}.json") for i in range(600)]
    for path in many:
        open(path, "w").write('{"base": "default", "params": {}}')
    peer.send("/qv/presets")
    r = peer.answer("/qv/preset_error", timeout=10)
    check(r is not None and r[0] == "" and r[1].startswith("Rhombel has 6") and r[1].endswith(
          " presets, too many to list in one OSC message; /qv/preset still opens any of them by its id: set: and a "
          "built-in preset's name, or file: and the path of a preset file."), f"too many presets to list: {r}")
    # The words hold: a preset file by its id, a built-in preset by its name after set:.
    peer.send("/qv/preset", "file:" + many[599], 0, 1)
    a = peer.answer("/qv/preset_set")
    check(a is not None and a[1] == "A rather long preset name for the list 0599", f"a file by its id: {a}")
    if listed:
        peer.send("/qv/preset", listed[0], 0, 1)
        a = peer.answer("/qv/preset_set")
        check(a is not None and a[1] == listed[1], f"a built-in preset by its name: {listed} {a}")
    for path in many:
        os.remove(path)
    peer.send("/qv/presets")
    check(peer.answer("/qv/presets_list") is not None, "the list comes back once it fits again")

    # ---- part renders: done with the summary, the WAV's header, soxi and the level.
    out = os.path.join(tmp, "part.wav")
    peer.send("/qv/render", song, out, 7, 44100.0, -3.0)
    started = time.time()
    peer.send("/qv/render", song, os.path.join(tmp, "other.wav"), 8)
    busy = peer.answer("/qv/rendered", where=lambda a: a[0] == 8)
    check(busy == [8, "busy", os.path.join(tmp, "other.wav"), "Rhombel is rendering another part."],
          f"a second render is busy: {busy}")
    check(d.wait_for("status: Rendering part.wav for Lyrandel.") is not None, "the status names the file written")
    done = peer.answer("/qv/rendered", timeout=180, where=lambda a: a[0] == 7)
    print(f"part render took {time.time() - started:.1f} s")
    check(done is not None and done[1] == "done" and done[2] == out, f"the render is done: {done}")
    # The status line tells the end, in place of "Rendering ...".
    said = d.wait_for("status: Rendered part.wav for Lyrandel: ")
    check(done is not None and said == f"status: Rendered part.wav for Lyrandel: {done[3]}.",
          f"the status tells the render's end: {said}")
    if done and done[1] == "done":
        check(done[3].endswith(" s, 1 layer, band level -3.0 dB, limited " + done[3].split("limited ")[1])
              and done[3].split("limited ")[1].endswith(" dB at most"), f"the summary: {done[3]}")
        head = open(out, "rb").read(68)
        size = os.path.getsize(out)
        riff, form, fmt_size, tag, channels, rate, per_second, align, bits = struct.unpack(
            "<4xI4s4xIHHIIHH", head[:36])
        check(head[:4] == b"RIFF" and riff == size - 8 and form == b"WAVE", f"RIFF header: {head[:12]!r} {size}")
        check((fmt_size, tag, channels, rate, per_second, align, bits) == (40, 0xFFFE, 2, 44100, 352800, 8, 32),
              f"format chunk: {(fmt_size, tag, channels, rate, per_second, align, bits)}")
        check(head[60:64] == b"data" and struct.unpack("<I", head[64:68])[0] == size - 68 - len(MARK), "data chunk")
        whole = open(out, "rb").read()
        check([c[0] for c in wav_chunks(whole)] == [b"fmt ", b"data", b"LIST"] and whole.endswith(MARK),
              f"the part render's mark follows the samples: {wav_chunks(whole)}")
        soxi = {k: subprocess.run(["soxi", k, out], capture_output=True, text=True).stdout.strip()
                for k in ("-r", "-c", "-b", "-s", "-e")}
        frames = (size - 68 - len(MARK)) // 8
        check(soxi["-r"] == "44100" and soxi["-c"] == "2" and soxi["-b"] == "32" and soxi["-s"] == str(frames)
              and "Floating" in soxi["-e"], f"soxi agrees: {soxi} {frames}")
        length = float(done[3].split(" s,")[0])
        check(abs(length - frames / 44100) <= 0.051, f"the length {length} is the file's {frames / 44100}")
        peak = sox_stat(out, "Pk lev dB")
        check(peak is not None and peak <= -6.99 and peak > -40, f"the level holds the peaks under -7 dBFS: {peak}")
        print(f"part render: {done[3]}, peak {peak} dBFS")

    # Refusals: no ".wav", over a file that is no WAV, over the user's own recording (a WAV
    # this program did not render), through a link; each file unchanged.
    text = os.path.join(tmp, "notes.wav")
    open(text, "w").write("keep me")
    recording = os.path.join(tmp, "recording.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", recording, "synth", "0.2", "sine", "440"], check=True)
    os.chmod(recording, 0o600)
    recorded = open(recording, "rb").read()
    link = os.path.join(tmp, "link.wav")
    os.symlink(out, link)
    before = open(out, "rb").read()
    for i, (target, reason) in enumerate([
            (os.path.join(tmp, "part.flac"), "must be a .wav file"),
            (text, "is not a WAV file, so it is not replaced"),
            (recording, "is a WAV file that Rhombel did not render for Lyrandel, so it is not replaced"),
            (link, "is a symbolic link, which is not followed")]):
        peer.send("/qv/render", song, target, 20 + i)
        r = peer.answer("/qv/rendered", where=lambda a, i=i: a[0] == 20 + i)
        check(r is not None and r[1] == "error" and reason in r[3] and "\n" not in r[3], f"refused {target}: {r}")
        said = d.wait_for(f"status: Couldn't render {os.path.basename(target)} for Lyrandel: ")
        check(said is not None and said.endswith(reason + "."), f"the status tells the refusal: {said}")
    check(open(text).read() == "keep me", "the text file is unchanged")
    check(open(recording, "rb").read() == recorded and os.stat(recording).st_mode & 0o777 == 0o600,
          "the recording is unchanged, mode and all")
    check(os.path.islink(link) and open(out, "rb").read() == before, "the link and its file are unchanged")
    check(not os.path.exists(os.path.join(tmp, "part.flac")), "no .flac was written")
    check(not [f for f in os.listdir(tmp) if f.endswith(".part")], "no temporaries are left")

    # A part render replaces an earlier one and keeps its permissions.
    os.chmod(out, 0o600)
    peer.send("/qv/render", song, out, 25)
    r = peer.answer("/qv/rendered", timeout=180, where=lambda a: a[0] == 25)
    check(r is not None and r[1] == "done", f"a part render replaces an earlier one: {r}")
    check(os.stat(out).st_mode & 0o777 == 0o600 and open(out, "rb").read().endswith(MARK),
          f"the replaced render keeps mode 0600: {oct(os.stat(out).st_mode)}")
    check(d.wait_for("status: Rendered part.wav for Lyrandel: ") is not None, "the status tells its end")

    # Another user's program: requests that read or write files, or change the sound, are
    # refused and answered where their answers can carry an error; notes and pings are not.
    if os.geteuid() != 0:
        print("skipped: requests from another user need root to run a peer as nobody", file=sys.stderr)
    else:
        private = os.path.join(tmp, "private")
        os.mkdir(private, 0o700)
        secret_song = os.path.join(private, "song.mid")
        open(secret_song, "wb").write(SONG)
        os.chmod(secret_song, 0o600)
        mine = os.path.join(private, "mine.wav")
        shutil.copyfile(out, mine)
        os.chmod(mine, 0o600)
        kept = open(mine, "rb").read()
        picture = os.path.join(private, "photo.png")
        open(picture, "wb").write(b"\x89PNG\r\n\x1a\n")
        stolen = os.path.join(tmp, "stolen.wav")
        lines_before = len(d.all)
        asks = [["/qv/render", secret_song, stolen, 50], ["/qv/render", secret_song, mine, 51],
                ["/qv/picture_color", picture], ["/qv/make_video", secret_song],
                ["/qv/preset", "file:" + broken], ["/qv/presets"], ["/qv/space", "Cavern"], ["/qv/channels", 1, 2],
                ["/qv/level", 6.0, 1], ["/qv/limiting", 1], ["/qv/cancel_video"],
                ["/qv/note_on", 38, 100, 10], ["/qv/ping", 9]]
        got = as_nobody(port, asks, 9)
        check(got is not None, "the other user's peer runs")
        got = got or []
        why = "Rhombel takes this request only from programs of the user it runs as, and this one came from " \
              "another user's program."
        want = [("/qv/rendered", [50, "error", stolen, why]), ("/qv/rendered", [51, "error", mine, why]),
                ("/qv/picture_color", ["failed", why]), ("/qv/video", ["failed", 0, why]),
                ("/qv/preset_error", ["file:" + broken, why]), ("/qv/preset_error", ["", why]),
                ("/qv/space_error", ["Cavern", why]), ("/qv/channels_set", ["Nothing changed: " + why]),
                ("/qv/pong", [12, "Rhombel", 9])]
        check(sorted(map(repr, got)) == sorted(map(repr, want)), f"the other user's answers: {got}")
        time.sleep(0.5)
        check(not os.path.exists(stolen), "nothing was rendered for the other user")
        check(open(mine, "rb").read() == kept and os.stat(mine).st_mode & 0o777 == 0o600,
              "the user's render is unchanged, mode and all")
        check(not [l for l in d.all[lines_before:] if l.startswith("status:")],
              f"the other user changed nothing on the status line: {d.all[lines_before:]}")

    # All muted: an error, and nothing starts.
    d.action(52, 0)
    d.said_after_actions()  # muted before the request comes
    peer.send("/qv/render", song, os.path.join(tmp, "muted.wav"), 30)
    r = peer.answer("/qv/rendered", where=lambda a: a[0] == 30)
    check(r == [30, "error", os.path.join(tmp, "muted.wav"), "Nothing is heard in Rhombel: every layer is muted."],
          f"all muted: {r}")
    d.action(52, 0)
    d.said_after_actions()

    # ---- band levels.
    peer.send("/qv/level", 3.0, 10)
    check(d.wait_for("status: Lyrandel's band mix: channel 10 at +3.0 dB.") is not None, "a channel's level")
    peer.send("/qv/level", 0.0, 10)
    check(d.wait_for("status: Lyrandel's band mix: every channel at its own level.") is not None, "levels cleared")

    # ---- the room.
    peer.send("/qv/space", "studio")
    check(peer.answer("/qv/space_set") == ["Studio"], "a space is set")
    peer.send("/qv/space", "Moon")
    r = peer.answer("/qv/space_error")
    check(r is not None and r[0] == "Moon" and r[1] == 'Rhombel has no space called "Moon"; its spaces: Dry, Close, '
          'Player Perspective, Living Room, Studio, Pop Plate, Jazz Club, Chamber Hall, Concert Hall, Scoring Stage, '
          'Cathedral, Cavern.', f"an unknown space: {r}")

    # ---- names from outside in the answers, on the status line and the error stream: on one
    # line, escaped, and a long one cut (its first 300 characters and its last 99).
    evil, shown = "ev\nil\x1b[2J\a\u202e", "ev\\nil\\u{1b}[2J\\u{7}\\u{202e}"
    deep = os.path.join(tmp, *["k" * 199] * 25)  # past PATH_MAX
    wide = os.path.join(tmp, *["k" * 199] * 3)  # a whole path a video may name

    def cut(text):
        return text if len(text) <= 400 else text[:300] + "\u2026" + text[-99:]

    shutil.copy(song, os.path.join(tmp, evil + ".mid"))
    open(os.path.join(home, "presets", evil + ".json"), "w").write("[1, 2]")
    no_such = "No such file or directory"
    unwritten = "%s/%s/%s.wav could not be written: %s" % (tmp, shown, shown, no_such)
    unopened = "Can't open the preset \u201c%s\u201d: invalid preset file %s/presets/%s.json: its top level is a " \
               "list, not an object." % (shown, home, shown)
    nothing = "That isn't a MIDI file Rhombel can open: %s."
    names = [  # what is sent, the answer's address and what it holds, the status lines it brings
        (["/qv/render", os.path.join(tmp, evil + ".mid"), os.path.join(tmp, evil, evil + ".wav"), 60], "/qv/rendered",
         [60, "error", os.path.join(tmp, evil, evil + ".wav"), unwritten],
         ["Rendering %s.wav for Lyrandel." % shown, "Couldn't render %s.wav for Lyrandel: %s." % (shown, unwritten)]),
        (["/qv/render", song, deep + "/part.wav", 61], "/qv/rendered",
         [61, "error", deep + "/part.wav", cut(deep + "/part.wav") + " could not be written: File name too long"],
         []),
        (["/qv/preset", "file:%s/presets/%s.json" % (home, evil)], "/qv/preset_error",
         ["file:%s/presets/%s.json" % (home, evil), unopened], ["Lyrandel asked for a preset. " + unopened]),
        (["/qv/space", evil], "/qv/space_error",
         [evil, 'Rhombel has no space called "%s"; its spaces: Dry, Close, Player Perspective, Living Room, Studio, '
          'Pop Plate, Jazz Club, Chamber Hall, Concert Hall, Scoring Stage, Cathedral, Cavern.' % shown], []),
        (["/qv/make_video", os.path.join(tmp, evil + ".txt")], "/qv/video",
         ["failed", 0, nothing % os.path.join(tmp, shown + ".txt")], [nothing % os.path.join(tmp, shown + ".txt")]),
        (["/qv/make_video", wide + ".mid"], "/qv/video", ["failed", 0, nothing % cut(wide + ".mid")],
         [nothing % cut(wide + ".mid")]),
        (["/qv/make_video", song, "Title", "", "", evil], "/qv/video",
         ["failed", 0, "The video's colors must be Vantle, Warm or Light, not \u201c%s\u201d." % shown], []),
    ]
    for sent, address, want, statuses in names:
        peer.send(*sent)
        r = peer.answer(address)
        check(r == want, "%s %r: %r" % (sent[0], sent[1][:60], r and [str(a)[:500] for a in r]))
        for status in statuses:
            check(d.wait_for("status: " + status, 10) == "status: " + status,
                  "%s: the status line %r, in %r" % (sent[0], status[:200], [l[:200] for l in d.all[-4:]]))
    os.remove(os.path.join(home, "presets", evil + ".json"))

    # ---- channels: refusals, then three slots.
    peer.send("/qv/channels", 1, 2, 3, 4, 5)
    check(peer.answer("/qv/channels_set") ==
          ["Nothing changed: Rhombel has 4 slots, and 5 channels were asked for."], "five channels")
    peer.send("/qv/channels", "ten")
    check(peer.answer("/qv/channels_set") == ["Nothing changed: the channels must be whole numbers from 1 to 16."],
          "a channel that is no number")
    peer.send("/qv/channels")
    check(peer.answer("/qv/channels_set") == ["Nothing changed: the channels must be whole numbers from 1 to 16."],
          "no channel at all")
    peer.send("/qv/channels", 10, 2, 3)
    r = peer.answer("/qv/channels_set")
    check(r is not None and r[0].startswith("Lyrandel set the channels: slot A on channel 10, slot B added (")
          and ", as slot A) on channel 2, slot C added (" in r[0] and r[0].endswith(", as slot A) on channel 3."),
          f"three channels: {r}")

    # ---- presets by channel: list for channel 10 names slot A's; set opens into slot B.
    peer.send("/qv/presets", 2)
    a = peer.answer("/qv/presets_list")
    check(a is not None and a[1] == 0, f"the list for channel 2: {a[:2] if a else a}")
    peer.send("/qv/preset", builtin[0] if ready and a else "set:0", 2)
    r = peer.answer("/qv/preset_set", timeout=60)
    check(r is not None and r[1] == builtin[1] and r[2] == 2, f"a preset set for channel 2: {r}")

    # ---- a video: started, progress, done, an MP4 of the song.
    peer.send("/qv/make_video", song, "Groove")
    check(peer.answer("/qv/video", where=lambda a: a[0] == "started") == ["started", 0, ""], "the video starts")
    peer.send("/qv/make_video", song)
    check(peer.answer("/qv/video", where=lambda a: a[0] == "busy") == ["busy", 0, ""], "a second video is busy")
    done = peer.answer("/qv/video", timeout=240, where=lambda a: a[0] in ("done", "failed", "cancelled"))
    check(done is not None and done[0] == "done" and done[1] == 100, f"the video is done: {done}")
    progress = [a for p, a in peer.got if p == "/qv/video" and a[0] == "progress"]
    if done and done[0] == "done":
        mp4 = done[2]
        check(mp4.startswith(os.path.join(home, "videos")) and mp4.endswith(".mp4"), f"the video's place: {mp4}")
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                "-of", "csv=p=0", mp4], capture_output=True, text=True).stdout.split()
        check(probe == ["h264,1080,1920", "aac"], f"ffprobe: {probe}")
        check(d.wait_for("status: Saved the video " + mp4) is not None, "the status names the video")
    check(all(len(a) == 3 and 0 <= a[1] <= 100 for a in progress), f"progress news: {progress}")
    told = [l for l in d.all if l.startswith("status: Making a video for Lyrandel: ")]
    check(told and all(l.endswith(("%.", " left.")) for l in told),
          f"the status shows how far the video is: {told[-1:]}")

    # A cancelled video: the news and the status, nothing saved.
    videos = set(os.listdir(os.path.join(home, "videos")))
    peer.send("/qv/make_video", song, "Cancelled")
    check(peer.answer("/qv/video", where=lambda a: a[0] == "started") is not None, "the second video starts")
    peer.send("/qv/cancel_video")
    r = peer.answer("/qv/video", timeout=120, where=lambda a: a[0] in ("done", "failed", "cancelled"))
    check(r == ["cancelled", 0, ""], f"the video is cancelled: {r}")
    check(d.wait_for("status: The video was cancelled. Nothing was saved.") is not None, "the status says so")
    check(set(os.listdir(os.path.join(home, "videos"))) == videos, "nothing more in the videos folder")
    peer.send("/qv/make_video", "song.mid")
    r = peer.answer("/qv/video", where=lambda a: a[0] == "failed")
    check(r == ["failed", 0, "The MIDI file song.mid must be named by its whole path on this PC."],
          f"a relative path: {r}")

    # ---- OSC off at start: no server and no message; listen-now takes the default port.
    d0 = Driver(["--seconds", "30", "--home", home], env=env)
    check("osc 0," in (d0.wait_for("ready:") or ""), "no server without a port")
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.bind(("127.0.0.1", 9317))
        free = True
    except OSError:
        free = False
    probe.close()
    d0.action(3)
    if free:
        said = d0.wait_for("status: OSC is listening on port 9317, where Lyrandel plays.")
        check(said is not None, f"listen-now takes 9317: {d0.all}")
        d0.action(3)  # again: it only says where it listens
        check(not [l for l in d0.said_after_actions() if l.startswith("status:")], "listen-now again says the same")
    else:
        said = d0.wait_for("status: OSC is off: port 9317 is in use by another program. Rhombel keeps trying, "
                           "once a second.")
        check(said is not None, f"listen-now on a taken 9317: {d0.all}")
    check(d0.stop() == 0, "the instance without a port ends")

    # ---- the port: a second instance waits, and takes it once the first has gone.
    d2 = Driver(["--osc-in", str(port), "--seconds", "60", "--home", home], env=env)
    first = d2.wait_for("status:", 30)
    check(first == f"status: OSC is off: port {port} is in use by another program. Rhombel takes the port as soon "
          "as it is free.", f"the second instance waits: {first}")
    check(d.stop() == 0, "the first instance ends")
    errors = d.p.stderr.read()
    check("preset %s: %s\n" % (shown, unopened[unopened.index("invalid"):-1]) in errors and
          not [c for c in errors if ord(c) < 32 and c != "\n"], f"the error stream names the preset escaped: {errors}")
    gone = time.time()
    took = d2.wait_for(f"status: OSC is listening on port {port}, where Lyrandel plays.")
    # It tries once a second: a busy machine may add a little.
    after = time.time() - gone
    check(took is not None and after < 5, f"the second takes the port: {took} after {after:.1f} s")
    check("threads after take-down: 1" in d.all, f"the first leaves one thread: {d.all[-3:]}")

    # ---- take-down during a part render: stopped, answered, joined.
    peer2 = Peer(port)
    peer2.send("/qv/render", song, os.path.join(tmp, "late.wav"), 40)
    check(d2.wait_for("status: Rendering late.wav for Lyrandel.") is not None, "a late render starts")
    check(d2.stop() == 0, "the second instance ends")
    r = peer2.answer("/qv/rendered")
    check(r == [40, "error", os.path.join(tmp, "late.wav"), "Rhombel closed before the part was rendered."],
          f"the late render's answer: {r}")
    check("threads after take-down: 1" in d2.all, f"the second leaves one thread: {d2.all[-3:]}")
    check(not os.path.exists(os.path.join(tmp, "late.wav")), "nothing half-written")

if failures:
    print(f"{len(failures)} checks failed", file=sys.stderr)
    sys.exit(1)
print("live osc peer: all checks passed")
