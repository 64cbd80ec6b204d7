#!/usr/bin/python3
"""SIGTERM, SIGINT or SIGKILL while a job writes its file, end to end: the file being
written has no name (only an open descriptor of the job's refers to it), so whatever ends
the job, nothing of it is left in the folder and the next run has nothing to sweep; every
file the user had is as it was (hashes), those whose names look like temporaries included.

  - rhombel-cli video, SIGTERM and SIGINT while it writes beside its output;
  - rhombel-cli render and video killed with SIGKILL while they write: the folder is as it
    was; the next render and video into it leave the user's files alone;
  - the desktop program making a video asked for on its command line (--make-video), on
    Xvfb (started and stopped here, by pid), SIGTERM while it writes in its videos folder;
  - the desktop program's part render for the composing program ("/qv/render" over OSC),
    SIGTERM while it writes beside the output WAV, which it would replace. The render writes
    its file in well under a second, so the program runs under strace with every fsync held
    for three seconds, which keeps it writing.

A job is writing in a folder when one of its descriptors names a file there that has no
name ("/folder/#inode (deleted)") or has the program's temporary form (".rhombel-tmp-").

usage: interrupted.py RHOMBEL RHOMBEL_CLI
Skips a case (with a note) when Xvfb, strace or python3-liblo is missing or cannot run.
"""
import hashlib
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from temporaries import put_look_alikes, writing  # noqa: E402
from xvfb import Xvfb  # noqa: E402

PROGRAM, CLI = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def midi_file(events):
    """A type-0 file at 480 ticks a quarter (120 bpm: 960 ticks a second) from
    (delta ticks, event bytes) pairs."""
    body = b"".join(vlq(d) + e for d, e in events) + b"\x00\xff\x2f\x00"
    return b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0" + b"MTrk" + struct.pack(">I", len(body)) + body


# Half a minute of kicks: its video takes long enough to be signalled while it is made.
KICKS = midi_file([e for _ in range(60) for e in ((0, b"\x99\x24\x70"), (480, b"\x89\x24\x00"))])
# A few seconds of kick, snare and hi-hat for the part render.
GROOVE = midi_file([e for _ in range(4) for e in ((0, b"\x99\x24\x7f"), (0, b"\x99\x2a\x70"), (480, b"\x99\x26\x7f"),
                                                  (0, b"\x99\x2a\x60"), (480, b"\x89\x24\x00"), (0, b"\x89\x26\x00"),
                                                  (0, b"\x89\x2a\x00"))])
# An earlier part render, which the part render would replace: header, a little sound and
# the part render's mark.
PART_MARK = b"LIST" + struct.pack("<I", 32) + b"INFOISFT" + struct.pack("<I", 20) + b"Rhombel part render\0"
OLD_WAV = (b"RIFF" + struct.pack("<I", 36 + 16 + len(PART_MARK)) + b"WAVEfmt "
           + struct.pack("<IHHIIHH", 16, 3, 2, 48000, 384000, 8, 32)
           + b"data" + struct.pack("<I", 16) + struct.pack("<4f", 0.25, -0.25, 0.5, -0.5) + PART_MARK)


def digests(folder):
    """Every file under `folder` with its SHA-256."""
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def seen_writing(folder, p, timeout, target=None):
    """Waits (2 ms steps) until the job writes in `folder`; false when the process ended or
    the time ran out first."""
    end = time.time() + timeout
    while time.time() < end and p.poll() is None:
        pid = target() if target else p.pid
        if pid and writing(pid, folder):
            return True
        time.sleep(0.002)
    return False


def interrupt(what, p, folder, sig, before, target=None, timeout=180):
    """Signals the job while it writes, then checks what is left. `before` is
    digests(folder) before the job started."""
    seen = seen_writing(folder, p, timeout, target)
    check(seen, f"{what}: the job was writing in {folder} when it was signalled")
    pid = target() if target else p.pid
    if pid:
        os.kill(pid, sig)
    try:
        code = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        code = p.wait()
    check(digests(folder) == before, f"{what}: nothing is left and the user's files are as they were: "
                                     f"{sorted(set(digests(folder)) - set(before))}")
    return code


def cli_video(scratch, env, song):
    """rhombel-cli video into a folder that already holds the user's files and the output."""
    folder = os.path.join(scratch, "cli-videos")
    os.makedirs(folder)
    for name, data in (("Kicks.mp4", b"an older video of the user's"), ("notes.txt", b"keep me"),
                       ("Kicks_2020-01-01.mp4", b"a video from years ago")):
        open(os.path.join(folder, name), "wb").write(data)
    put_look_alikes(folder)
    for sig in (signal.SIGTERM, signal.SIGINT):
        name = signal.Signals(sig).name
        before = digests(folder)
        log = open(os.path.join(scratch, f"cli-{name}.log"), "w")
        p = subprocess.Popen([CLI, "video", song, "-o", os.path.join(folder, "Kicks.mp4"), "--title", "Kicks",
                              "--software"], env=env, stdout=log, stderr=subprocess.STDOUT)
        code = interrupt(f"rhombel-cli video, {name}", p, folder, sig, before)
        check(code == -sig, f"rhombel-cli video, {name}: ended by the signal ({code})")


def killed(what, args, folder, env, log_name, timeout=180):
    """Runs `args` until it writes in `folder`, then kills it with SIGKILL, which nothing
    can catch. Gives the names it left there."""
    earlier = set(os.listdir(folder))
    log = open(log_name, "w")
    p = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT)
    check(seen_writing(folder, p, timeout), f"{what}: the job was writing when it was killed")
    p.kill()
    p.wait()
    left = sorted(set(os.listdir(folder)) - earlier)
    print(f"     {what} left: {left if left else 'nothing'}", flush=True)
    check(left == [], f"{what}: nothing is left for a later run to sweep ({left})")
    return left


def killed_runs(scratch, env, song):
    """A render and a video killed with SIGKILL leave nothing; the next render and video
    into that folder leave the user's files alone."""
    folder = os.path.join(scratch, "killed")
    os.makedirs(folder)
    for name, data in (("song.flac", b"the user's older render"), ("notes.txt", b"keep me")):
        open(os.path.join(folder, name), "wb").write(data)
    put_look_alikes(folder)
    user = digests(folder)
    for output in ("song.flac", "song.wav"):
        # A FLAC file without a target goes straight to its file; a loudness target keeps
        # the render in a file of its own first.
        killed(f"rhombel-cli render -o {output}, SIGKILL", [CLI, "render", song, "-o", os.path.join(folder, output),
                                                            "--loudness", "-16"], folder, env,
               os.path.join(scratch, "killed-render.log"))
    killed("rhombel-cli render -o song.flac straight, SIGKILL", [CLI, "render", song, "-o",
                                                                 os.path.join(folder, "song.flac")], folder, env,
           os.path.join(scratch, "killed-render-2.log"))
    killed("rhombel-cli video, SIGKILL", [CLI, "video", song, "-o", os.path.join(folder, "Kicks.mp4"), "--title",
                                          "Kicks", "--software"], folder, env,
           os.path.join(scratch, "killed-video.log"))
    check(digests(folder) == user, "after the killed runs, the folder is as it was")
    short = os.path.join(scratch, "one.mid")
    open(short, "wb").write(midi_file([(0, b"\x99\x24\x70"), (480, b"\x89\x24\x00")]))
    done = subprocess.run([CLI, "render", short, "-o", os.path.join(folder, "next.flac")], env=env,
                          capture_output=True, timeout=300)
    check(done.returncode == 0, f"the next render: {done}")
    made = subprocess.run([CLI, "video", short, "-o", os.path.join(folder, "One.mp4"), "--title", "One",
                           "--software"], env=env, capture_output=True, timeout=300)
    check(made.returncode == 0, f"the next video: {made}")
    now = digests(folder)
    check(all(now.get(n) == d for n, d in user.items()) and set(now) == set(user) | {"next.flac", "One.mp4"},
          f"the next render and video added their files only: {sorted(set(now) - set(user))}")


def desktop_video(scratch, env, song):
    """The desktop program making the video its command line asked for."""
    folder = os.path.join(env["RHOMBEL_HOME"], "videos")
    os.makedirs(folder)
    for name, data in (("Groove_2024-05-01.mp4", b"the user's video"), ("cover.png", b"a picture")):
        open(os.path.join(folder, name), "wb").write(data)
    put_look_alikes(folder)
    before = digests(folder)
    log = open(os.path.join(scratch, "desktop-video.log"), "w")
    p = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0", "--settings", os.path.join(scratch, "video.json"),
                          "--make-video", song, "--title", "Kicks"], env=env, stdout=log, stderr=subprocess.STDOUT)
    code = interrupt("desktop video, SIGTERM", p, folder, signal.SIGTERM, before)
    check(code == -signal.SIGTERM, f"desktop video: ended by the signal ({code})")


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def desktop_part_render(scratch, env, liblo):
    """The desktop program's part render, its fsync held so that the temporary stays."""
    folder = os.path.join(scratch, "parts")
    os.makedirs(folder)
    song = os.path.join(folder, "groove.mid")
    open(song, "wb").write(GROOVE)
    out = os.path.join(folder, "drums.wav")
    open(out, "wb").write(OLD_WAV)
    open(os.path.join(folder, "bass.wav"), "wb").write(OLD_WAV[:-8])
    put_look_alikes(folder)
    before = digests(folder)
    port = free_port()
    log = open(os.path.join(scratch, "desktop-part.log"), "w")
    p = subprocess.Popen(["strace", "-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                          "inject=fsync:delay_enter=3000000", PROGRAM, "--silent", "--osc-in", str(port), "--settings",
                          os.path.join(scratch, "part.json")], env=env, stdout=log, stderr=subprocess.STDOUT)
    peer = liblo.Server(None, liblo.UDP)
    got = []
    peer.add_method(None, None, lambda path, args, types: got.append((path, args)))
    server = liblo.Address("127.0.0.1", port, liblo.UDP)
    end = time.time() + 120
    while time.time() < end and p.poll() is None and not any(path == "/qv/pong" for path, _ in got):
        peer.send(server, "/qv/ping", ("i", 1), "ready?")
        peer.recv(500)
    check(any(path == "/qv/pong" for path, _ in got), "desktop part render: the program answers OSC")
    peer.send(server, "/qv/render", song, out, ("i", 7))
    program = lambda: (children(p.pid) or [0])[0]  # noqa: E731
    interrupt("desktop part render, SIGTERM", p, folder, signal.SIGTERM, before, target=program)
    peer.recv(100)
    check(not any(path == "/qv/rendered" for path, _ in got), f"desktop part render: no answer: {got}")


def main():
    with tempfile.TemporaryDirectory(prefix="rhombel-interrupted-") as scratch:
        song = os.path.join(scratch, "kicks.mid")
        open(song, "wb").write(KICKS)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "RHOMBEL_STATS_LOG")}
        env.update(HOME=scratch, RHOMBEL_HOME=os.path.join(scratch, "home"),
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), RHOMBEL_TEST_NO_REDRAW="1")
        os.makedirs(env["RHOMBEL_HOME"])

        cli_video(scratch, env, song)
        killed_runs(scratch, env, song)

        if shutil.which("Xvfb") is None:
            print("skipped: the desktop program's cases need Xvfb")
        else:
            xs = Xvfb(1600, 992)
            env["DISPLAY"] = xs.display
            try:
                desktop_video(scratch, env, song)
                try:
                    import liblo
                except ImportError:
                    liblo = None
                if liblo is None:
                    print("skipped: the part render needs python3-liblo")
                elif shutil.which("strace") is None or subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                                                                      capture_output=True).returncode:
                    print("skipped: strace cannot trace here, so the part render is not held")
                else:
                    desktop_part_render(scratch, env, liblo)
            finally:
                xs.stop()
        if failures:
            for name in sorted(os.listdir(scratch)):
                if name.endswith(".log"):
                    print(f"--- {name}\n" + open(os.path.join(scratch, name), errors="replace").read()[-2000:])
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
