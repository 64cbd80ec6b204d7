#!/usr/bin/python3
"""The OSC server end to end, with python3-liblo as the peer: pong, bundle timing, limiting
reports, the MIDI route, refusals, a flood, and the stop. Each step waits for what it
needs (an answer, a line of the host's, a pong after the requests before it), bounded
generously for a busy machine.

usage: peer.py OSC_HOST_PROGRAM
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import liblo

HOST = sys.argv[1]
RATE = 48000
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


class Host:
    """osc_host on a port of the system's choice; its output lines are collected."""

    def __init__(self, port=0):
        self.p = subprocess.Popen([HOST, str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        first = self.p.stdout.readline().split()
        assert first and first[0] == "port", first
        self.port = int(first[1])
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.p.stdout:
            with self.lock:
                self.lines.append(line.split())

    def tell(self, line):
        """Gives the host a line and waits until it has done it."""
        done = lambda l: l == ["ok"] + line.split()
        before = len(self.wait_for(done, 0, 0))
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        self.wait_for(done, before + 1)

    def takes(self):
        """How often the limiting reports have asked for the reduction so far."""
        self.tell("takes")
        return int(self.wait_for(lambda l: l[0] == "takes", 1, 0)[-1][1])

    def wait_for(self, pred, count=1, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                got = [l for l in self.lines if pred(l)]
            if len(got) >= count:
                return got
            time.sleep(0.01)
        with self.lock:
            return [l for l in self.lines if pred(l)]

    def rss_kb(self):
        with open(f"/proc/{self.p.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        t0 = time.monotonic()
        self.p.stdin.close()
        self.p.wait(timeout=10)
        self.reader.join(timeout=5)
        return time.monotonic() - t0


def padded(b):
    b += b"\0"
    return b + b"\0" * (-len(b) % 4)


def message(address, *ints):
    return padded(address.encode()) + padded(b"," + b"i" * len(ints)) + b"".join(struct.pack(">i", i) for i in ints)


def ntp(seconds_from_now):
    t = liblo.time() + seconds_from_now  # liblo.time() is NTP time: seconds since 1900
    return (int(t) << 32) | int((t - int(t)) * 2**32)


def bundle(tag, *elements):
    out = padded(b"#bundle") + struct.pack(">Q", tag)
    for e in elements:
        out += struct.pack(">i", len(e)) + e
    return out


def solid_png(width, height, rgb):
    """A PNG of one colour, 8-bit RGB, written by hand."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    host = Host()
    rhombel = liblo.Address("osc.udp://127.0.0.1:%d/" % host.port)
    me = liblo.Server()
    got = []
    me.add_method(None, None, lambda path, args, types, src: got.append((path, types, args)))

    def answers(n=1, wait_ms=30000):
        end = time.monotonic() + wait_ms / 1000
        while len(got) < n and time.monotonic() < end:
            me.recv(50)
        out = got[:]
        got.clear()
        return out

    def pinged():
        """Waits until the server has taken every request sent before: it answers in
        order. Answers that came meanwhile stay for `answers`."""
        me.send(rhombel, "/qv/ping", ("i", 77))
        end = time.monotonic() + 30
        pong = lambda g: g[0] == "/qv/pong" and g[2][2:] == [77]
        while time.monotonic() < end and not any(pong(g) for g in got):
            me.recv(50)
        got[:] = [g for g in got if not pong(g)]

    def quiet():
        """What comes while the reports look at the reduction three more times (and a
        moment more for a report on its way): nothing, when all is well."""
        cycles, end = host.takes() + 3, time.monotonic() + 30
        while host.takes() < cycles and time.monotonic() < end:
            me.recv(20)
        return answers(1, 300)

    # Ping: answered at once from the server's port, counted nowhere.
    me.send(rhombel, "/qv/ping", ("i", 5), "x")
    check(answers() == [("/qv/pong", "isis", [12, "Rhombel", 5, "x"])], "pong")

    # Timing: one datagram, an untimed note and nested bundles 2 s ahead, 2 hours ahead and in
    # the past. Every note of a datagram shares its base time, so the offsets are exact.
    raw = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    raw.bind(("127.0.0.1", 0))
    raw.sendto(bundle(1, message("/qv/note_on", 40, 90),
                      bundle(ntp(2.0), message("/qv/note_on", 38, 100, 10)),
                      bundle(ntp(7200.0), message("/qv/note_on", 41, 90)),
                      bundle(ntp(-5.0), message("/qv/note_on", 42, 90))), ("127.0.0.1", host.port))
    ev = host.wait_for(lambda l: l[0] == "event", 4)
    check(len(ev) == 4, "four timed notes")
    if len(ev) == 4:
        t = {int(l[4]): int(l[1]) for l in ev}
        check(abs(t[38] - t[40] - 2 * RATE) < 0.05 * RATE, "a note 2 s ahead lands 2 s x rate later: %s" % ev)
        check(t[41] == t[40] and t[42] == t[40], "far-off and late bundles play at once")
        check(any(l[2] == "9" and l[4] == "38" and l[5] == "100" for l in ev), "channel 10 is 9, velocity kept")

    # A future-tagged bundle through liblo's own encoder, on its own.
    me.send(rhombel, liblo.Bundle(liblo.time() + 1.0, liblo.Message("/qv/note_on", 36, 110, 1)))
    me.send(rhombel, liblo.Message("/qv/note_on", 37, 110, 1))
    ev = host.wait_for(lambda l: l[0] == "event" and l[4] in ("36", "37"), 2)
    check(len(ev) == 2, "liblo bundle note")
    if len(ev) == 2:
        t = {l[4]: int(l[1]) for l in ev}
        check(abs(t["36"] - t["37"] - RATE) < 0.05 * RATE, "liblo bundle 1 s ahead: %s" % ev)

    # Limiting reports: 3.2 dB, then one report of 0 after it falls; nothing more.
    me.send(rhombel, "/qv/limiting", 1)
    pinged()
    host.tell("reduction 3.2")
    rep = answers(2)
    check([(p, t) for p, t, a in rep] == [("/qv/limiting_db", "fs")] * 2, "two reports: %s" % rep)
    if len(rep) == 2:
        check(abs(rep[0][2][0] - 3.2) < 1e-6 and rep[0][2][1] == "Rhombel" and rep[1][2][0] == 0.0,
              "reports 3.2 then 0: %s" % rep)
    check(quiet() == [], "silence after the report of 0")
    me.send(rhombel, "/qv/limiting", 0)
    pinged()
    host.tell("reduction 5")
    check(quiet() == [], "no reports after /qv/limiting 0")

    # Picture colours: a PNG written here answers its colour; a text file and a missing file
    # are refused with the picture checks' own words.
    scratch = tempfile.mkdtemp(prefix="rhombel-osc-")
    png = os.path.join(scratch, "red.png")
    with open(png, "wb") as f:
        f.write(solid_png(64, 32, (230, 20, 40)))
    notes = os.path.join(scratch, "notes.png")
    with open(notes, "w") as f:
        f.write("not a picture\n")
    me.send(rhombel, "/qv/picture_color", png)
    check(answers(1) == [("/qv/picture_color", "ss", ["color", "#E61428"])], "picture colour")
    refusals = [
        (notes, "The background picture notes.png couldn't be read. Choose a JPEG or PNG photo."),
        (os.path.join(scratch, "gone.png"), "The background picture gone.png isn't there any more."),
    ]
    for path, text in refusals:
        me.send(rhombel, "/qv/picture_color", path)
        a = answers(1)
        check(a == [("/qv/picture_color", "ss", ["failed", text])], "picture refusal: %s" % a)
    shutil.rmtree(scratch)

    # A taken port is refused.
    second = subprocess.run([HOST, str(host.port)], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=10)
    check(second.returncode == 2 and second.stderr == "port %d is in use by another program\n" % host.port,
          "port in use: %r" % second.stderr)

    # The MIDI route: a note 0.5 s ahead reaches the port about 0.5 s later; switching the
    # route off sends sustain off and all notes off on all 16 channels.
    host.tell("route")
    sent_at = time.monotonic()
    me.send(rhombel, liblo.Bundle(liblo.time() + 0.5, liblo.Message("/qv/note_on", 38, 100, 2)))
    me.send(rhombel, "/qv/note_on", 39, 100, 2)
    routed = host.wait_for(lambda l: l[0] == "midi" and l[2] in ("38", "39"), 2)
    check([l[1:4] for l in routed] == [["145", "39", "100"], ["145", "38", "100"]], "routed notes: %s" % routed)
    if len(routed) == 2:
        gap = float(routed[1][4]) - float(routed[0][4])
        check(400 <= gap <= 650, "routed note 0.5 s ahead came %.0f ms after the untimed one" % gap)
    host.tell("unroute")
    closing = host.wait_for(lambda l: l[0] == "midi" and l[2] in ("64", "123") and l[3] == "0", 32)
    check([l[1:4] for l in closing] ==
          [[str(0xB0 + c), str(k), "0"] for c in range(16) for k in (64, 123)], "closing messages")

    # A flood of requests nobody takes: memory stays bounded and pings are still answered.
    rss0 = host.rss_kb()
    space = padded(b"/qv/space") + padded(b",s") + padded(b"Hall" * 200)
    note = message("/qv/note_on", 38, 1)
    for i in range(30000):
        try:
            raw.sendto(space if i % 2 else note, ("127.0.0.1", host.port))
        except BlockingIOError:
            pass
    # Once the server answers again it has worked through the flood. A ping can be lost
    # in it (the socket's buffer overflows), so it is sent again until a pong comes.
    pong = []
    end = time.monotonic() + 60
    while not pong and time.monotonic() < end:
        me.send(rhombel, "/qv/ping")
        pong = answers(1, 1000)
    check(pong == [("/qv/pong", "is", [12, "Rhombel"])], "pong after the flood: %s" % pong)
    with host.lock:
        host.lines.clear()
    rss1 = host.rss_kb()
    # Under AddressSanitizer freed blocks wait in its quarantine (up to 256 MB), so there the
    # host's size says nothing of its queues; the release run checks the bound.
    if not os.environ.get("RHOMBEL_SANITIZED"):
        check(rss1 - rss0 < 16 * 1024, "a flood grew the host by %d kB" % (rss1 - rss0))

    # Stop: prompt, with the counters.
    took = host.stop()
    check(took < 2.0, "stop took %.2f s" % took)
    stopped = [l for l in host.lines if l[0] == "stopped"]
    check(len(stopped) == 1 and int(stopped[0][1]) > 0 and int(stopped[0][3]) > 0,
          "counters at stop (messages, ignored, dropped): %s" % stopped)
    check(host.p.returncode == 0, "exit code %s" % host.p.returncode)

    if failures:
        print("%d failures" % len(failures), file=sys.stderr)
        return 1
    print("osc peer: all checks passed")
    return 0


sys.exit(main())
