#!/usr/bin/python3
"""End-to-end checks of rhombel-cli video:

    video_e2e.py RHOMBEL_CLI

Two short songs become videos (vertical with the end card, landscape without); each is
checked with ffprobe (H.264 High 30 fps at the shape's size, AAC 48 kHz stereo, the frame
count of (length + tail) x 30), by walking its top-level boxes (moov before mdat) and with
ffmpeg's ebur128 filter (-14 LUFS); without --output a video goes into RHOMBEL_HOME's
videos folder, an --output replaces the file there, and one not named .mp4 is warned of. Two
command lines make videos of one title at once, and a title of 200 Japanese characters
names its file. Then the subcommand's refusals, one line each: a missing MIDI file by the
system's reason, a song whose video would pass three hours, an --output that would replace
the files a video is made from or lies in a folder that is not there. Last, what --output
names decides how it is written: a file replaced keeps its permissions, a link is
followed, a named pipe and /dev/null (in a /dev of the test's own, as root) are written
into; /dev/full and a disk that fills are named in the error.
"""
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import time

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402
import temporaries  # noqa: E402

CLI = sys.argv[1]
SESSION = cli_e2e.Session(CLI, "rhombel-cli-video-")
SCRATCH = SESSION.scratch
check, run = SESSION.check, SESSION.run
ENV = dict(SESSION.env, HOME=SCRATCH, XDG_CONFIG_HOME=os.path.join(SCRATCH, "config"))


def path(name):
    return os.path.join(SCRATCH, name)


def song(name, seconds):
    """A drum groove of the given length at 120 bpm: kick, snare and hats on channel 10."""
    mid = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    events = []
    for eighth in range(int(seconds * 4)):
        t = eighth * 240
        for key, vel in ((42, 70),) + (((36, 110),) if eighth % 4 == 0 else ((38, 100),) if eighth % 4 == 2 else ()):
            events.append((t, "note_on", key, vel))
            events.append((t + 120, "note_off", key, 0))
    events.sort(key=lambda e: (e[0], e[1] == "note_on"))
    now = 0
    for t, kind, key, vel in events:
        track.append(mido.Message(kind, channel=9, note=key, velocity=vel, time=t - now))
        now = t
    mid.save(path(name))
    return path(name), mido.MidiFile(path(name)).length


def tool(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=300)


def boxes(file):
    """The top-level box types in order."""
    out = []
    with open(file, "rb") as f:
        data = f.read()
    at = 0
    while len(data) - at >= 8:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        elif size == 0:
            size = len(data) - at
        out.append(kind.decode("latin-1"))
        at += size
    return out


def probe(file):
    p = tool(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", file])
    return json.loads(p.stdout)["streams"] if p.returncode == 0 else []


def loudness(file):
    p = tool(["ffmpeg", "-nostats", "-hide_banner", "-i", file, "-af", "ebur128", "-f", "null", "-"])
    found = re.findall(r"I:\s+(-?[0-9.]+) LUFS", p.stderr)
    return float(found[-1]) if found else None


def reported_lufs(line):
    m = re.search(r"\): (-?[0-9.]+) LUFS", line)
    return float(m.group(1)) if m else None


def check_video(file, width, height, seconds, tail, lufs):
    streams = probe(file)
    video = [s for s in streams if s.get("codec_type") == "video"]
    audio = [s for s in streams if s.get("codec_type") == "audio"]
    check(len(video) == 1 and len(audio) == 1, "%s: one video and one audio stream" % file)
    if video:
        v = video[0]
        check(v["codec_name"] == "h264" and v["profile"] == "High", "%s: H.264 High: %r" % (file, v.get("profile")))
        check((v["width"], v["height"]) == (width, height), "%s: size %r" % (file, (v["width"], v["height"])))
        check(v["r_frame_rate"] == "30/1" and v["avg_frame_rate"] == "30/1", "%s: 30 fps" % file)
        frames = round((seconds + tail) * 30)
        check(int(v["nb_read_frames"]) == frames, "%s: %s frames, want %d" % (file, v["nb_read_frames"], frames))
        check(v.get("color_space") == "bt709" and v.get("color_range") == "tv", "%s: BT.709 studio range" % file)
    if audio:
        a = audio[0]
        check(a["codec_name"] == "aac" and a["sample_rate"] == "48000" and a["channels"] == 2,
              "%s: AAC 48 kHz stereo: %r" % (file, (a["codec_name"], a["sample_rate"], a["channels"])))
    order = boxes(file)
    check("moov" in order and "mdat" in order and order.index("moov") < order.index("mdat"),
          "%s: moov before mdat: %r" % (file, order))
    level = loudness(file)
    # The sound is levelled towards -14 LUFS; a drum track whose peaks the limiter cannot
    # hold that loud ends as loud as it goes, and the tool says so. ffmpeg must read what
    # the tool reported, through the AAC encoder.
    check(level is not None and lufs is not None and abs(level - lufs) <= 0.5 and lufs <= -13.9,
          "%s: integrated loudness %r, the tool said %r" % (file, level, lufs))


def group_videos():
    midi, seconds = song("groove_take.mid", 2.0)
    # Vertical with the end card, into the home folder's videos folder (RHOMBEL_HOME's, as
    # the desktop program's) under the title and date.
    code, out, err = SESSION.run(["video", midi, "--title", "Groove take", "--theme", "WARM"])
    m = re.fullmatch(r"(.+) \(([0-9.]+) s, made in [0-9]+\.[0-9] s\): (.+)\n", out)
    check(code == 0 and m is not None and err == "", "vertical run: %r" % ((code, out, err),))
    if m:
        saved = m.group(1)
        check(os.path.dirname(saved) == os.path.join(HOME, "videos"), "saved in the home's videos folder: " + saved)
        check(re.search(r"/Groove_take_[0-9]{4}-[0-9]{2}-[0-9]{2}\.mp4$", saved) is not None, "named from the title")
        check(m.group(2) == "%.1f" % (seconds + 3.5), "length printed: " + m.group(2))
        check_video(saved, 1080, 1920, seconds, 3.5, reported_lufs(out))
        check(not [n for n in os.listdir(os.path.dirname(saved)) if ".part" in n], "no temporaries left")
    # Landscape without the end card, to a path as typed (relative), replacing a file there;
    # the song and the picture named relative to the working folder too.
    with open(path("clip.mp4"), "w") as f:
        f.write("old")
    p = tool(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x3060c0:s=160x90", "-frames:v", "1",
              path("backdrop.png")])
    check(p.returncode == 0, "a picture to show: %r" % p.stderr)
    code, out, err = SESSION.run(["video", "groove_take.mid", "-o", "clip.mp4", "--landscape", "--no-end-card",
                                  "--software", "--theme", "light", "--lyrandel", "--picture", "backdrop.png"])
    check(code == 0 and out.startswith("clip.mp4 (%.1f s, made in " % (seconds + 2.0)) and err == "",
          "landscape run: %r" % ((code, out, err),))
    check_video(path("clip.mp4"), 1920, 1080, seconds, 2.0, reported_lufs(out))
    # A name that does not say MP4 is kept, and the tool says what the file is.
    code, out, err = SESSION.run(["video", "groove_take.mid", "-o", "clip.avi", "--no-end-card", "--software"])
    check(code == 0 and out.startswith("clip.avi (") and err == "warning: clip.avi is an MP4 video, whatever its "
          "name says\n" and "moov" in boxes(path("clip.avi")), "other name: %r" % ((code, out, err),))


def digests(folder):
    """Every file in `folder` (not in its sub-folders) with its SHA-256."""
    out = {}
    for name in os.listdir(folder):
        if not os.path.isfile(os.path.join(folder, name)):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = hashlib.sha256(f.read()).hexdigest()
    return out


def group_same_name():
    """Two command lines make videos of one title at once, into the videos folder that holds
    the user's video of that name and the part file of a run killed moments ago under the
    next name: both are saved, under free names; every file that was there keeps its bytes
    and no temporary of theirs is left."""
    midi, _ = song("same.mid", 1.0)
    folder = os.path.join(HOME, "videos")
    os.makedirs(folder, exist_ok=True)
    stem = "Same_" + time.strftime("%Y-%m-%d")
    for name in (stem + ".mp4", stem + "_2.mp4.part", "notes.txt"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("the user's " + name)
    before = digests(folder)
    runs = [subprocess.Popen([CLI, "video", midi, "--title", "Same", "--software", "--no-end-card"], cwd=SCRATCH,
                             env=SESSION.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(2)]
    results = [(p.wait(timeout=300), p.stdout.read(), p.stderr.read()) for p in runs]
    saved = set()
    for code, out, err in results:
        check(code == 0 and err == "", "same title, two runs: %r" % ((code, out, err),))
        saved.add(out.split(" (")[0])
    want = {os.path.join(folder, stem + "_2.mp4"), os.path.join(folder, stem + "_3.mp4")}
    check(saved == want, "same title: saved as %r" % saved)
    after = digests(folder)
    check(all(after.get(name) == digest for name, digest in before.items()), "same title: the user's files kept")
    check(set(after) - set(before) == {os.path.basename(n) for n in want}, "same title: nothing else left: %r"
          % sorted(set(after) - set(before)))


def group_long_title():
    """A title of 200 Japanese characters (600 bytes, the hand-off's most) names its video by
    as many of them as fit the file name's budget."""
    midi, _ = song("long.mid", 1.0)
    title = ("\u95a2\u6570\u578b\u30d7\u30ed\u30b0\u30e9\u30df\u30f3\u30b0\u5165\u9580" * 17)[:200]
    code, out, err = SESSION.run(["video", midi, "--title", title, "--software", "--no-end-card"])
    saved = out.split(" (")[0]
    name = os.path.basename(saved)
    check(code == 0 and err == "" and name == title[:53] + "_" + time.strftime("%Y-%m-%d") + ".mp4"
          and os.path.isfile(saved), "200-character title: %r" % ((code, out, err),))
    check(code != 0 or not [n for n in os.listdir(os.path.dirname(saved)) if n.startswith(name + ".")],
          "200-character title: no temporaries left")


def group_refusals():
    midi, _ = song("refused.mid", 1.0)
    far = path("far.mid")
    with open(far, "wb") as f:
        far_track = (b"\x00\xff\x51\x03\xff\xff\xff\x00\x99\x24\x64\x01\x89\x24\x00"
                     b"\xff\xff\xff\x7f\x99\x26\x64\x01\x89\x26\x00\x00\xff\x2f\x00")
        f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x01MTrk" + struct.pack(">I", len(far_track)) + far_track)
    with open(path("notes.txt"), "w") as f:
        f.write("x")
    os.mkdir(path("folder.mid"))
    cases = [
        (["video", midi, "--theme", "blue"], 'error: no theme "blue": vantle, warm or light\n'),
        (["video", midi, "--theme", ""], 'error: no theme "": vantle, warm or light\n'),
        (["video", "nowhere.mid"], "error: The MIDI file nowhere.mid couldn't be read (No such file or directory).\n"),
        (["video", path("nowhere.MIDI")],
         "error: The MIDI file %s couldn't be read (No such file or directory).\n" % path("nowhere.MIDI")),
        (["video", "nowhere.txt"], "error: That isn't a MIDI file Rhombel can open: nowhere.txt.\n"),
        # Two hits 4.5e9 s apart: the three-hour bound, not the disk space such a video needs.
        (["video", far], "error: The video of this song would last 1250999:49:40; videos of up to 3:00:00 can be "
         "made.\n"),
        (["video", path("notes.txt")], "error: That isn't a MIDI file Rhombel can open: %s.\n" % path("notes.txt")),
        (["video", path("folder.mid")], "error: That isn't a MIDI file Rhombel can open: %s.\n" % path("folder.mid")),
        (["video", midi, "--picture", path("p.png"), "--picture-look", "blurry"],
         'error: no picture look "blurry": as-is, dimmed or blurred\n'),
        (["video", midi, "--picture", path("p.png"), "--note-color", "#gg8000"],
         "error: The video's note color must be colors or #RRGGBB, not \u201c#gg8000\u201d.\n"),
        (["video", midi, "--picture", path("p.png"), "--note-color", "ff8000"],
         "error: The video's note color must be colors or #RRGGBB, not \u201cff8000\u201d.\n"),
        (["video", midi, "--picture", path("p.png")], "error: The background picture p.png isn't there any more.\n"),
        # The picture's own colour is read before the --output path is looked at.
        (["video", midi, "--picture", path("notes.txt"), "-o", "/missing/x.mp4"],
         "error: The background picture notes.txt couldn't be read. Choose a JPEG or PNG photo.\n"),
    ]
    for args, want in cases:
        code, out, err = SESSION.run(args)
        check(code == 2 and out == "" and err == want, "%r: %r" % (args, (code, out, err)))

    # An --output that would replace the song or the picture, is a folder or lies in a
    # folder that is not there, is refused before anything is written: the files keep their
    # bytes, no video is made and no folder. A video that cannot be made leaves the file it
    # was to replace as it was.
    with open(path("cover.png"), "wb") as f:
        f.write(b"\x89PNG the user's picture")
    with open(path("keep.mp4"), "wb") as f:
        f.write(b"the user's video")
    before = digests(SCRATCH)
    for args, want in [
        (["-o", "refused.mid"], "cannot write refused.mid: it is the input file"),
        (["-o", path("refused.mid")], "cannot write %s: it is the input file" % path("refused.mid")),
        (["-o", "folder.mid/../refused.mid"], "cannot write folder.mid/../refused.mid: it is the input file"),
        # A note colour of its own: the picture is not read before the video is made.
        (["--picture", "cover.png", "--note-color", "colors", "-o", "cover.png"],
         "cannot write cover.png: it is the picture"),
        (["--picture", path("cover.png"), "--note-color", "#000000", "-o", "./cover.png"],
         "cannot write ./cover.png: it is the picture"),
        (["-o", "folder.mid"], "cannot write folder.mid: Is a directory"),
        (["-o", "missing/deeper/v.mp4"], "cannot write missing/deeper/v.mp4: No such file or directory"),
        (["-o", path("missing/v.mp4")], "cannot write %s: No such file or directory" % path("missing/v.mp4")),
        (["-o", "notes.txt/v.mp4"], "cannot write notes.txt/v.mp4: Not a directory"),
    ]:
        code, out, err = SESSION.run(["video", midi] + args)
        check((code, out, err) == (2, "", "error: %s\n" % want), "%r: %r" % (args, (code, out, err)))
    code, out, err = SESSION.run(["video", far, "-o", "keep.mp4"])
    check(code == 2 and out == "" and err.startswith("error: The video of this song would last "),
          "a failed video over keep.mp4: %r" % ((code, out, err),))
    check(digests(SCRATCH) == before and not os.path.exists(os.path.join(SCRATCH, "Documents"))
          and not os.path.exists(HOME) and not os.path.exists(path("missing")),
          "refused outputs: the files keep their bytes, nothing made")
    code, out, err = SESSION.run(["video", midi, "--note-color", "#ff8000"])
    check(code == 2 and "--note-color requires --picture" in err, "note colour without picture: %r" % err)


def index_first(file):
    """Whether `file` is an MP4 file whose index comes before its media."""
    order = boxes(file)
    return order[:1] == ["ftyp"] and "moov" in order and "mdat" in order and order.index("moov") < order.index("mdat")


def group_outputs():
    """What --output names decides how the video is written, as for every writer: a file is
    replaced whole and keeps its permissions, a link is followed and stays a link, a named
    pipe and a device are written into (the whole video, its index first), and the user's
    files of names that look like temporaries stay as they are."""
    midi, seconds = song("outputs.mid", 1.0)
    folder = path("outs")
    os.makedirs(os.path.join(folder, "real"))
    temporaries.put_look_alikes(folder)
    quick = ["--software", "--no-end-card", "--landscape"]
    private = os.path.join(folder, "private.mp4")
    target = os.path.join(folder, "real", "target.mp4")
    for name in (private, target):
        with open(name, "wb") as f:
            f.write(b"the user's video")
        os.chmod(name, 0o600)
    link = os.path.join(folder, "link.mp4")
    os.symlink(os.path.join("real", "target.mp4"), link)
    for out, real in ((private, private), (link, target)):
        code, stdout, err = SESSION.run(["video", midi, "-o", out] + quick)
        check(code == 0 and err == "", "video -o %s: %r" % (out, (code, stdout, err)))
        check(index_first(real) and os.stat(real).st_mode & 0o777 == 0o600,
              "video -o %s: the video at %s, mode %o" % (out, real, os.stat(real).st_mode & 0o777))
    check(os.path.islink(link), "the link stays a link")
    # A named pipe takes the whole video; what comes out of it is one.
    pipe = os.path.join(folder, "pipe.mp4")
    os.mkfifo(pipe)
    p = subprocess.Popen([CLI, "video", midi, "-o", pipe] + quick, cwd=SCRATCH, env=SESSION.env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(pipe, "rb") as f:
        through = f.read()
    code = p.wait(timeout=300)
    with open(path("through.mp4"), "wb") as f:
        f.write(through)
    check(code == 0 and os.path.exists(pipe) and os.path.isfile(pipe) is False, "video -o a named pipe: exit %r" % code)
    check(index_first(path("through.mp4")) and len(probe(path("through.mp4"))) == 2,
          "through the pipe came a whole video (%d bytes)" % len(through))
    check(temporaries.look_alikes_kept(folder) and temporaries.left(folder) == [],
          "the user's files kept, nothing left: %r" % temporaries.left(folder))
    # A device that takes nothing is named as every writer names its output.
    code, out, err = SESSION.run(["video", midi, "-o", "/dev/full"] + quick)
    check((code, out, err) == (2, "", "error: cannot write /dev/full: No space left on device\n"),
          "video -o /dev/full: %r" % ((code, out, err),))
    # A disk that fills while the sound is kept beside a bare --output name (here a limit on
    # the size of the files written): the message names the working folder it is kept in.
    p = subprocess.run(["prlimit", "--fsize=262144", "--", CLI, "video", midi, "-o", "small.mp4"] + quick,
                       cwd=folder, env=SESSION.env, capture_output=True, text=True, timeout=300)
    check(p.returncode == 2 and p.stderr == "error: The video's sound couldn't be kept in %s (File too large).\n"
          % os.path.realpath(folder) and not os.path.exists(os.path.join(folder, "small.mp4")),
          "video -o small.mp4 under a file-size limit: %r" % ((p.returncode, p.stderr),))
    # /dev/null stays the device as root writes into it, in a /dev of the test's own (a
    # tmpfs in a mount namespace of its own, with a null device made there).
    if os.geteuid() != 0 or subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        print("not root or no mount namespace of our own: video -o /dev/null is passed over")
        return
    script = ("mount -t tmpfs tmpfs /dev && mknod -m 666 /dev/null c 1 3 && %s video %s -o /dev/null %s; "
              "echo \"exit $?\"; stat -c %%F /dev/null" % (CLI, midi, " ".join(quick)))
    p = subprocess.run(["unshare", "--mount", "sh", "-c", script], cwd=SCRATCH, env=SESSION.env, capture_output=True,
                       text=True, timeout=300)
    lines = p.stdout.splitlines()
    check("exit 0" in lines and lines[-1:] == ["character special file"] and p.stderr == "",
          "video -o /dev/null in a private /dev: %r %r" % (p.stdout, p.stderr))
    # A bare --output name on a full disk (a 1 MiB tmpfs as the working folder): the free
    # space is reckoned there, before anything is rendered.
    disk = path("disk")
    os.mkdir(disk)
    script = ("mount -t tmpfs -o size=1m tmpfs %s && cd %s && %s video %s -o v.mp4 %s; echo \"exit $?\"; ls -A"
              % (disk, disk, CLI, midi, " ".join(quick)))
    p = subprocess.run(["unshare", "--mount", "sh", "-c", script], cwd=SCRATCH, env=SESSION.env, capture_output=True,
                       text=True, timeout=300)
    check(p.stdout == "exit 2\n" and re.fullmatch(r"error: There isn't enough free space on the drive for this "
                                                  r"video: it needs about [0-9]+ MB, and [01] MB is free\.\n",
                                                  p.stderr) is not None,
          "video -o v.mp4 on a full disk: %r %r" % (p.stdout, p.stderr))


HOME = os.path.join(SCRATCH, "home")
SESSION.env.update(HOME=SCRATCH, XDG_CONFIG_HOME=os.path.join(SCRATCH, "config"), RHOMBEL_HOME=HOME)
try:
    group_refusals()
    group_videos()
    group_same_name()
    group_long_title()
    group_outputs()
finally:
    SESSION.remove_scratch()
SESSION.finish()
