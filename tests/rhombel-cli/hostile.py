#!/usr/bin/python3
"""rhombel-cli under hostile and damaged input, with bounded resources:

    hostile.py RHOMBEL_CLI

One table of cases. Each runs the tool (under `prlimit --as` where memory is the point,
in a 1 MiB tmpfs of its own where the disk is), and checks its exit code, its error line,
that the files it must not touch keep their hashes and that no temporary stays.
Cases that plant files of another user or mount a file system need root and are passed
over otherwise. The peak memory of every run is printed.
"""
import ctypes
import hashlib
import os
import signal
import stat
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402
import temporaries  # noqa: E402

# Set by the sanitizer run: AddressSanitizer reserves terabytes of address space at start.
SANITIZED = bool(os.environ.get("RHOMBEL_SANITIZED"))

CLI = sys.argv[1]
SESSION = cli_e2e.Session(CLI, "rhombel-cli-hostile-")
SCRATCH, ENV = SESSION.scratch, SESSION.env
check = SESSION.check
ROOT = os.geteuid() == 0
GIB = 1 << 30


def path(*names):
    return os.path.join(SCRATCH, *names)


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def midi(track, division=96):
    """A format-0 file of one track's event bytes (the end of track added)."""
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" + struct.pack(">I", len(track)) + track


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def digest(p):
    with open(p, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def parts(folder):
    return temporaries.left(folder)


def run(args, limit_as=None, env=None, stdin=None, stdout=subprocess.PIPE, prefix=(), timeout=120):
    """Exit code, standard error and the tool's peak resident memory in MiB (GNU time's
    figure: prlimit execs the tool in its own process)."""
    limits = ["prlimit", "--as=%d" % limit_as, "--"] if limit_as else []
    measure = path("time.txt")
    p = subprocess.run(["/usr/bin/time", "-o", measure, "-f", "%M"] + list(prefix) + limits + [CLI] + args,
                       cwd=SCRATCH, env=env or ENV, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                       timeout=timeout)
    with open(measure) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.remove(measure)
    return p.returncode, p.stderr.decode("utf-8", "replace"), peak


# ---- inputs -------------------------------------------------------------------------

GROOVE = midi(b"".join(vlq(0 if i == 0 else 48) + bytes([0x99, 36 if i % 2 == 0 else 38, 100]) for i in range(8)))
# One note 2:59:30 in (96 ticks a quarter at 120 bpm: 192 ticks a second): 37 bytes.
FAR = midi(vlq(10770 * 192) + b"\x99\x24\x64")
# One note 29:30 in.
HALF = midi(vlq(1770 * 192) + b"\x99\x24\x64")


def many_notes(count):
    """`count` note-ons of the kick at one tick, running status: two bytes and a delta each."""
    return midi(b"\x00\x99\x24\x64" + b"\x00\x24\x64" * (count - 1))


def pedal_flood(count):
    """`count` sustain pedal changes at one tick."""
    return midi(b"\x00\xb9\x40\x7f" + b"\x00\x40\x00" * (count - 1))


def wav_bytes(rate, frames):
    """A 16-bit stereo WAV file of `frames` frames of a quiet saw at `rate` Hz."""
    data = b"".join(struct.pack("<hh", (i % 200) * 50 - 5000, (i % 200) * 50 - 5000) for i in range(frames))
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(data)) + data)


RIFF_HEAD = (b"RIFF\xff\xff\xff\xffWAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 48000, 192000, 4, 16) +
             b"data\xff\xff\xff\xff")


# ---- the cases ------------------------------------------------------------------------

def case(name, args, code, message, guarded=(), folder=None, limit_as=None, env=None, stdin=None,
         stdout=subprocess.PIPE, prefix=(), startswith=False):
    if limit_as and SANITIZED:
        print("%-48s skipped: a sanitized program cannot run under an address-space limit" % name, flush=True)
        return
    hashes = {p: digest(p) for p in guarded}
    started = time.monotonic()
    got_code, err, peak = run(args, limit_as, env, stdin, stdout, prefix)
    took = time.monotonic() - started
    shown = err
    ok_message = err.startswith(message) if startswith else err == message
    check(got_code == code and ok_message, "%s: exit %r, %r (wanted %r, %r)" % (name, got_code, err, code, message))
    for p, h in hashes.items():
        check(os.path.exists(p) and digest(p) == h, "%s: %s kept" % (name, p))
    for f in {folder or SCRATCH} | {os.path.dirname(p) for p in guarded}:
        check(not parts(f), "%s: no temporary left in %s: %r" % (name, f, parts(f)))
    print("%-48s exit %d  peak %4.0f MiB  %5.1f s  %s" % (name, got_code, peak, took,
                                                      shown.strip().split("\n")[0][:100]),
          flush=True)


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if entry.isdigit() and int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def sigterm_while_writing(old):
    """SIGTERM while the new file is being written: nothing of it stays. fsync is held for
    two seconds so that the signal lands while it is written."""
    hashes = digest(old)
    p = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=2000000", CLI,
                          "render", path("groove.mid"), "-o", old], cwd=SCRATCH, env=ENV, stderr=subprocess.PIPE)
    seen = False
    for _ in range(600):
        if any(temporaries.writing(t, SCRATCH) for t in children(p.pid)):
            seen = True
            break
        time.sleep(0.05)
    tracee = children(p.pid)
    for t in tracee:
        os.kill(t, signal.SIGTERM)
    p.wait(60)
    check(seen and tracee, "SIGTERM: the new file was being written when the signal came")
    check(not parts(SCRATCH) and digest(old) == hashes, "SIGTERM: nothing left, old file kept: %r" % parts(SCRATCH))
    print("%-44s exit %d  written when signalled %s, left %r" % ("SIGTERM while writing", p.returncode, seen,
                                                                  parts(SCRATCH)))


def swapped_folder_writes(kept_folder):
    """Another user keeps exchanging its folder in a sticky folder with a link to
    `kept_folder` (renameat2 RENAME_EXCHANGE, in a loop) while each writer writes into its
    folder a few times: every run writes there or is refused ("Permission denied"), and the
    caller's files and folder stay as they were."""
    os.chmod(SCRATCH, 0o755)  # for the other user to reach its folder
    sticky = path("swapping")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    ndir, nlink = os.path.join(sticky, "ndir"), os.path.join(sticky, "nlink")
    names = ["out.wav", "room.wav", "report.json", "load.json", "out.mp4"]
    kept = [write(os.path.join(os.path.basename(kept_folder), n), b"the caller's own " + n.encode()) for n in names]
    libc = ctypes.CDLL(None, use_errno=True)
    ready_r, ready_w = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.setgroups([])
            os.setresgid(65534, 65534, 65534)
            os.setresuid(65534, 65534, 65534)
            os.mkdir(ndir)
            os.chmod(ndir, 0o777)
            os.symlink(kept_folder, nlink)
            os.write(ready_w, b"x")
            while libc.renameat2(-100, ndir.encode(), -100, nlink.encode(), 2) == 0:  # AT_FDCWD, RENAME_EXCHANGE
                pass
        finally:
            os._exit(1)
    os.close(ready_w)
    check(os.read(ready_r, 1) == b"x", "the swapping user started")
    os.close(ready_r)
    song = path("groove.mid")
    # The video draws notes that end: a kick held for a beat.
    beat = write("beat.mid", midi(b"\x00\x99\x24\x64\x60\x89\x24\x00"))
    writers = [("render", ["render", song, "-o", os.path.join(ndir, "out.wav")], 3, None),
               ("room", ["room", "--rate", "8000", "-o", os.path.join(ndir, "room.wav")], 3, None),
               ("--report", ["render", song, "-o", path("r.wav"), "--report", os.path.join(ndir, "report.json")], 3,
                None),
               ("--load-report", ["render", song, "-o", path("l.wav"), "--load-report",
                                  os.path.join(ndir, "load.json")], 3, None),
               ("video", ["video", beat, "--software", "--no-end-card", "-o", os.path.join(ndir, "out.mp4")], 1, None),
               # The calibration cache in that folder: kept there, or not kept at all.
               ("the calibration cache", ["render", song, "-o", path("c.wav")], 2, dict(ENV, XDG_CACHE_HOME=ndir))]
    try:
        for name, args, runs, env in writers:
            codes = []
            for _ in range(runs):
                got_code, err, _ = run(args, env=env)
                codes.append(got_code)
                # Without its cache the kit is only built more slowly, and nothing is said.
                check((got_code, err) == (0, "") if env else
                      got_code == 0 or (got_code == 2 and err.endswith(": Permission denied\n")),
                      "%s into a folder swapped for a link: exit %r, %r" % (name, got_code, err))
            print("%-48s exits %r" % (name + " into a folder swapped for a link", codes), flush=True)
    finally:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
    for p, n in zip(kept, names):
        check(digest(p) == hashlib.sha256(b"the caller's own " + n.encode()).hexdigest(), "%s kept" % p)
    check(sorted(os.listdir(kept_folder)) == sorted(names), "nothing added to %s: %r" % (kept_folder,
                                                                                         os.listdir(kept_folder)))


def folder_picture(folder):
    """Each entry of `folder` and below: its name, mode, owner and (for a file) hash."""
    seen = []
    for top, dirs, files in os.walk(folder):
        for n in sorted(dirs + files):
            p = os.path.join(top, n)
            st = os.lstat(p)
            seen.append((os.path.relpath(p, folder), oct(st.st_mode), st.st_uid, st.st_gid,
                         digest(p) if stat.S_ISREG(st.st_mode) else ""))
    return sorted(seen)


def links_of_another_account():
    """Another account's links in a folder of its own (not sticky, where the kernel's rule
    says nothing) lead only to that account's own: to root's file as the output and to
    root's private folder as the calibration cache they are refused, and root's folder
    stays as it was (bytes, modes, owners). The same links of root's are followed."""
    theirs, roots = path("theirs"), path("roots-private")
    os.mkdir(theirs)
    os.chown(theirs, 65534, 65534)
    os.mkdir(roots, 0o700)
    os.mkdir(os.path.join(roots, "spans"), 0o700)
    kept = write(os.path.join("roots-private", "out.wav"), b"root's own render")
    os.chmod(kept, 0o600)
    out_link, cache_link = os.path.join(theirs, "out.wav"), os.path.join(theirs, "rhombel-spans")
    os.symlink(kept, out_link)
    os.symlink(os.path.join(roots, "spans"), cache_link)
    cached = dict(ENV, XDG_CACHE_HOME=theirs)
    for owner, whose in ((65534, "another account's"), (0, "root's")):
        for link in (out_link, cache_link):
            os.lchown(link, owner, owner)
        before = folder_picture(roots)
        if owner:
            case("render -o %s link to root's file" % whose, ["render", path("groove.mid"), "-o", out_link], 2,
                 "error: cannot write %s: Permission denied\n" % out_link, [kept], folder=theirs)
            case("the cache as %s link to root's folder" % whose, ["render", path("groove.mid"), "-o",
                                                                     path("cached.wav")], 0, "", env=cached)
            check(folder_picture(roots) == before, "%s links: root's folder as it was" % whose)
        else:
            case("render -o %s link to root's file" % whose, ["render", path("groove.mid"), "-o", out_link], 0, "")
            case("the cache as %s link to root's folder" % whose, ["render", path("groove.mid"), "-o",
                                                                     path("cached.wav")], 0, "", env=cached)
            with open(kept, "rb") as f:
                check(f.read(4) == b"RIFF", "root's link: the render is written where it leads")
            check(any(n.endswith(".span") for n in os.listdir(os.path.join(roots, "spans"))),
                  "root's link: the cache is kept where it leads")


def main():
    write("groove.mid", GROOVE)
    write("far.mid", FAR)
    old = write("old.wav", b"RIFF-an-old-file-that-must-stay")
    # The calibration cache is filled once, so that the cases below time only themselves.
    check(run(["render", path("groove.mid"), "-o", path("warm.wav")])[0] == 0, "warm-up render")

    # A named pipe in place of every calibration file: the render passes them over.
    cache = os.path.join(ENV["XDG_CACHE_HOME"], "rhombel-spans")
    spans = [n for n in os.listdir(cache) if n.endswith(".span")]
    for n in spans:
        os.remove(os.path.join(cache, n))
        os.mkfifo(os.path.join(cache, n))
    case("render with pipes in the calibration cache", ["render", path("groove.mid"), "-o", path("fifo.wav")], 0, "")
    check(spans and all(stat.S_ISREG(os.lstat(os.path.join(cache, n)).st_mode) for n in spans),
          "the pipes were passed over and the calibrations stored again (%d)" % len(spans))


    # The render is kept in a file beside the output, not in the memory: half an hour
    # (0.6 GB of samples held whole) renders in a few tens of MiB.
    write("half.mid", HALF)
    case("note at 29:30 under --as 1 GiB", ["render", path("half.mid"), "-o", path("half.flac"), "--rate", "44100"],
         0, "", limit_as=GIB)
    # What the output needs is checked before any of that.
    case("note at 2:59:30 into a missing folder", ["render", path("far.mid"), "-o", path("no", "out.wav")], 2,
         "error: cannot write %s: No such file or directory\n" % path("no", "out.wav"))
    case("note at 2:59:30 at 96 kHz into a WAV", ["render", path("far.mid"), "-o", old, "--rate", "96000"], 2,
         "error: cannot write %s: too much sound for a WAV file (1033920000 frames of 2 channels at 96000 Hz)\n" % old,
         [old])
    # Floods at one instant: bounded work and memory.
    write("notes.mid", many_notes(1000000))
    case("1,000,000 note-ons at one tick, --as 2 GiB", ["render", path("notes.mid"), "-o", path("notes.wav")], 0,
         "warning: 999984 notes at the same instant were dropped\n", limit_as=2 * GIB)
    # The same flood as a 15 MB file of 5,000,000 note-ons.
    write("notes5m.mid", many_notes(5000000))
    case("5,000,000 note-ons at one tick, --as 2 GiB", ["render", path("notes5m.mid"), "-o", path("notes.wav")], 0,
         "warning: 4999984 notes at the same instant were dropped\n", limit_as=2 * GIB)
    write("pedals.mid", pedal_flood(1000000))
    case("1,000,000 pedal changes at one tick, --as 2 GiB", ["render", path("pedals.mid"), "-o", path("p.wav")], 0,
         "warning: no notes in input\n", limit_as=2 * GIB)
    # Not MIDI: refused on its first bytes, however endless.
    case("render /dev/zero", ["render", "/dev/zero", "-o", old], 1,
         "error: invalid MIDI file: the file does not start with an MThd header\n", [old], limit_as=GIB)
    # A level beyond what 32-bit samples hold.
    case("--normalize 1000", ["render", path("groove.mid"), "-o", old, "--normalize", "1000"], 2,
         "error: --normalize: 1000 dBFS is beyond what 32-bit samples hold (-758 to +770)\n", [old], startswith=True)
    # Layers that cannot sound are not built.
    write("layers.json", ('{"layers": [%s]}' % ",".join('{"slot": "%s"}' % "ABCD"[i % 4] for i in range(5000)))
          .encode())
    case("5,000 layers, --as 2 GiB", ["render", path("groove.mid"), "-o", path("layers.wav"), "--preset-file",
                                      path("layers.json")], 0, "", limit_as=2 * GIB)

    # loudness reads regular files only: an endless pipe is refused before it is read.
    fifo = path("endless.wav")
    os.mkfifo(fifo)
    write("head.bin", RIFF_HEAD)
    writer = subprocess.Popen(["sh", "-c", "cat head.bin /dev/zero > endless.wav"], cwd=SCRATCH,
                              stderr=subprocess.DEVNULL)
    case("loudness of an endless pipe, --as 256 MiB", ["loudness", fifo], 1,
         "error: %s: a pipe, not a regular file\n" % fifo, limit_as=GIB // 4)
    writer.kill()
    writer.wait()

    # compare: a valid WAV at 1 Hz (4 MB, a million frames) was stretched to 48 billion
    # frames at the output rate; an absurd rate is refused, naming the file.
    write("hz1.wav", wav_bytes(1, 1 << 20))
    write("hz48k.wav", wav_bytes(48000, 48000))
    case("compare --list, a WAV at 1 Hz, --as 1 GiB", ["compare", "--list", "hz48k.wav", "hz1.wav"], 2,
         "error: hz1.wav: the sample rate is 1 Hz; files of 8000 to 768000 Hz can be compared\n",
         [path("hz1.wav"), path("hz48k.wav")], limit_as=GIB, env=dict(ENV, PULSE_SERVER="unix:" + path("none")))

    # Lost output: one line and exit 2.
    good = path("warm.wav")
    with open("/dev/full", "wb") as full:
        case("loudness > /dev/full", ["loudness", good], 2,
             "error: cannot write to standard output: No space left on device\n", stdout=full)
        case("loudness --json > /dev/full", ["loudness", "--json", good], 2,
             "error: cannot write to standard output: No space left on device\n", stdout=full)
        case("presets > /dev/full", ["presets"], 2,
             "error: cannot write to standard output: No space left on device\n", stdout=full)
        for words in (["render", "--help"], ["--help"], ["--version"], ["help"], ["params", "--json"], ["selections"]):
            case(" ".join(words) + " > /dev/full", words, 2,
                 "error: cannot write to standard output: No space left on device\n", stdout=full)

    # A file-size limit: the write fails with the system's line, the old file stays.
    case("render under --fsize 64 KiB", ["render", path("groove.mid"), "-o", old], 2,
         "error: cannot write %s: File too large\n" % old, [old], prefix=["prlimit", "--fsize=65536", "--"])

    # SIGTERM while the temporary is being written.
    if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True).returncode != 0:
        print("strace cannot trace here: SIGTERM while writing is passed over")
    else:
        sigterm_while_writing(old)

    # HOME pointing at a missing folder: it is not made.
    home = path("no-home")
    env = dict(ENV, HOME=home)
    del env["XDG_CACHE_HOME"]
    case("HOME missing", ["render", path("groove.mid"), "-o", path("home.wav")], 0, "", env=env)
    check(not os.path.exists(home), "the missing home folder was not made")

    if not ROOT:
        print("not root: the planted link, the owner kept and the full tmpfs are passed over")
        return
    # A link planted in a sticky folder by another user is not followed.
    sticky = path("sticky")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    link = os.path.join(sticky, "out.wav")
    os.symlink(old, link)
    os.lchown(link, 65534, 65534)
    case("link of another user in a sticky folder", ["render", path("groove.mid"), "-o", link], 2,
         "error: cannot write %s: Permission denied\n" % link, [old], folder=sticky)
    # Nor is one of another user that stands as a folder on the way, whoever writes through
    # it; the caller's own link there is followed.
    real = path("real")
    os.mkdir(real)
    kept = write(os.path.join("real", "x.wav"), b"root's file behind the link")
    theirs_as_folder = os.path.join(sticky, "dirlink")
    os.symlink(real, theirs_as_folder)
    os.lchown(theirs_as_folder, 65534, 65534)
    through = os.path.join(theirs_as_folder, "x.wav")
    for words in (["render", path("groove.mid"), "-o", through], ["room", "-o", through]):
        case("%s through another user's link as a folder" % words[0], words, 2,
             "error: cannot write %s: Permission denied\n" % through, [kept], folder=sticky)
    os.symlink(real, os.path.join(sticky, "mine"))
    case("render through the caller's link as a folder",
         ["render", path("groove.mid"), "-o", os.path.join(sticky, "mine", "y.wav")], 0, "", [kept], folder=sticky)
    check(os.path.isfile(os.path.join(real, "y.wav")), "the caller's own link as a folder is followed")
    links_of_another_account()
    # A folder swapped for a link while the file is written: the writers stay in the folder
    # they judged.
    os.mkdir(path("roots"))
    swapped_folder_writes(path("roots"))
    # A replaced file of another owner keeps its owner and group.
    theirs = write("theirs.wav", b"old")
    os.chown(theirs, 65534, 65534)
    case("replacing another user's file", ["render", path("groove.mid"), "-o", theirs], 0, "")
    st = os.stat(theirs)
    check((st.st_uid, st.st_gid) == (65534, 65534), "owner and group kept: %r" % ((st.st_uid, st.st_gid),))
    # A full disk: a 1 MiB tmpfs of the test's own mount namespace.
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        print("no mount namespace of our own here: the full tmpfs is passed over")
        return
    disk = path("disk")
    os.mkdir(disk)
    script = ("mount -t tmpfs -o size=1m tmpfs %s && printf old > %s/out.wav && sha256sum %s/out.wav && "
              "%s render %s -o %s/out.wav; echo \"exit $?\"; ls -a %s; sha256sum %s/out.wav" %
              (disk, disk, disk, CLI, path("groove.mid"), disk, disk, disk))
    p = subprocess.run(["unshare", "--mount", "sh", "-c", script], cwd=SCRATCH, env=ENV, capture_output=True,
                       text=True, timeout=120)
    lines = p.stdout.split("\n")
    hashes = [line.split()[0] for line in lines if line.endswith("/out.wav")]
    check("exit 2" in lines and len(hashes) == 2 and hashes[0] == hashes[1] and ".part" not in p.stdout and
          p.stderr == "error: cannot write %s/out.wav: No space left on device\n" % disk,
          "full disk: %r %r" % (p.stdout, p.stderr))
    print("%-44s %s  %s" % ("render onto a full 1 MiB tmpfs", [l for l in lines if l.startswith("exit")],
                             p.stderr.strip()))


try:
    main()
finally:
    SESSION.remove_scratch()
SESSION.finish()
