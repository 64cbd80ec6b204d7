#!/usr/bin/python3
"""FFmpeg's libraries loaded on demand:

    av_on_demand.py CC RHOMBEL_CLI PLUGIN_SO FIXTURES

Neither the tool nor the plug-in has FFmpeg's libraries among those the dynamic loader
brings in (ldd: the whole tree, not only the direct needs). Then a video is asked for with
a libavutil.so.57 of no functions first on the library path (built here with CC): the tool
fails with its one error line, which names the library and the first function it lacks,
and writes nothing.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402

CC, CLI, PLUGIN, FIXTURES = sys.argv[1:5]
SESSION = cli_e2e.Session(CLI, "rhombel-av-on-demand-")
check = SESSION.check
FFMPEG = ("libavformat", "libavcodec", "libavutil", "libswresample", "libswscale")

for binary in (CLI, PLUGIN):
    tree = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    named = [line.split()[0] for line in tree.splitlines() if line.strip().startswith(FFMPEG)]
    check(not named, "%s loads %s" % (os.path.basename(binary), named))

stub_dir = os.path.join(SESSION.scratch, "lib")
os.makedirs(stub_dir)
subprocess.run([CC, "-shared", "-o", os.path.join(stub_dir, "libavutil.so.57"), "-x", "c", "/dev/null"], check=True)
SESSION.env["LD_LIBRARY_PATH"] = stub_dir
out = os.path.join(SESSION.scratch, "song.mp4")
code, stdout, stderr = SESSION.run(["video", os.path.join(FIXTURES, "groove.mid"), "-q", "draft", "-o", out])
check(code == 2, "exit code %d" % code)
check(stderr == "error: This system's FFmpeg libraries, which a video needs, could not be loaded (cannot load "
      "libavutil.so.57: it has no av_strerror). Add Debian's libavformat59 and libavcodec59 with libx264-164 "
      "(apt install libavformat59 libavcodec59 libx264-164), then try again.\n", "error line: %r" % stderr)
check(os.listdir(SESSION.scratch) == ["lib"], "left behind: %s" % os.listdir(SESSION.scratch))

SESSION.remove_scratch()
SESSION.finish()
