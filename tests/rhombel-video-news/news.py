#!/usr/bin/python3
"""The composing program's side of a video asked for on the command line, end to end.

The desktop program runs on Xvfb (started and stopped here, by pid) with --make-video and
--reply-port; a python3-liblo server on that port reads the "/qv/video" news. Checked:
  - a landscape video for Lyrandel's folder: "started", then "progress" (percent never
    falling, text empty or "m:ss left"), then one "done" with the MP4's path, nothing after
    it, not even when the program closes; ffprobe finds H.264 at 1920x1080 and AAC;
  - a refused word: one "failed" with the message, and nothing saved;
  - closing the program (Ctrl+Esc) while its video is made: "cancelled", exit 0, nothing
    saved;
  - values the parser refuses end the program with exit code 2 before any window;
  - every bad hand-off option is answered "failed" with its message once, at the start:
    the parser's refusals, and the words the request refuses, which are answered before
    anything starts (a start that then fails, here on a preset file that is not there,
    sends nothing more); a good request whose start fails, or whose window cannot open,
    is answered "failed" with that.

usage: news.py RHOMBEL
Skips (exit 0 with a note) when Xvfb, xdotool, ffprobe or python3-liblo is missing.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb import Xvfb  # noqa: E402

PROGRAM = sys.argv[1]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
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


# About a second of kick, snare and hi-hat; and half a minute of kicks, long enough to be
# closed on while its video is made.
SHORT = midi_file([(0, b"\x99\x24\x7f"), (0, b"\x99\x2a\x70"), (480, b"\x99\x26\x7f"), (0, b"\x99\x2a\x60"),
                   (480, b"\x89\x24\x00"), (0, b"\x89\x26\x00"), (0, b"\x89\x2a\x00")])
LONG = midi_file([e for _ in range(60) for e in ((0, b"\x99\x24\x70"), (480, b"\x89\x24\x00"))])


class Peer:
    """The composing program's news port: a liblo server that keeps each "/qv/video"."""

    def __init__(self, liblo):
        self.server = liblo.Server(None, liblo.UDP)  # a free port that it names
        self.port = self.server.port
        self.news = []
        self.other = []
        self.server.add_method(None, None, self._got)

    def _got(self, path, args, types):
        (self.news if path == "/qv/video" and types == "sis" else self.other).append((path, types, args))

    def until(self, ending, timeout):
        """Reads news until one whose state is in `ending` (returned), or the timeout."""
        end = time.time() + timeout
        while time.time() < end:
            for _, _, a in self.news:
                if a[0] in ending:
                    return a
            self.server.recv(50)
        return None

    def drain(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.server.recv(50)

    def states(self):
        return [a for _, _, a in self.news]


class Program:
    def __init__(self, args, env, log):
        self.env = env
        self.log = open(log, "w")
        self.p = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0"] + args, env=env, stdout=self.log,
                                  stderr=subprocess.STDOUT)

    def x(self, *args):
        try:
            return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True,
                                  timeout=30).stdout.split()
        except subprocess.TimeoutExpired:
            return []

    def close(self, timeout=120):
        """Ctrl+Esc in the window: the program ends without asking (nothing is unsaved). On a
        loaded machine the window may come up late and miss a key sent while it is being
        mapped: the key is sent again every few seconds until the program has ended."""
        end = time.time() + timeout
        while self.p.poll() is None and time.time() < end:
            wid = self.x("search", "--name", "^Rhombel$")[:1]
            if not wid:
                time.sleep(0.3)
                continue
            self.x("windowmove", wid[0], "0", "0")
            self.x("windowsize", "--sync", wid[0], "1600", "992")
            self.x("mousemove", "800", "500")
            self.x("windowfocus", "--sync", wid[0])
            self.x("key", "ctrl+Escape")
            try:
                self.p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        try:
            code = self.p.wait(timeout=max(1, end - time.time()))
        except subprocess.TimeoutExpired:
            self.p.kill()
            code = self.p.wait()
        self.log.close()
        return code


def videos_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                          path], capture_output=True, text=True).stdout
    return [l.strip(",") for l in out.split()]


def main():
    try:
        import liblo
    except ImportError:
        print("skipped: python3-liblo is not installed")
        return 0
    for tool in ("Xvfb", "xdotool", "ffprobe"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 0

    with tempfile.TemporaryDirectory(prefix="rhombel-video-news-") as scratch:
        short = os.path.join(scratch, "Short Groove.mid")
        open(short, "wb").write(SHORT)
        long_song = os.path.join(scratch, "long.mid")
        open(long_song, "wb").write(LONG)
        home = os.path.join(scratch, "home")
        own_videos = os.path.join(home, "videos")
        lyrandel_videos = os.path.join(scratch, "Documents", "Lyrandel", "videos")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "RHOMBEL_STATS_LOG")}
        env.update(HOME=scratch, RHOMBEL_HOME=home, XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                   RHOMBEL_TEST_NO_REDRAW="1")
        settings = ["--settings", os.path.join(scratch, "settings.json")]

        # Values the parser cannot read: exit code 2 with its one-line error, no window.
        for args, first in [
            (["--make-video", short, "--picture-position", "middle"],
             "error: --picture-position: 'middle' is not a whole number"),
            (["--make-video", short, "--reply-port", "65536"],
             "error: --reply-port: '65536' is not a whole number from 0 to 65535"),
            (["--colors", "warm"], "error: --colors requires --make-video"),
        ]:
            p = subprocess.run([PROGRAM] + args, env=env, capture_output=True, text=True, timeout=60)
            got = p.stderr.splitlines()[:1]
            check(p.returncode == 2 and got == [first], f"{args[-2:]}: exit {p.returncode}, {got}")

        # Every bad option of a hand-off: one "failed" with its message. Without a display the
        # window cannot open, and a preset file that is not there stops the start itself.
        text_file = os.path.join(scratch, "notes.txt")
        open(text_file, "w").write("not a song")
        bad_options = [
            # The parser's refusals.
            (["--picture-position=middle"], "--picture-position: 'middle' is not a whole number"),
            (["--title", "--x"], "a value is required for '--title' but none was supplied ('--x' is taken as an "
                                 "option; write --title=--x to give it as the value)"),
            (["--bogus"], 'unrecognized option "--bogus" (a file whose name begins with "-" is given as ./--bogus, '
                          'or after --)'),
            (["--silent=maybe"], "--silent: 'maybe' is neither true nor false (a switch takes true, false, on, off, "
                                 "yes, no, 1 or 0)"),
            # The request's words.
            (["--tag=maybe"], "The video's --tag, --end-card and --progress-bar take on or off, not \u201cmaybe\u201d."),
            (["--tag="], "The video's --tag, --end-card and --progress-bar take on or off, not \u201c\u201d."),
            (["--end-card=x"], "The video's --tag, --end-card and --progress-bar take on or off, not \u201cx\u201d."),
            (["--progress-bar=x"], "The video's --tag, --end-card and --progress-bar take on or off, not \u201cx\u201d."),
            (["--colors=blue"], "The video's colors must be Vantle, Warm or Light, not \u201cblue\u201d."),
            (["--shape=bogus"], "The video's shape must be vertical or landscape, not \u201cbogus\u201d."),
            (["--folder=elsewhere"], "The video's folder must be lyrandel or rhombel, not \u201celsewhere\u201d."),
            (["--note-color=red"], "The video's note color must be colors or #RRGGBB, not \u201cred\u201d."),
            (["--picture", os.path.join(scratch, "gone.png")],
             "The background picture gone.png isn't there any more."),
            (["--make-video=relative.mid"], "The MIDI file relative.mid must be named by its whole path on this PC."),
            (["--make-video", text_file], "That isn't a MIDI file Rhombel can open: %s." % text_file),
        ]
        no_preset = ["--preset-file", os.path.join(scratch, "none.json")]
        for args, message in bad_options:
            peer = Peer(liblo)
            began = time.monotonic()
            song = [] if args[0].startswith("--make-video") else ["--make-video", short]
            p = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0"] + settings + no_preset + song +
                                 ["--reply-port", str(peer.port)] + args, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            peer.until(("failed",), 60)
            took = time.monotonic() - began
            code = p.wait(timeout=60)
            peer.drain(0.3)
            check(peer.states() == [["failed", 0, message]] and code == 2,
                  "%s: answered in %.2f s, exit %d: %r" % (args[0], took, code, peer.states()))

        # A good request whose start fails, or whose window cannot open, fails with that.
        for args, said in ((no_preset, "cannot read preset file %s" % no_preset[1]), ([], "the window: ")):
            peer = Peer(liblo)
            p = subprocess.Popen([PROGRAM, "--silent", "--osc-in", "0"] + settings + args +
                                 ["--make-video", short, "--reply-port", str(peer.port)], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            code = p.wait(timeout=120)
            peer.drain(0.3)
            news = peer.states()
            check(len(news) == 1 and news[0][:2] == ["failed", 0] and news[0][2].startswith(said) and code == 2,
                  "a start that fails (%s): exit %d: %r" % (said, code, news))

        xs = Xvfb(1600, 992)
        env["DISPLAY"] = xs.display
        try:
            # A landscape video for Lyrandel's folder, told from start to end.
            peer = Peer(liblo)
            app = Program(settings + ["--make-video", short, "--title", "Groove", "--shape", "landscape", "--colors",
                                      "warm", "--folder", "lyrandel", "-p", "Jazz", "--reply-port", str(peer.port)],
                          env, os.path.join(scratch, "made.log"))
            last = peer.until(("done", "failed", "cancelled", "busy"), 150)
            peer.drain(1.5)
            code = app.close()
            peer.drain(0.5)
            news = peer.states()
            check(last is not None and last[:2] == ["done", 100], f"the video is done: {last}")
            check(news[:1] == [["started", 0, ""]], f"the news begins with started: {news[:1]}")
            progress = news[1:-1]
            check(all(a[0] == "progress" for a in progress), f"only progress between: {progress}")
            percents = [a[1] for a in progress]
            check(percents == sorted(percents) and all(0 <= n <= 100 for n in percents),
                  f"the percent never falls: {percents}")
            check(all(a[2] == "" or re.fullmatch(r"\d+:\d\d left", a[2]) for a in progress),
                  f"time-left texts: {[a[2] for a in progress]}")
            check(news[-1:] == [last], f"nothing after the end, not even at closing: {news[-3:]}")
            check(peer.other == [], f"no other messages: {peer.other}")
            check(code == 0, f"the program closes with exit {code}")
            check(videos_in(own_videos) == [], f"nothing in the own folder: {videos_in(own_videos)}")
            if last and last[0] == "done":
                mp4 = last[2]
                check(os.path.dirname(mp4) == lyrandel_videos and mp4.endswith(".mp4"),
                      f"saved in Lyrandel's videos folder: {mp4}")
                check(os.path.isfile(mp4) and probe(mp4) == ["h264,1920,1080", "aac"],
                      f"ffprobe: {probe(mp4) if os.path.isfile(mp4) else 'no file'}")

            # A refused word: one "failed" with its message, nothing saved.
            peer = Peer(liblo)
            app = Program(settings + ["--make-video", short, "--colors", "Red", "--reply-port", str(peer.port)], env,
                          os.path.join(scratch, "refused.log"))
            peer.until(("failed",), 60)
            peer.drain(1.0)
            code = app.close()
            check(peer.states() == [["failed", 0, "The video's colors must be Vantle, Warm or Light, not \u201cRed\u201d."]],
                  f"one failed news: {peer.states()}")
            check(code == 0, f"the program closes with exit {code}")
            check(videos_in(own_videos) == [], "nothing saved")

            # Closed while the video is made: the job stops and says so.
            peer = Peer(liblo)
            app = Program(settings + ["--make-video", long_song, "--reply-port", str(peer.port)], env,
                          os.path.join(scratch, "closed.log"))
            started = peer.until(("started", "failed"), 60)
            check(started == ["started", 0, ""], f"the long video starts: {started}")
            code = app.close()
            peer.drain(0.5)
            check(peer.states()[-1:] == [["cancelled", 0, ""]] and
                  all(a[0] in ("started", "progress") for a in peer.states()[:-1]),
                  f"closing cancels it: {peer.states()}")
            check(code == 0, f"the program closes with exit {code}")
            check(videos_in(own_videos) == [], f"nothing saved: {videos_in(own_videos)}")
        finally:
            xs.stop()
        if failures:
            for name in ("made.log", "refused.log", "closed.log"):
                path = os.path.join(scratch, name)
                if os.path.exists(path):
                    print(f"--- {name}\n" + open(path).read()[-2000:])
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
