#!/usr/bin/python3
"""Starts a JACK server of its own (dummy driver) and runs the MIDI probe against it.

    run.py PROBE [check|bench] [LIVE_DRIVER [CLI]]

With the live application's headless driver, it also checks that the application opens
a keyboard's port by part of its name, plays it and closes it with nothing left running;
with the command-line tool, that its send subcommand plays a file to a port on time and
that its play subcommand plays a keyboard's port.
The ALSA sequencer is hidden (an empty ALSA configuration), so the library takes JACK
on every machine; the server is stopped by its pid whatever happens.
"""
import os
import pty
import select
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
name = "rhombel-midi-%d" % os.getpid()
failed = False


def say(ok, what):
    global failed
    print(("ok   " if ok else "FAIL ") + what)
    failed = failed or not ok


def check_live(env, scratch):
    """The live application with a keyboard playing into the port it opened."""
    keys = subprocess.Popen([probe, "keys"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        line = ""
        while line not in ("keys ready", None):
            line = keys.stdout.readline().strip() or None
        say(line == "keys ready", "the keyboard port is up")
        time.sleep(0.2)
        env = dict(env, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        run = subprocess.run([live, "--seconds", "1", "--midi-in", "KEYS"], env=env, capture_output=True,
                             text=True, timeout=60)
        lines = run.stdout.splitlines()
        say("midi in: far piano:keys" in lines, "the application listens to the keyboard: " + run.stdout)
        say("threads after take-down: 1" in lines, "and closes the port with the rest when it ends")
        say(run.returncode == 0 and not run.stderr, "nothing reaches its error stream: " + run.stderr)
        run = subprocess.run([live, "--seconds", "0.1", "--midi-in", "absent"], env=env, capture_output=True,
                             text=True, timeout=60)
        say("status: no MIDI input port matching 'absent' (there are: far piano:keys)" in run.stdout.splitlines(),
            "an unknown input is said: " + run.stdout)
    finally:
        keys.stdin.close()
        try:
            keys.wait(timeout=5)
        except subprocess.TimeoutExpired:
            keys.kill()
            keys.wait()
    say(not keys.stderr.read(), "the keyboard ends quietly")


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
        time.sleep(0.2)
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
        try:
            keys.wait(timeout=5)
        except subprocess.TimeoutExpired:
            keys.kill()
            keys.wait()


def send(env, args, key_at=None, tty=True):
    """Runs `cli send` on a terminal of its own (or none) and gives (code, error text)."""
    if not tty:
        run = subprocess.run([cli, "send"] + args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=30, start_new_session=True)
        return run.returncode, run.stderr
    master, slave = pty.openpty()
    try:
        p = subprocess.Popen([cli, "send"] + args, env=env, stdin=slave, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        first = ""
        if key_at is not None:
            # The line comes just before sending starts; the key goes in `key_at` later.
            first = p.stderr.readline()
            time.sleep(key_at)
            os.write(master, b"x")
        out, err = p.communicate(timeout=30)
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

    def heard(wait=0.5):
        """The messages that came since the last call (waiting `wait` for late ones), as (seconds, hex)."""
        time.sleep(wait)
        with lock:
            came = [l.split(" ", 1) for l in lines]
            lines.clear()
        return [(float(t), m.strip()) for t, m in came]

    try:
        line = ""
        while line not in ("witness ready", None):
            line = witness.stdout.readline().strip() or None
        say(line == "witness ready", "the synthesiser port is up")
        threading.Thread(target=read, daemon=True).start()
        time.sleep(0.2)
        listed = subprocess.run([cli, "send", "any.mid", "--list"], env=env, capture_output=True, text=True)
        say(listed.returncode == 0 and listed.stdout == "far listener:witness\n", "--list names the port: %r" % listed.stdout)

        began = time.monotonic()
        code, err = send(env, [song, "--port", "WITNESS"])
        took = time.monotonic() - began
        got = heard()
        say(code == 0 and err == "sending %s to far listener:witness from 0.0 s (1 s long); any key stops\n" % song,
            "the whole song is sent: %d %r" % (code, err))
        say([m for _, m in got] == ["B0 40 7F", "99 3C 64", "89 3C 00", "B0 40 00", "90 3E 50", "80 3E 00",
                                    "B0 40 00"], "in order, the pedal set back at the end: %r" % got)
        if len(got) == 7:
            gaps = [b[0] - a[0] for a, b in zip(got[:6], got[1:6])]
            say(all(0.1 < g < 0.35 for g in gaps), "0.2 s apart: %r" % gaps)
        say(1.5 < took < 10, "the run ends 0.5 s after the last event: %.2f s" % took)

        code, err = send(env, [song, "--port", "witness", "--from", "0:00.7"])
        got = heard()
        say(code == 0 and [m for _, m in got] == ["B0 40 7F", "B0 40 00", "90 3E 50", "80 3E 00", "B0 40 00"],
            "from 0.7 s: the sustain in force at 0.56 s first, then what follows: %r" % got)

        code, err = send(env, [song, "--port", "witness"], key_at=0.5)
        got = heard()
        say(code == 0 and [m for _, m in got] == ["B0 40 7F", "99 3C 64", "89 3C 00", "B0 40 00"],
            "a key stops it, the held note and pedal released: %r" % got)

        code, err = send(env, [song, "--port", "witness", "--from", "9"])
        say(code == 0 and heard(0.3) == [], "a start past the end sends nothing")

        bad = os.path.join(scratch, "bad.mid")
        with open(bad, "wb") as f:
            f.write(b"MThd\x00\x00")
        for args, tty, want in [
            ([song, "--port", "nothing"], True, "no MIDI output port matching 'nothing' (there are: far listener:witness)"),
            ([song, "--from", "1:"], True, "--from: cannot read '1:' as a time"),
            ([song, "--from", "inf"], True, "--from: cannot read 'inf' as a time"),
            ([os.path.join(scratch, "none.mid")], True, "%s: No such file or directory" % os.path.join(scratch, "none.mid")),
            ([bad], True, "invalid MIDI file: "),
            ([song, "--port", "witness"], False, "No such device or address"),
        ]:
            code, err = send(env, args, tty=tty)
            last = err.splitlines()[-1] if err else ""
            say(code == 2 and last.startswith("error: " + want), "%r: %r" % (args[1:], err))
        say(heard(0.3) == [], "nothing is sent when it fails")
    finally:
        witness.stdin.close()
        try:
            witness.wait(timeout=5)
        except subprocess.TimeoutExpired:
            witness.kill()
            witness.wait()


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
        subprocess.run(["jack_wait", "-w", "-t", "10"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=15)
        time.sleep(0.2)
        run = subprocess.run([probe, mode], env=env, capture_output=True, text=True, timeout=60)
        sys.stdout.write(run.stdout)
        if run.stderr:
            # The MIDI library's own messages must stay out of the program's output.
            say(False, "something reached the error stream:\n" + run.stderr)
        failed = failed or run.returncode != 0
        if live is not None and mode == "check":
            check_live(env, scratch)
        if cli is not None and mode == "check":
            check_send(env, scratch)
            check_play(env, scratch)
    finally:
        server.terminate()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
sys.exit(1 if failed else 0)
