#!/usr/bin/python3
"""SIGTERM or SIGINT while a job writes its temporary, end to end: the program removes the
temporary and ends as the signal would; every file the user had is as it was (hashes).
SIGKILL, which no program can catch, leaves the temporaries: the next run into that folder
removes them.

  - rhombel-cli video, SIGTERM and SIGINT once "<title>_<date>.mp4.<pid>-<n>.part" is
    beside the output;
  - rhombel-cli render and video killed with SIGKILL once their temporaries are there;
    the next video or render into that folder removes them and nothing else;
  - the desktop program making a video asked for on its command line (--make-video), on
    Xvfb (started and stopped here, by pid), SIGTERM once its ".part" is in its videos
    folder;
  - the desktop program's part render for the composing program ("/qv/render" over OSC),
    SIGTERM once its hidden ".<name>.<pid>.<n>.part" is beside the output WAV, which it
    would replace. The render writes its file in well under a second, so the program runs
    under strace with every fsync held for three seconds, which keeps the temporary there.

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


def parts(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith((".part", ".part2"))) if os.path.isdir(folder) else []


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


def seen_part(folder, p, timeout):
    """Waits (2 ms steps) until a temporary is in `folder`; false when the process ended or
    the time ran out first."""
    end = time.time() + timeout
    while time.time() < end and p.poll() is None:
        if parts(folder):
            return True
        time.sleep(0.002)
    return False


def interrupt(what, p, folder, sig, before, target=None, timeout=180):
    """Signals the job once its temporary is there, then checks what is left. `before` is
    digests(folder) before the job started."""
    seen = seen_part(folder, p, timeout)
    check(seen, f"{what}: the temporary was there to be signalled (in {folder}: {os.listdir(folder)})")
    pid = target() if target else p.pid
    if pid:
        os.kill(pid, sig)
    try:
        code = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        code = p.wait()
    check(parts(folder) == [], f"{what}: no temporary left: {parts(folder)}")
    check(digests(folder) == before, f"{what}: the user's files are as they were")
    return code


def cli_video(scratch, env, song):
    """rhombel-cli video into a folder that already holds the user's files and the output."""
    folder = os.path.join(scratch, "cli-videos")
    os.makedirs(folder)
    for name, data in (("Kicks.mp4", b"an older video of the user's"), ("notes.txt", b"keep me"),
                       ("Kicks_2020-01-01.mp4", b"a video from years ago")):
        open(os.path.join(folder, name), "wb").write(data)
    for sig in (signal.SIGTERM, signal.SIGINT):
        name = signal.Signals(sig).name
        before = digests(folder)
        log = open(os.path.join(scratch, f"cli-{name}.log"), "w")
        p = subprocess.Popen([CLI, "video", song, "-o", os.path.join(folder, "Kicks.mp4"), "--title", "Kicks",
                              "--software"], env=env, stdout=log, stderr=subprocess.STDOUT)
        code = interrupt(f"rhombel-cli video, {name}", p, folder, sig, before)
        check(code == -sig, f"rhombel-cli video, {name}: ended by the signal ({code})")


def killed(what, args, folder, env, log_name, last=".part", timeout=180):
    """Runs `args` until a new temporary ending in `last` is in `folder`, then kills it with
    SIGKILL, which nothing can catch: the temporaries stay. Gives their names."""
    earlier = set(parts(folder))
    log = open(log_name, "w")
    p = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT)
    end = time.time() + timeout
    new = lambda: [n for n in set(parts(folder)) - earlier if n.endswith(last)]  # noqa: E731
    while time.time() < end and p.poll() is None and not new():
        time.sleep(0.002)
    check(p.poll() is None and new(), f"{what}: the temporary was there to be killed")
    p.kill()
    p.wait()
    left = sorted(set(parts(folder)) - earlier)
    check(left != [], f"{what}: SIGKILL leaves the temporaries ({os.listdir(folder)})")
    return left


def killed_runs(scratch, env, song):
    """A render and a video killed with SIGKILL leave their temporaries; the next video or
    render into that folder removes them (their process is gone), and nothing else."""
    folder = os.path.join(scratch, "killed")
    os.makedirs(folder)
    for name, data in (("song.flac", b"the user's older render"), ("notes.txt", b"keep me"),
                       ("download.flac.part", b"a browser's download")):
        open(os.path.join(folder, name), "wb").write(data)
    user = digests(folder)
    render_left = killed("rhombel-cli render, SIGKILL", [CLI, "render", song, "-o", os.path.join(folder, "song.flac")],
                         folder, env, os.path.join(scratch, "killed-render.log"))
    check(all(n.startswith("song.flac.") for n in render_left), f"the killed render's temporary: {render_left}")
    # The video that comes next removes what the killed render left, before it is killed
    # in its turn.
    video_left = killed("rhombel-cli video, SIGKILL", [CLI, "video", song, "-o", os.path.join(folder, "Kicks.mp4"),
                                                       "--title", "Kicks", "--software"], folder, env,
                        os.path.join(scratch, "killed-video.log"), last=".part2")
    check(parts(folder) == sorted(video_left + ["download.flac.part"]) and
          any(n.endswith(".part2") for n in video_left),
          f"the video removed the killed render's temporary and left its own: {parts(folder)}")
    short = os.path.join(scratch, "one.mid")
    open(short, "wb").write(midi_file([(0, b"\x99\x24\x70"), (480, b"\x89\x24\x00")]))
    done = subprocess.run([CLI, "render", short, "-o", os.path.join(folder, "next.flac")], env=env,
                          capture_output=True, timeout=300)
    check(done.returncode == 0, f"the next render: {done}")
    now = digests(folder)
    check(parts(folder) == ["download.flac.part"] and all(now.get(n) == d for n, d in user.items()) and
          set(now) == set(user) | {"next.flac"}, f"the next render removed the killed runs' temporaries only: {now}")
    # A video removes them too, the next video into its folder.
    killed("rhombel-cli video, SIGKILL again", [CLI, "video", song, "-o", os.path.join(folder, "Kicks.mp4"),
                                                "--title", "Kicks", "--software"], folder, env,
           os.path.join(scratch, "killed-video-2.log"), last=".part2")
    made = subprocess.run([CLI, "video", short, "-o", os.path.join(folder, "One.mp4"), "--title", "One",
                           "--software"], env=env, capture_output=True, timeout=300)
    check(made.returncode == 0, f"the next video: {made}")
    check(parts(folder) == ["download.flac.part"], f"the next video removed the killed video's temporaries: "
                                                   f"{os.listdir(folder)}")


def desktop_video(scratch, env, song):
    """The desktop program making the video its command line asked for."""
    folder = os.path.join(env["RHOMBEL_HOME"], "videos")
    os.makedirs(folder)
    for name, data in (("Groove_2024-05-01.mp4", b"the user's video"), ("cover.png", b"a picture")):
        open(os.path.join(folder, name), "wb").write(data)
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
