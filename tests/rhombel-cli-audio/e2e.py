#!/usr/bin/python3
"""End-to-end checks of rhombel-cli's audio-file and listing subcommands, one group a run:

    e2e.py RHOMBEL_CLI GROUP

GROUP is one of: formats, tones, failures, listings, room. Files are made with sox and flac
in a scratch folder of their own.
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402

CLI, GROUP = sys.argv[1], sys.argv[2]
SESSION = cli_e2e.Session(CLI, "rhombel-cli-audio-")
SCRATCH, ENV = SESSION.scratch, SESSION.env
check, run = SESSION.check, SESSION.run


def path(name):
    return os.path.join(SCRATCH, name)


def tool(args):
    p = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        raise RuntimeError("%r failed: %s" % (args, p.stderr))
    return p


def sox_tone(name, options, channels, segments):
    """A 1 kHz sine of (seconds, dBFS peak) segments, written with sox's `options`."""
    parts = []
    for i, (seconds, db) in enumerate(segments):
        part = path("%s.part%d.wav" % (name, i))
        tool(["sox", "-R", "-n", "-r", "48000", "-b", "32", "-e", "floating-point", "-c", str(channels), part,
              "synth", str(seconds), "sine", "1000", "gain", str(db)])
        parts.append(part)
    tool(["sox", "-R"] + parts + options + [path(name)])
    for p in parts:
        os.remove(p)
    return path(name)


def ffmpeg_r128(file, channels):
    """ffmpeg's integrated loudness (3 decimals) and true peak (dB) of the file's first two
    channels as the tool reads them (a mono file heard on both sides)."""
    pan = "pan=stereo|c0=c0|c1=%s" % ("c0" if channels == 1 else "c1")
    got = tool(["ffmpeg", "-nostats", "-hide_banner", "-i", file, "-af",
                pan + ",ebur128=metadata=1:peak=true,ametadata=print:file=-", "-f", "null", "-"]).stdout
    lufs = float(re.findall(r"lavfi\.r128\.I=(-?[\d.]+)", got)[-1])
    peak = float(re.findall(r"lavfi\.r128\.true_peak=([\d.]+)", got)[-1])
    return lufs, 20 * math.log10(peak) if peak > 0 else -math.inf


def measured(files, extra=(), warned=False):
    """The JSON results; with `warned`, every file must give a warning line (read in part)."""
    got = run(["loudness", "--json"] + list(extra) + files)
    warnings = [line for line in got[2].split("\n") if line]
    check(got[0] == 0 and (all(w.startswith("warning: ") for w in warnings) and len(warnings) == len(files)
                           if warned else got[2] == ""), "loudness --json: %r" % ((got[0], got[2]),))
    return json.loads(got[1]) if got[0] == 0 else []


def sox_seconds(file):
    """The length sox reads from a file (it reads a damaged one as far as it goes)."""
    p = subprocess.run(["sox", file, "-n", "stat"], capture_output=True, text=True, timeout=120)
    return float(re.search(r"Length \(seconds\):\s+([\d.]+)", p.stderr).group(1))


def group_formats():
    """Every common layout that sox and flac write measures as ffmpeg measures it."""
    layouts = [("u8", ["-b", "8", "-e", "unsigned-integer"], 2), ("s16", ["-b", "16"], 2), ("s24", ["-b", "24"], 2),
               ("s32", ["-b", "32", "-e", "signed-integer"], 2), ("f32", ["-b", "32", "-e", "floating-point"], 2),
               ("mono", ["-b", "16"], 1), ("six", ["-b", "24"], 6)]
    files = []
    for name, options, channels in layouts:
        wav = sox_tone(name + ".wav", options, channels, [(5, -20)])
        files.append((wav, channels, wav))
        if name != "f32":
            flac = path(name + ".flac")
            tool(["flac", "-s", "-f", "-o", flac, wav])
            files.append((flac, channels, wav))  # (this ffmpeg decodes no 32-bit FLAC: measured on its source)
    results = measured([f for f, _, _ in files])
    check(len(results) == len(files), "one object a file")
    for (file, channels, source), r in zip(files, results):
        lufs, peak = ffmpeg_r128(source, channels)
        name = os.path.basename(file)
        check(r["file"] == file, "%s: file %r" % (name, r["file"]))
        check(abs(r["lufs"] - lufs) <= 0.1, "%s: %s LUFS, ffmpeg %s" % (name, r["lufs"], lufs))
        check(abs(r["true_peak"] - peak) <= 0.2, "%s: true peak %s, ffmpeg %s" % (name, r["true_peak"], peak))
        check(r["seconds"] == 5.0 and r["levelled"] is None, "%s: %r" % (name, r))

    # Cut short or damaged: what comes before is measured, with a warning that says where
    # reading stopped, as far as sox reads it too.
    data = open(path("s24.flac"), "rb").read()
    flipped = bytearray(data)
    flipped[len(data) // 4] ^= 0x40
    open(path("flipped-s24.flac"), "wb").write(bytes(flipped))
    for name in ("s16.wav", "s16.flac", "flipped-s24.flac"):
        data = open(path(name), "rb").read()
        cut = path("cut-" + name) if not name.startswith("flipped") else path(name)
        if cut != path(name):
            open(cut, "wb").write(data[: len(data) * 2 // 3])
        got = run(["loudness", "--json", cut])
        r = json.loads(got[1]) if got[0] == 0 else []
        check(len(r) == 1 and 1.0 < r[0]["seconds"] < 4.0, "%s read in part: %r" % (name, r))
        if not r:
            continue
        check(got[2] == "warning: %s\n" % r[0].get("warning") and
              r[0]["warning"].startswith("%s: read only the first %.2f s: " % (cut, r[0]["seconds"])),
              "%s: warning %r, %r" % (name, got[2], r[0].get("warning")))
        if name.endswith(".wav"):
            check(abs(sox_seconds(cut) - r[0]["seconds"]) < 0.01, "%s: %s s, sox %s s" % (name, r[0]["seconds"],
                                                                                       sox_seconds(cut)))
        text = run(["loudness", cut])
        check(text[0] == 0 and text[2] == got[2] and text[1].startswith(os.path.basename(cut)), "%s text: %r" % (name, text))

    # Extensible WAV with fewer valid bits than the container (20 in 24, 12 in 16) reads as
    # the container's samples that sox wrote; a float in an 8-byte container is refused,
    # not read as silence.
    def extensible(name, container, valid, body, guid=1, channels=2):
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, 48000, 48000 * channels * container, channels * container,
                          container * 8, 22, valid, 3) + struct.pack("<H", guid) + \
            b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        data = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body
        open(path(name), "wb").write(b"RIFF" + struct.pack("<I", len(data)) + data)
        return path(name)

    def data_of(name):
        b = open(path(name), "rb").read()
        at = b.index(b"data")
        return b[at + 8: at + 8 + struct.unpack("<I", b[at + 4: at + 8])[0]]
    cleared = bytearray(data_of("s24.wav"))
    for i in range(0, len(cleared), 3):
        cleared[i] &= 0xF0  # the four bits under 20 valid ones are 0
    body16 = bytearray(data_of("s16.wav"))
    for i in range(0, len(body16), 2):
        body16[i] &= 0xF0
    files = [extensible("valid20.wav", 3, 20, bytes(cleared)), path("s24.wav"),
             extensible("valid12.wav", 2, 12, bytes(body16)), path("s16.wav")]
    r = measured(files)
    check(len(r) == 4 and abs(r[0]["lufs"] - -20) < 0.1 and abs(r[0]["lufs"] - r[1]["lufs"]) < 0.01 and
          abs(r[2]["lufs"] - r[3]["lufs"]) < 0.01, "extensible readings against sox's files: %r" % r)
    double = extensible("double.wav", 8, 64, bytes(32), guid=3)
    got = run(["loudness", double])
    check(got == (1, "", "error: %s: not supported: 64-bit float samples\n" % double), "64-bit float: %r" % (got,))
    # Files sox writes in layouts the reader does not decode are named as what they are.
    for name, options, said in (("f64.wav", ["-e", "floating-point", "-b", "64"], "64-bit float samples"),
                                ("ima.wav", ["-e", "ima-adpcm"], "ADPCM samples (WAVE format 0x0011)"),
                                ("ms-adpcm.wav", ["-e", "ms-adpcm"], "ADPCM samples (WAVE format 0x0002)"),
                                ("alaw.wav", ["-e", "a-law"], "A-law samples (WAVE format 0x0006)")):
        made = sox_tone(name, options, 2, [(1, -20)])
        got = run(["loudness", made])
        check(got == (1, "", "error: %s: not supported: %s\n" % (made, said)), "sox's %s: %r" % (name, got))
    # FLAC data under a .wav name is read as FLAC.
    shutil.copy(path("s16.flac"), path("flac-inside.wav"))
    r = measured([path("flac-inside.wav"), path("s16.flac")])
    check(len(r) == 2 and r[0]["lufs"] == r[1]["lufs"], "read by content: %r" % r)


def group_tones():
    """EBU Tech 3341 cases 1 to 5 read -23 (or -33) LUFS, and agree with ffmpeg."""
    cases = [("case1.wav", [(20, -23)], -23.0), ("case2.wav", [(20, -33)], -33.0),
             ("case3.wav", [(10, -36), (60, -23), (10, -36)], -23.0),
             ("case4.wav", [(10, -72), (10, -36), (60, -23), (10, -36), (10, -72)], -23.0),
             ("case5.wav", [(20, -26), (20.1, -20), (20, -26)], -23.0)]
    files = [sox_tone(name, ["-b", "24"], 2, segments) for name, segments, _ in cases]
    results = measured(files)
    for (name, _, want), file, r in zip(cases, files, results):
        lufs, _ = ffmpeg_r128(file, 2)
        check(abs(r["lufs"] - want) <= 0.1, "%s: %s LUFS, Tech 3341 %s" % (name, r["lufs"], want))
        check(abs(r["lufs"] - lufs) <= 0.1, "%s: %s LUFS, ffmpeg %s" % (name, r["lufs"], lufs))

    # The text form and the trial's line.
    got = run(["loudness", "--to", "-14", files[0]])
    lines = got[1].split("\n")
    check(got[0] == 0 and got[2] == "" and len(lines) == 3 and lines[2] == "", "text form: %r" % (got,))
    check(lines[0] == "case1.wav" + " " * 35 + "  -23.0 LUFS   true peak -23.0 dB   peak over loudness  0.0 dB",
          "measurement line: %r" % lines[0])
    check(lines[1] == " " * 45 + "-14.0 LUFS, true peak -14.0 dB (+9.0 dB from -23.0 LUFS; no limiting)",
          "trial line: %r" % lines[1])
    r = measured([files[1]], ["--to", "-14"])[0]["levelled"]
    check(sorted(r) == ["gain", "limited", "limited_share", "lufs", "true_peak"], "levelled keys %r" % r)
    check(abs(r["lufs"] - -14) < 0.05 and abs(r["gain"] - 19) < 0.05, "levelled %r" % r)
    # No files: nothing measured, an empty list in JSON.
    check(run(["loudness", "--json"]) == (0, "[]\n", ""), "no files, JSON: an empty list")
    check(run(["loudness"]) == (0, "", ""), "no files, text: nothing")
    check(run(["loudness", "--to", "-14"]) == (0, "", ""), "no files with a target: nothing")


def group_failures():
    """A file that cannot be read ends the run with code 1, naming it once: the files before
    it keep their lines, those after it are not measured, and the JSON array is never printed."""
    good = sox_tone("good.wav", ["-b", "16"], 2, [(1, -20)])
    never = sox_tone("never.wav", ["-b", "16"], 2, [(1, -20)])
    open(path("song.mp3"), "wb").write(b"ID3\x04\x00\x00\x00\x00\x00\x00")
    open(path("tiny.wav"), "wb").write(b"RI")
    open(path("bad.wav"), "wb").write(b"RIFF\x04\x00\x00\x00WAVX")
    open(path("huge.wav"), "wb").write(b"RIFF\x00\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00"
                                       b"\x00\xee\x02\x00\x04\x00\x10\x00data\xfc\xff\xff\xff\x01\x00\x02\x00")
    tool(["flac", "-s", "-f", "--no-padding", "-o", path("g.flac"), good])
    data = open(path("g.flac"), "rb").read()
    open(path("streaminfo.flac"), "wb").write(data[:4] + b"\x01" + data[5:])  # padding where STREAMINFO belongs
    cases = [
        ("missing.wav", "No such file or directory"),
        ("song.mp3", "neither a FLAC nor a WAV file"),
        ("tiny.wav", "neither a FLAC nor a WAV file"),
        ("bad.wav", "Ill-formed WAVE file: no WAVE tag found"),
        ("streaminfo.flac", "Ill-formed FLAC stream: streaminfo block missing"),
        (".", "Is a directory"),
    ]
    for name, reason in cases:
        got = run(["loudness", good, path(name), never])
        lines = got[1].split("\n")
        check(got[0] == 1 and len(lines) == 2 and lines[0].startswith("good.wav ") and lines[1] == "",
              "%s: the first file's line, code 1: %r" % (name, got))
        check(got[2] == "error: %s: %s\n" % (path(name), reason), "%s: error line %r" % (name, got[2]))
        got = run(["loudness", "--json", good, path(name), never])
        check(got == (1, "", "error: %s: %s\n" % (path(name), reason)), "%s --json: %r" % (name, got))
    # A header stating 4 GB of data over 4 bytes: read as what is there, and said.
    r = measured([path("huge.wav")], warned=True)
    check(len(r) == 1 and r[0]["seconds"] == 1 / 48000 and "warning" in r[0], "huge stated length: %r" % r)
    got = run(["loudness", "--to", "x", good])
    check(got[0] == 2 and got[1] == "" and got[2].startswith("error: "), "--to x is a parse error: %r" % (got,))


def sorted_keys(pairs):
    keys = [k for k, _ in pairs]
    check(keys == sorted(keys, key=lambda k: k.encode()), "keys in byte order: %r" % keys)
    return dict(pairs)


def listing(args):
    got = run(args)
    check(got[0] == 0 and got[2] == "" and got[1].endswith("\n"), "%s: %r" % (" ".join(args), got[0]))
    return got[1]


def group_listings():
    """Text and JSON of presets, params and selections on standard output, code 0."""
    text = listing(["presets"])
    check(text.startswith("default        a kick, snare, hi-hat") and
          "(the player shows it as Vororor Ida)\n\nThe set the player lists (--preset \"Late Set\"):\n" in text,
          "presets text: %r" % text[:200])
    check(len(text.split("\n")) == 3 + 16 + 1, "sixteen built-ins")
    presets = json.loads(listing(["presets", "--json"]), object_pairs_hook=sorted_keys)
    check(len(presets) == 1 and presets[0]["name"] == "default" and len(presets[0]["params"]) == 44, "presets --json")

    text = listing(["params"])
    lines = text.split("\n")[:-1]
    check(len(lines) == 44, "44 parameter lines")
    check("drum_tuning                0 [-12 .. 12]  Drums: every drum tuned up or down, semitones" in lines,
          "the drum_tuning line")
    raw = listing(["params", "--json"])
    params = json.loads(raw, object_pairs_hook=sorted_keys)
    check(len(params) == 44 and [p["name"] for p in params] == [l.split()[0] for l in lines], "44 objects in table order")
    check(all(p["curve"] is False and p["session_player_curve"] is None for p in params), "no curves")
    panels = {p["name"]: p["panel"] for p in params}
    check(panels["dynamic_range"] == "Touch" and panels["gain"] == "Reverb & output" and
          all(panels[n] is None for n in ("drum_machine", "reverb_character", "space_level", "dynamics")), "panels")
    check('"default": 22.0,' in raw and '"min": -12.0,' in raw and "e-0" not in raw and "e+" not in raw,
          "number forms")

    text = listing(["selections"])
    check(text.startswith("Space (--space): sets Reverb & output\n  Dry             straight") and
          "\n  Player Perspective a small room" in text, "selections text")
    sel = json.loads(listing(["selections", "--json"]), object_pairs_hook=sorted_keys)
    check(len(sel) == 1 and sel[0]["name"] == "Space" and sel[0]["panels"] == ["Reverb & output"] and
          len(sel[0]["choices"]) == 12 and all(len(c["knobs"]) == 7 for c in sel[0]["choices"]), "selections --json")


def wav_header(file):
    data = open(file, "rb").read()
    fields = struct.unpack("<4sI4s4sIHHIIHHHHI16s4sI", data[:68])
    return data, fields


def group_room():
    """Room files: their header, length and samples as sox reads them; refusals."""
    got = run(["room", "-o", "room.wav"])
    check(got == (0, "", ""), "room: %r" % (got,))
    data, f = wav_header(path("room.wav"))
    frames = f[16] // 16
    check(f[0] == b"RIFF" and f[1] == len(data) - 8 and f[2:4] == (b"WAVE", b"fmt ") and f[4] == 40 and
          f[5] == 0xFFFE and f[6] == 4 and f[7] == 48000 and f[8] == 48000 * 16 and f[9] == 16 and f[10] == 32 and
          f[11] == 22 and f[12] == 32 and f[13] == 0xF and f[15] == b"data" and len(data) == 68 + f[16],
          "room header %r" % (f,))
    info = tool(["soxi", path("room.wav")]).stdout
    check("Channels       : 4" in info and "Sample Rate    : 48000" in info and "32-bit Floating Point PCM" in info
          and ("%d samples" % frames) in info, "soxi: %s" % info)
    got = run(["room", "-o", "again.wav"])
    check(got[0] == 0 and open(path("again.wav"), "rb").read() == data, "two runs write the same file")
    # As render, room writes into a folder that is there and makes none.
    got = run(["room", "-o", "sub/two.wav"])
    check(got == (2, "", "error: cannot write sub/two.wav: No such file or directory\n")
          and not os.path.exists(path("sub")), "room into a missing folder: %r" % (got,))
    os.mkdir(path("sub"))
    got = run(["room", "--type", "dark plate", "--set", "reverb_character=0", "--rate", "44100", "--seed", "5",
               "-o", path("sub/two.wav")])
    data2, f2 = wav_header(path("sub/two.wav"))
    check(got[0] == 0 and f2[6] == 2 and f2[7] == 44100 and f2[13] == 0x3, "two channels: %r" % (f2,))
    r = measured([path("room.wav")])
    check(len(r) == 1 and r[0]["seconds"] == frames / 48000, "the room file reads back: %r" % r)

    for args, message in [
        (["--rate", "0"], "rate 0 out of range [8000, 768000] (samples per second)"),
        (["--rate", "1"], "rate 1 out of range [8000, 768000] (samples per second)"),
        (["--rate", "768001"], "rate 768001 out of range [8000, 768000] (samples per second)"),
        (["--type", "Off"], "the reverb is off (reverb_amount 0)"),
        (["--set", "reverb_size"], "expected key=value, got 'reverb_size'"),
        (["--set", "reverb_size=0.4=1"], "reverb_size=0.4=1: invalid float literal"),
        (["--set", "reverb_size=2"], "parameter 'reverb_size' = 2 out of range [0, 1]"),
    ]:
        got = run(["room", "-o", "refused.wav"] + args)
        check(got == (2, "", "error: %s\n" % message), "%r: %r" % (args, got))
        check(not os.path.exists(path("refused.wav")), "%r: no file" % args)
    # A rate that is no whole number is told the room's own range.
    got = run(["room", "-o", "refused.wav", "--rate", "abc"])
    check(got[0] == 2 and got[2].startswith("error: --rate: 'abc' is not a whole number from 8000 to 768000\n"),
          "room --rate abc: %r" % (got,))
    got = run(["room", "--type", "Jazz", "-o", "refused.wav"])
    check(got[0] == 2 and got[2].startswith("error: unknown reverb type 'Jazz' (one of: Off, Ambience, ") and
          got[2].endswith(")\n") and got[2].count("\n") == 1 and got[2].count(", ") == 28, "unknown type: %r" % got[2])
    for args in (["room"], ["room", "-o", ""], ["room", "-o", "x.wav", "--rate", "-1"],
                 ["room", "-o", "x.wav", "--rate", "4294967296"], ["room", "-o", "x.wav", "--seed", "1.5"]):
        got = run(args)
        check(got[0] == 2 and got[1] == "" and got[2].startswith("error: "), "parse error %r: %r" % (args, got))


try:
    {"formats": group_formats, "tones": group_tones, "failures": group_failures, "listings": group_listings,
     "room": group_room}[GROUP]()
finally:
    SESSION.remove_scratch()
SESSION.finish()
