#!/usr/bin/python3
"""Starts a JACK server of its own (dummy driver) and runs the MIDI probe against it.

    run.py PROBE [check|bench] [LIVE_DRIVER [CLI [DESKTOP]]]

With the live application's headless driver, it also checks that the application opens
a keyboard's port by part of its name, plays it and closes it with nothing left running;
that a note sounds at the frame it was stamped for with the port's own velocity curve, also
after a restart at another delay that keeps the slots; and that MIDI out carries what comes
in by OSC and from the keyboard to the out port, which is left silent when it is switched off,
and a MIDI file as it plays, until a restart stops it;
with the command-line tool, that its send subcommand plays a file to a port on time and
that its play subcommand plays a keyboard's port; with the desktop program, on an X server
of the test's own, that it opens the keyboard's port it is told of.
The ALSA sequencer is hidden (an empty ALSA configuration), so the library takes JACK
on every machine; the server is stopped by its pid whatever happens. Each step waits for
the event it needs (a line, a message at the far port, a connection in the server's
graph), bounded generously for a busy machine; only checks that nothing more comes wait
a fixed while.
"""
import json
import os
import pty
import queue
import re
import shlex
import socket
import select
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

probe = sys.argv[1]
mode = sys.argv[2] if len(sys.argv) > 2 else "check"
live = sys.argv[3] if len(sys.argv) > 3 else None
cli = sys.argv[4] if len(sys.argv) > 4 else None
desktop = sys.argv[5] if len(sys.argv) > 5 else None
name = "rhombel-midi-%d" % os.getpid()
failed = False
# How long a step waits for what the live application does. Opening or closing a port
# changes the server's graph, which in synchronous mode waits on every client's cycle: on
# a busy machine one such change has taken over half a minute.
GRAPH = 120


def say(ok, what):
    global failed
    print(("ok   " if ok else "FAIL ") + what)
    failed = failed or not ok


def ending(code):
    """How a process ended, in words, from its return code (None: it was killed after its time)."""
    if code is None:
        return "did not end in its time and was killed"
    if code < 0:
        try:
            return "was ended by %s" % signal.Signals(-code).name
        except ValueError:
            return "was ended by signal %d" % -code
    return "ended with exit code %d" % code


def ended(p, timeout):
    """Waits up to `timeout` seconds for the process to end, then kills it."""
    try:
        p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def check_live(env, scratch):
    """The live application with a keyboard playing into the port it opened."""
    keys = subprocess.Popen([probe, "keys"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        line = ""
        while line not in ("keys ready", None):
            line = keys.stdout.readline().strip() or None
        say(line == "keys ready", "the keyboard port is up")
        env = dict(env, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        run = subprocess.run([live, "--seconds", "1", "--midi-in", "KEYS"], env=env, capture_output=True,
                             text=True, timeout=60)
        lines = run.stdout.splitlines()
        say("midi in: far piano:keys" in lines, "the application listens to the keyboard: " + run.stdout)
        say("threads after take-down: 1" in lines, "and closes the port with the rest when it ends")
        say(run.returncode == 0 and not run.stderr, "nothing reaches its error stream: " + run.stderr)
        run = subprocess.run([live, "--seconds", "0.1", "--midi-in", "absent"], env=env, capture_output=True,
                             text=True, timeout=60)
        say("status: No MIDI input matching 'absent'." in run.stdout.splitlines(),
            "an unknown input is said: " + run.stdout)
    finally:
        keys.stdin.close()
        ended(keys, 5)
    # On a busy machine the server may not answer RtMidi's first client open, which then
    # warns (between empty lines) and opens the client with the port instead: that is the
    # keyboard's start, and its port was up, so only the rest counts here.
    said = "".join(line for line in keys.stderr.readlines()
                   if line.strip() not in ("", "MidiOutJack::initialize: JACK server not running?"))
    say(not said, "the keyboard ends quietly: " + said)


class Child:
    """A process whose output lines a thread reads, for waiting on one line at a time."""

    def __init__(self, args, env):
        self.p = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.all.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, start, timeout=GRAPH):
        """The next line that starts with `start` (others are passed over), or None."""
        until = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, until - time.monotonic()))
            except queue.Empty:
                return None
            if line is None or line.startswith(start):
                return line

    def drain(self, wait=0.0):
        """The lines that came (after waiting `wait` for late ones)."""
        time.sleep(wait)
        out = []
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                return out
            if line is not None:
                out.append(line)

    def messages(self, until, skip=(), timeout=GRAPH, extra=0.3):
        """The far port's messages (the lines' second fields, those in `skip` left out)
        until `until(messages)` holds or `timeout` passes, then those of `extra` seconds
        more: what comes after the wanted ones is seen too."""
        got = []
        end = time.monotonic() + timeout
        while not until(got) and time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.05)
            except queue.Empty:
                continue
            if line is None:
                break
            if line.split(" ", 1)[1] not in skip:
                got.append(line.split(" ", 1)[1])
        return got + [m for m in (l.split(" ", 1)[1] for l in self.drain(extra)) if m not in skip]

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def close(self, terminate=False):
        try:
            self.p.stdin.close()
        except OSError:
            pass
        if terminate:
            self.p.terminate()
        ended(self.p, GRAPH)
        return self.p.stderr.read()


def jack_ports(env):
    """Every port in the server's graph."""
    run = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=60)
    return run.stdout.splitlines()


def settled(env, port, count=1):
    """Whether `count` connections to `port` carry messages: the probe waits until they are
    in the graph the server runs."""
    run = subprocess.run([probe, "settled", port, str(count)], env=env, capture_output=True, text=True, timeout=90)
    return run.stdout.splitlines()[-1:] == ["settled"]


def osc_message(address, *ints):
    def padded(b):
        return b + b"\0" * (4 - len(b) % 4)
    return padded(address.encode()) + padded(b"," + b"i" * len(ints)) + b"".join(struct.pack(">i", i) for i in ints)


def check_desktop(env, scratch):
    """The desktop program, started with a keyboard's port, connects to it."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from xvfb import Xvfb
    keys = Child([probe, "keys"], env)
    screen = Xvfb(1600, 1000)
    window = None
    try:
        say(keys.wait_for("keys ready") == "keys ready", "the keyboard port is up for the desktop program")
        denv = dict(env, DISPLAY=screen.display, XDG_CONFIG_HOME=os.path.join(scratch, "desktop-config"))
        window = subprocess.Popen([desktop, "--silent", "--midi-in", "KEYS", "--settings",
                                   os.path.join(scratch, "desktop-settings.json")],
                                  env=denv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        say(settled(env, "far piano:keys") and window.poll() is None,
            "the desktop program listens to the keyboard it was told of")
        # Closed as a user closes it, so that it leaves the server as a client should. On a
        # busy machine it has gone on for over a minute after the key: closing its ports
        # changes the server's graph, which takes its time, and a key sent while the window
        # is still coming up may be lost; so the key goes again every 10 s until it ends. Its
        # exit code is not judged here: under the sanitizers the window's graphics libraries
        # make it report at exit (the window's own tests judge it, once).
        until = time.monotonic() + GRAPH
        while window.poll() is None and time.monotonic() < until:
            try:
                subprocess.run(["xdotool", "search", "--sync", "--name", "^Rhombel$", "key", "ctrl+q"], env=denv,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                window.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        say(window.poll() is not None, "the desktop program ends when it is closed")
    finally:
        if window is not None and window.poll() is None:
            window.terminate()
            ended(window, 30)
        keys.close()
        screen.stop()


def check_devices(env, scratch):
    """The live application's devices on real ports, driven through its headless driver."""
    witness = Child([probe, "witness"], env)
    keyboard = Child([probe, "keyboard"], env)
    live = None
    try:
        up = (witness.wait_for("witness ready", 30), keyboard.wait_for("keyboard ready", 30))
        say(up == ("witness ready", "keyboard ready"), "the synthesiser and keyboard ports are up: %r" % (up,))
        settings = os.path.join(scratch, "devices.json")
        curve = "linear 0.500 10 100 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000"
        with open(settings, "w") as f:
            json.dump({"version": 1, "sliders": "2", "touch:far drums:keys": curve, "midi_out": "witness"}, f)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            osc_port = s.getsockname()[1]
        # The application runs until the steps end it (each of which may wait up to GRAPH
        # seconds on a busy machine): its own bound is only a backstop, as long as the
        # test's time limit.
        live = Child([globals()["live"], "--settings", settings, "--seconds", "600", "--midi-in", "keys", "--osc-in",
                      str(osc_port), "--keys", "--actions", "--layer", "2"], env)
        say(live.wait_for("midi in:") == "midi in: far drums:keys", "the application listens to the keyboard")
        first = live.wait_for("player:")
        say(first == "player: delay 0.020, ahead 960", "it plays 20 ms after the keys: %r" % first)

        def layers(want):
            """Asks for the mixer's slots until they are `want` (the builds land in their time)."""
            got = None
            until = time.monotonic() + GRAPH
            while time.monotonic() < until:
                live.send("layers")
                got = live.wait_for("layers:")
                if got == "layers: " + want:
                    return got
                time.sleep(0.2)
            return got

        def play(into, out, where):
            keyboard.send("92 3C %02X" % into)
            keyboard.wait_for("sent")
            note = live.wait_for("note:")
            take = live.wait_for("take:")
            heard = {}
            while len(heard) < 2:
                line = live.wait_for("heard:")
                if line is None:
                    break
                heard[line.split()[2]] = int(line.split()[4])
            say(note == "note: in %d out %d" % (into, out), "%s: velocity %d plays %d by the port's curve: %r"
                % (where, into, out, note))
            frame = int(take.split()[1]) if take else -1
            say(take == "take: %d note 60 velocity %d" % (frame, out), "%s: the note as it reached the player: %r"
                % (where, take))
            say(heard == {"A": frame, "C": frame}, "%s: both slots sound it at the frame it was stamped for (%d): %r"
                % (where, frame, heard))

        say(layers("AC") == "layers: AC", "slots A and C are playing")
        say(settled(env, "far drums:keys"), "the keyboard is connected")
        play(64, 55, "before the restart")
        play(127, 100, "before the restart")

        # A restart at 5 ms more: a new player, the same slots, the same keyboard and curve.
        live.send("action 12")
        said = {}
        while len(said) < 2:
            line = live.wait_for(("status: Delay", "player:"))
            if line is None:
                break
            said[line.split(":")[0]] = line
        status, second = said.get("status"), said.get("player")
        say(status is not None and status.startswith("status: Delay 25 ms."), "the delay goes up 5 ms: %r" % status)
        say(second == "player: delay 0.025, ahead 1200", "on a new player: %r" % second)
        say(layers("AC") == "layers: AC", "which holds slots A and C again once their builds land")
        say(settled(env, "far drums:keys"), "the keyboard is connected to the new player")
        play(64, 55, "after the restart")

        # MIDI out: what comes in by OSC and from the keyboard goes to the out port instead.
        witness.drain()
        live.send("action 35")
        status = live.wait_for("status: MIDI out")
        say(status is not None and status.startswith("status: MIDI out: what comes in by OSC plays on far "
                                                      "listener:witness."), "MIDI out goes on: %r" % status)
        say(settled(env, "far listener:witness", 2), "OSC's and thru's connections to the out port are made")
        # The port lists leave out the application's own ports (its MIDI out and thru ports,
        # its input's port): listening to its own output, or sending to its own input, would
        # play in a loop.
        ours = [p for p in jack_ports(env) if p.startswith("Rhombel")]
        say(len([p for p in ours if p.endswith(":out")]) >= 2 and [p for p in ours if p.endswith(":in")],
            "the application's own ports are in the server's graph: %r" % ours)
        live.send("ports")
        inputs, outputs = live.wait_for("inputs:"), live.wait_for("outputs:")
        inputs = (inputs or "inputs: ")[len("inputs: "):].split("|")
        outputs = (outputs or "outputs: ")[len("outputs: "):].split("|")
        say("far drums:keys" in inputs and "far listener:witness" in outputs and
            not [p for p in inputs + outputs if p in ours],
            "its port lists leave its own ports out: inputs %r, outputs %r" % (inputs, outputs))
        keyboard.send("92 3E 7F")
        keyboard.wait_for("sent")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(osc_message("/qv/note_on", 64, 90, 3), ("127.0.0.1", osc_port))  # channel 3
        got = witness.messages(lambda got: len(got) >= 2)
        say(sorted(got) == ["92 3E 64", "92 40 5A"],
            "the keyboard's note (through its curve) and the OSC note reach the out port: %r" % got)
        say(not [l for l in live.drain() if l.startswith("heard:")], "and the kit plays neither")

        live.send("action 35")
        status = live.wait_for("status: MIDI out")
        say(status == "status: MIDI out is off.", "MIDI out goes off: %r" % status)
        rest = []
        for ch in range(16):
            rest += ["B%X 40 00" % ch, "B%X 7B 00" % ch]
        # Once, though two connections (OSC's and thru's) went to the port: a second set
        # would come within a fraction of a second.
        got = witness.messages(lambda got: len(got) >= len(rest), extra=1.0)
        say(got == rest, "the out port is left silent once: %d messages %r" % (len(got), got))

        # A MIDI file with MIDI out on: the out port carries the file as it plays, from its
        # first event at 0 s on (the sender's port is opened anew for Play, which takes a
        # while on JACK), the kit plays none of it, and a restart stops it with its held
        # note and pedal let go.
        song = os.path.join(scratch, "out.mid")
        midi_file(song, [(0.0, [0xB0, 64, 127]), (0.0, [0x99, 60, 100]), (0.1, [0x89, 60, 0]),
                         (0.3, [0x90, 62, 80]), (30.0, [0x80, 62, 0]), (30.0, [0xB0, 64, 0])])
        live.send("file " + song)
        status = live.wait_for("status: Opened")
        live.send("action 35")
        status = live.wait_for("status: MIDI out")
        say(status is not None and status.startswith("status: MIDI out: Play plays the file on far listener:witness."),
            "MIDI out goes on for the file: %r" % status)
        live.drain()
        witness.drain()
        live.send("action 6")
        status = live.wait_for("status: MIDI out")
        say(status is not None and status.startswith("status: MIDI out: the file plays on far listener:witness."),
            "Play plays it on the out port: %r" % status)
        # Play opens the file again, so MIDI out goes off and on: the port is left silent
        # once first (all notes off on each channel, which the file never sends). Then
        # every message of the file, in order, with the silence messages left out. A
        # follower that loses its place (the clock of a player on a busy machine can jump)
        # and locks on again sends the pedal in force and lets held notes go once more; a
        # note-on never comes twice.
        followed = ["B0 40 7F", "99 3C 64", "89 3C 00", "90 3E 50"]
        got = witness.messages(lambda got: "90 3E 50" in got, extra=0.5)
        all_off = [m for m in got if m.endswith(" 7B 00")]
        say(all_off == ["B%X 7B 00" % ch for ch in range(16)], "Play leaves the port silent once: %r" % got)
        got = [m for m in got if m not in rest]
        first = [m for i, m in enumerate(got) if m not in got[:i]]
        again = [m for m in got if m[0] == "9" and got.count(m) > 1]
        say(first == followed and not again, "our output port carries the followed file, its first note too: %r" % got)
        say(not [l for l in live.drain() if l.startswith("heard:")], "and the kit plays none of it")
        witness.drain()
        live.send("action 11")
        second = live.wait_for("player:")
        say(second == "player: delay 0.020, ahead 960", "a restart at 20 ms: %r" % second)
        got = witness.messages(lambda got: "80 3E 00" in got)
        say("80 3E 00" in got and set(got) <= set(["80 3E 00"] + rest),
            "stops the file: its held note and pedal let go, nothing more of it: %r" % got)
    finally:
        err = live.close(terminate=True) if live else ""
        if live:
            say("threads after take-down: 1" in live.all, "the application ends with nothing left running")
            say(not err, "nothing reaches its error stream: %r" % err)
        witness.close()
        keyboard.close()


def midi_file(path, events):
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
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def check_play(env, scratch):
    """The play subcommand on a keyboard's port: listed, opened by part of its name in any
    case, played; an input no port matches is refused."""
    keys = subprocess.Popen([probe, "keys"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        line = ""
        while line not in ("keys ready", None):
            line = keys.stdout.readline().strip() or None
        say(line == "keys ready", "the keyboard port is up")
        env = dict(env, XDG_CACHE_HOME=os.path.join(scratch, "cache"))
        listed = subprocess.run([cli, "play", "--list"], env=env, capture_output=True, text=True, timeout=30)
        say(listed.returncode == 0 and listed.stdout == "MIDI inputs:\n  far piano:keys\n",
            "play --list names the keyboard: %r" % listed.stdout)
        run = subprocess.run([cli, "play", "--silent", "--midi-in", "KEYS", "--duration", "2"], env=env,
                             capture_output=True, text=True, timeout=120)
        lines = run.stderr.replace("\r", "\n").splitlines()
        say(run.returncode == 0 and "listening on MIDI input 'far piano:keys'" in lines,
            "play listens to the keyboard: %r" % run.stderr)
        voices = [int(l.split("voices")[1].split()[0]) for l in lines if "voices" in l]
        say(any(v > 0 for v in voices), "and plays it: voices %r" % voices)
        say(lines[-1].startswith("done: 2.") or lines[-1].startswith("done: 3."), "ended by --duration: " + lines[-1])
        run = subprocess.run([cli, "play", "--silent", "--midi-in", "absent"], env=env, capture_output=True,
                             text=True, timeout=120)
        say(run.returncode == 2 and run.stderr.splitlines()[-1] == "error: no MIDI input matching 'absent'",
            "an input no port matches: %r" % run.stderr)
    finally:
        keys.stdin.close()
        ended(keys, 5)


def send(env, args, key_when=None, tty=True):
    """Runs `cli send` on a terminal of its own (or none) and gives (code, error text); a
    key goes in once `key_when()` returns."""
    if not tty:
        run = subprocess.run([cli, "send"] + args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=30, start_new_session=True)
        return run.returncode, run.stderr
    master, slave = pty.openpty()
    try:
        p = subprocess.Popen([cli, "send"] + args, env=env, stdin=slave, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        # The line comes just before sending starts: the run's time is counted from it, so a
        # slow start on a busy machine does not count.
        first = p.stderr.readline()
        began = time.monotonic()
        if key_when is not None:
            key_when()
            os.write(master, b"x")
        out, err = p.communicate(timeout=30)
        send.took = time.monotonic() - began
        return p.returncode, first + err
    finally:
        os.close(master)
        os.close(slave)


def check_send(env, scratch):
    """The send subcommand: a file played to a port, from a time, stopped by a key; its refusals."""
    song = os.path.join(scratch, "song.mid")
    midi_file(song, [(0.0, [0xB0, 64, 127]), (0.2, [0x99, 60, 100]), (0.4, [0x89, 60, 0]), (0.6, [0xB0, 64, 0]),
                     (0.8, [0x90, 62, 80]), (1.0, [0x80, 62, 0])])
    witness = subprocess.Popen([probe, "witness"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    lines = []
    lock = threading.Lock()

    def read():
        for line in witness.stdout:
            with lock:
                lines.append(line)

    def heard(n=0, extra=0.3):
        """The messages that came since the last call, as (seconds, hex): once `n` have
        come (or after 30 s), and those of `extra` seconds more."""
        until = time.monotonic() + 30
        while time.monotonic() < until:
            with lock:
                if len(lines) >= n:
                    break
            time.sleep(0.01)
        time.sleep(extra)
        with lock:
            came = [l.split(" ", 1) for l in lines]
            lines.clear()
        return [(float(t), m.strip()) for t, m in came]

    def comes(message):
        """Waits until `message` has come (30 s at most), leaving it to `heard`."""
        until = time.monotonic() + 30
        while time.monotonic() < until:
            with lock:
                if any(l.split(" ", 1)[1].strip() == message for l in lines):
                    return
            time.sleep(0.005)

    try:
        line = ""
        while line not in ("witness ready", None):
            line = witness.stdout.readline().strip() or None
        say(line == "witness ready", "the synthesiser port is up")
        threading.Thread(target=read, daemon=True).start()
        # The list is the ports' names alone, one a line, whatever file is named, or none.
        for named in (["any.mid"], []):
            listed = subprocess.run([cli, "send"] + named + ["--list"], env=env, capture_output=True, text=True)
            say(listed.returncode == 0 and listed.stdout == "far listener:witness\n" and listed.stderr == "",
                "send %s--list names the port: %r %r" % ("".join(w + " " for w in named), listed.stdout, listed.stderr))
        # With neither the sequencer (hidden here) nor a JACK server, an empty list and the
        # reason beside it.
        alone = dict(env, JACK_DEFAULT_SERVER=name + "-none")
        listed = subprocess.run([cli, "send", "any.mid", "--list"], env=alone, capture_output=True, text=True)
        say(listed.returncode == 0 and listed.stdout == "" and listed.stderr ==
            "warning: no MIDI system is running, so there are no MIDI outputs: neither the ALSA sequencer (the snd-seq "
            "kernel module) nor a JACK server answers\n", "no MIDI system: %r %r" % (listed.stdout, listed.stderr))

        code, err = send(env, [song, "--port", "WITNESS"])
        took = send.took
        got = heard(7)
        say(code == 0 and err == "sending %s to far listener:witness from 0.0 s (1 s long); any key stops\n" % song,
            "the whole song is sent: %d %r" % (code, err))
        say([m for _, m in got] == ["B0 40 7F", "99 3C 64", "89 3C 00", "B0 40 00", "90 3E 50", "80 3E 00",
                                    "B0 40 00"], "in order, the pedal set back at the end: %r" % got)
        if len(got) == 7:
            # From the second on, each at its time in the song, 0.2 s apart: the first goes
            # out when the sender's follower locks on to the song, which a busy machine can
            # delay. A busy machine may also hold the sender back a moment, so a message can
            # come late, by less than 0.2 s; none comes early, and none is sent in a burst
            # with the next.
            late = [t - 0.2 * i for i, (t, _) in enumerate(got[1:6])]
            late = [x - min(late) for x in late]
            gaps = [b[0] - a[0] for a, b in zip(got[1:6], got[2:6])]
            say(max(late) < 0.2 and min(gaps) > 0.03, "0.2 s apart: %r, late by %r" % (gaps, late))
        say(1.5 < took < 10, "the run ends 0.5 s after the last event: %.2f s after its line" % took)

        # Without a terminal, the way the README gives: `script` lends one, and an input at
        # its end (`script` types ^D for it) or closed is no key, so every event goes out.
        readme = "script -qec %s /dev/null </dev/null" % shlex.quote(" ".join(
            shlex.quote(w) for w in [cli, "send", song, "--port", "witness"]))
        for what, shell in [("at its end", readme), ("closed", "exec <&-; " + readme)]:
            run = subprocess.run(["sh", "-c", shell], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=60, start_new_session=True)
            got = heard(7)
            said = run.stdout.replace("\r", "").splitlines()
            say(run.returncode == 0 and said == ["sending %s to far listener:witness from 0.0 s (1 s long); any key "
                                                 "stops" % song] and run.stderr == "",
                "with standard input %s, script's terminal: %r %r" % (what, run.stdout, run.stderr))
            # Every event of the song, in order. A sender that a busy machine holds back past
            # a jump lets go and takes up the pedal again, which may add pedal and note-off
            # messages; a note-on never comes twice.
            sent = [m for _, m in got]
            rest = iter(sent)
            song_events = ["B0 40 7F", "99 3C 64", "89 3C 00", "B0 40 00", "90 3E 50", "80 3E 00"]
            say(all(m in rest for m in song_events) and [m for m in sent if m[0] == "9"] == ["99 3C 64", "90 3E 50"]
                and sent[-1:] == ["B0 40 00"], "and the whole song is sent: %r" % got)

        code, err = send(env, [song, "--port", "witness", "--from", "0:00.7"])
        got = heard(5)
        say(code == 0 and [m for _, m in got] == ["B0 40 7F", "B0 40 00", "90 3E 50", "80 3E 00", "B0 40 00"],
            "from 0.7 s: the sustain in force at 0.56 s first, then what follows: %r (%d %r)" % (got, code, err))

        # The key goes in once the note has ended, seconds before the next event.
        stop = os.path.join(scratch, "stop.mid")
        midi_file(stop, [(0.0, [0xB0, 64, 127]), (0.2, [0x99, 60, 100]), (0.4, [0x89, 60, 0]), (5.0, [0xB0, 64, 0]),
                         (5.2, [0x90, 62, 80]), (5.4, [0x80, 62, 0])])
        code, err = send(env, [stop, "--port", "witness"], key_when=lambda: comes("89 3C 00"))
        got = heard(4)
        say(code == 0 and [m for _, m in got] == ["B0 40 7F", "99 3C 64", "89 3C 00", "B0 40 00"],
            "a key stops it, the held note and pedal released: %r (%d %r)" % (got, code, err))
        last = err.splitlines()[-1] if err else ""
        say(re.fullmatch(r"stopped by a key at [0-4]\.\d s: 3 of 6 events sent", last) is not None,
            "and says how far it got: %r" % err)

        # A key before the song's start: nothing sent, and the time reads as its start.
        code, err = send(env, [stop, "--port", "witness", "--from=-5"], key_when=lambda: None)
        last = err.splitlines()[-1] if err else ""
        say(code == 0 and last == "stopped by a key at 0.0 s: 0 of 6 events sent" and heard() == [],
            "a key in the lead-in: %r" % err)

        code, err = send(env, [song, "--port", "witness", "--from", "9"])
        say(code == 0 and heard() == [], "a start past the end sends nothing")

        bad = os.path.join(scratch, "bad.mid")
        with open(bad, "wb") as f:
            f.write(b"MThd\x00\x00")
        for args, tty, want in [
            ([song, "--port", "nothing"], True, "no MIDI output port matching 'nothing' (there are: far listener:witness)"),
            ([song], True, "give the MIDI output port to send to: --port PORT (see --list)"),
            ([song, "--from", "1:"], True, "--from: cannot read '1:' as a time"),
            ([song, "--from", "inf"], True, "--from: cannot read 'inf' as a time"),
            ([os.path.join(scratch, "none.mid")], True, "%s: No such file or directory" % os.path.join(scratch, "none.mid")),
            ([bad], True, "invalid MIDI file: "),
            ([song, "--port", "witness"], False,
             "send stops at any key, so it runs in a terminal, and this run has none (No such device or address): "
             "start it from a terminal, or give it one with script, as in: script -qec \"rhombel-cli send SONG.mid "
             "--port PORT\" /dev/null </dev/null"),
            # The port is opened before the terminal is looked for.
            ([song, "--port", "nothing"], False,
             "no MIDI output port matching 'nothing' (there are: far listener:witness)"),
        ]:
            code, err = send(env, args, tty=tty)
            last = err.splitlines()[-1] if err else ""
            say(code == 2 and last.startswith("error: " + want), "%r: %r" % (args[1:], err))
        say(heard() == [], "nothing is sent when it fails")
    finally:
        witness.stdin.close()
        ended(witness, 5)


with tempfile.TemporaryDirectory() as scratch:
    empty = os.path.join(scratch, "alsa.conf")
    open(empty, "w").close()
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1", ALSA_CONFIG_PATH=empty)
    # Synchronous mode: each cycle waits for every client, so a client that runs late on a
    # busy machine delays the messages instead of losing them.
    server = subprocess.Popen(["jackd", "-n", name, "--no-realtime", "--sync", "-t", "2000",
                               "-d", "dummy", "-r", "48000", "-p", "128"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["jack_wait", "-w", "-t", "30"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=45)
        try:
            run = subprocess.run([probe, mode], env=env, capture_output=True, text=True, timeout=120)
            out, err, code = run.stdout, run.stderr, run.returncode
        except subprocess.TimeoutExpired as e:
            # What it wrote before it was killed comes as bytes.
            out, err, code = (e.stdout or b"").decode(errors="replace"), (e.stderr or b"").decode(errors="replace"), None
        sys.stdout.write(out)
        if err:
            # The MIDI library's own messages must stay out of the program's output.
            say(False, "something reached the error stream:\n" + err)
        # A crash keeps what the probe printed up to it (its output is line-buffered), and
        # says here how it ended.
        say(code == 0, "the probe " + ending(code))
        if live is not None and mode == "check":
            check_live(env, scratch)
            check_devices(env, scratch)
        if cli is not None and mode == "check":
            check_send(env, scratch)
            check_play(env, scratch)
        if desktop is not None and mode == "check":
            check_desktop(env, scratch)
    finally:
        # A server that does not get to end cleanly keeps its entry in JACK's registry of
        # servers, which holds eight: with eight such, no server starts on the machine
        # until the machine restarts. On a busy machine a server has needed more than 5 s
        # to end.
        server.terminate()
        ended(server, GRAPH)
sys.exit(1 if failed else 0)
