#!/usr/bin/python3
"""Starts a JACK server of its own (dummy driver) and runs the MIDI probe against it.

    run.py PROBE [check|bench] [LIVE_DRIVER]

With the live application's headless driver, it also checks that the application opens
a keyboard's port by part of its name, plays it and closes it with nothing left running.
The ALSA sequencer is hidden (an empty ALSA configuration), so the library takes JACK
on every machine; the server is stopped by its pid whatever happens.
"""
import os
import subprocess
import sys
import tempfile
import time

probe = sys.argv[1]
mode = sys.argv[2] if len(sys.argv) > 2 else "check"
live = sys.argv[3] if len(sys.argv) > 3 else None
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
        say("midi in: far keyboard:keys" in lines, "the application listens to the keyboard: " + run.stdout)
        say("threads after take-down: 1" in lines, "and closes the port with the rest when it ends")
        say(run.returncode == 0 and not run.stderr, "nothing reaches its error stream: " + run.stderr)
        run = subprocess.run([live, "--seconds", "0.1", "--midi-in", "absent"], env=env, capture_output=True,
                             text=True, timeout=60)
        say("status: no MIDI input port matching 'absent' (there are: far keyboard:keys)" in run.stdout.splitlines(),
            "an unknown input is said: " + run.stdout)
    finally:
        keys.stdin.close()
        try:
            keys.wait(timeout=5)
        except subprocess.TimeoutExpired:
            keys.kill()
            keys.wait()
    say(not keys.stderr.read(), "the keyboard ends quietly")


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
    finally:
        server.terminate()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
sys.exit(1 if failed else 0)
