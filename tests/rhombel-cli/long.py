#!/usr/bin/python3
"""A long song levelled to a loudness target in bounded memory:

    long.py RHOMBEL_CLI [MINUTES]

Renders a beat of MINUTES minutes (20 unless given) at draft quality with --loudness -14
to FLAC under `prlimit --as` of 1 GiB: lists held whole would need about 0.9 GB of
memory for 20 minutes (the render and the levelling's copy of it), more than the limit
leaves once the threads have their address space, while the render kept in a file needs
a few tens of MiB. Then the same render is ended by SIGINT, SIGTERM and SIGKILL
while it levels: no temporary stays beside the output. The peak memory (GNU time's
figure) is printed.
"""
import os
import re
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402

SANITIZED = bool(os.environ.get("RHOMBEL_SANITIZED"))
CLI = sys.argv[1]
MINUTES = int(sys.argv[2]) if len(sys.argv) > 2 else 20
SESSION = cli_e2e.Session(CLI, "rhombel-cli-long-")
SCRATCH, ENV = SESSION.scratch, SESSION.env
check = SESSION.check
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


def beat(minutes):
    """Kick and snare in turn every half second, a closed hat between, on channel 10 (96
    ticks a quarter at 120 bpm: 96 ticks a half second)."""
    events = b""
    for i in range(minutes * 60 * 2):
        drum = 36 if i % 2 == 0 else 38
        events += vlq(0 if i == 0 else 48) + bytes([0x99, drum, 100]) + vlq(0) + bytes([0x99, 42, 60])
        events += vlq(48) + bytes([0x99, 42, 40])
    track = events + b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track


def leftovers():
    """What the runs left in the scratch folder besides the song, the output and the cache."""
    return sorted(n for n in os.listdir(SCRATCH) if n not in ("song.mid", "song.flac", "cache", "time.txt"))


def main():
    with open(path("song.mid"), "wb") as f:
        f.write(beat(MINUTES))
    args = [CLI, "render", path("song.mid"), "-o", path("song.flac"), "--quality", "draft", "--loudness", "-14"]

    if SANITIZED:
        print("levelled render under --as 1 GiB skipped: a sanitized program cannot run under an address-space limit")
    else:
        started = time.monotonic()
        p = subprocess.run(["/usr/bin/time", "-o", path("time.txt"), "-f", "%M", "prlimit", "--as=%d" % GIB, "--"] +
                           args, cwd=SCRATCH, env=ENV, capture_output=True, text=True, timeout=600)
        took = time.monotonic() - started
        with open(path("time.txt")) as f:
            peak = int(f.read().split()[-1]) / 1024
        check(p.returncode == 0 and re.fullmatch(r"-1[0-9]\.[0-9] LUFS, true peak -[0-9.]+ dB \(.*\)\n", p.stderr),
              "levelled render under --as 1 GiB: exit %d, %r" % (p.returncode, p.stderr))
        info = subprocess.run(["metaflac", "--show-total-samples", "--show-sample-rate", path("song.flac")],
                              capture_output=True, text=True).stdout.split()
        check(len(info) == 2 and int(info[0]) >= MINUTES * 60 * int(info[1]),
              "the whole song is in the file: %r" % info)
        check(leftovers() == [], "no temporary left: %r" % leftovers())
        print("%d minutes levelled to -14 LUFS under --as 1 GiB: exit %d  peak %.0f MiB  %.1f s  %s" %
              (MINUTES, p.returncode, peak, took, p.stderr.strip()), flush=True)

    # Ended while it renders or levels: the render's file goes with the process, however it ends.
    for sig, wait in ((signal.SIGINT, 2.0), (signal.SIGTERM, 6.0), (signal.SIGKILL, 6.0)):
        p = subprocess.Popen(args, cwd=SCRATCH, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(wait)
        p.send_signal(sig)
        p.wait(timeout=60)
        check(p.returncode == -sig, "%s: ended by it (%r)" % (sig.name, p.returncode))
        check(leftovers() == [], "%s: no temporary left: %r" % (sig.name, leftovers()))
        print("%s after %.0f s: nothing left beside the output" % (sig.name, wait), flush=True)


try:
    main()
finally:
    SESSION.remove_scratch()
SESSION.finish()
