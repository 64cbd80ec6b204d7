#!/usr/bin/python3
"""Starts a JACK server of its own (dummy driver) and runs the MIDI probe against it.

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
name = "rhombel-midi-%d" % os.getpid()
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
            sys.stdout.write("FAIL something reached the error stream:\n" + run.stderr)
            sys.exit(1)
        sys.exit(run.returncode)
    finally:
        server.terminate()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
