#!/usr/bin/python3
"""End-to-end checks of rhombel-cli, one group of cases per run:

    e2e.py RHOMBEL_CLI FIXTURES GROUP

GROUP is one of: lines, names, flac, loudness, seeds, reports, wav, outputs. Every render runs in a
scratch folder of its own with a private calibration cache.
"""
import hashlib
import json
import math
import os
import re
import resource
import signal
import stat
import struct
import subprocess
import sys
import threading
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_e2e  # noqa: E402

CLI, FIXTURES, GROUP = sys.argv[1], sys.argv[2], sys.argv[3]
GROOVE = os.path.join(FIXTURES, "groove.mid")
SESSION = cli_e2e.Session(CLI, "rhombel-cli-e2e-")
SCRATCH, ENV = SESSION.scratch, SESSION.env
check, run = SESSION.check, SESSION.run
# Short renders: the groove with two seconds of tail.
SHORT = ["--max-tail", "2"]


def path(name):
    return os.path.join(SCRATCH, name)


def tool(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=120)


def usage_error(message, usage="rhombel-cli render [OPTIONS] INPUT"):
    return "error: %s\n\nUsage: %s\n\nFor more information, try '--help'.\n" % (message, usage)


def unknown(word):
    return 'unrecognized option "%s" (a file whose name begins with "-" is given as ./%s, or after --)' % (word, word)


def not_a_switch(option, value):
    return "%s: '%s' is neither true nor false (a switch takes true, false, on, off, yes, no, 1 or 0)" % (option, value)


def group_lines():
    """Argument lines with their exit codes and their exact output."""
    version = run(["--version"])
    check(version[0] == 0 and re.fullmatch(r"rhombel-cli 1\.1\.0 \(build ([0-9a-f]{7}|unknown)\)\n", version[1])
          and version[2] == "", "version line: %r" % (version,))
    check(run(["-V"])[1] == version[1], "-V is --version")

    empty = run([])
    check(empty[0] == 2 and empty[1] == "" and "Rhombel: MIDI in, the drums out" in empty[2], "empty line: help on stderr, 2")
    top = run(["--help"])
    check(top[0] == 0 and top[2] == "" and top[1] == empty[2], "--help: the same help on stdout, 0")
    check(run(["-h"])[1] == top[1] and run(["help"])[1] == top[1], "-h and help print the help")
    names = ["render", "video", "play", "compare", "send", "room", "presets", "params", "loudness", "selections", "help"]
    positions = [top[1].find("\n  %s " % n) for n in names]
    check(all(p > 0 for p in positions) and positions == sorted(positions), "subcommands in order: %r" % positions)
    sub = run(["help", "render"])
    check(sub[0] == 0 and sub[1].startswith("Render a MIDI file to FLAC or WAV\n") and sub[1] == run(["render", "--help"])[1],
          "help render and render --help")

    missing = path("missing.mid")
    cases = [
        (["frobnicate"], 2, "", usage_error('unrecognized subcommand "frobnicate"', "rhombel-cli [OPTIONS] SUBCOMMAND")),
        (["--bogus"], 2, "", usage_error('unrecognized option "--bogus"', "rhombel-cli [OPTIONS] SUBCOMMAND")),
        (["render"], 2, "", usage_error("INPUT is required")),
        (["render", GROOVE], 2, "", usage_error("--output is required")),
        # The word that cannot be taken is named first: an option the command lacks (and how
        # a file whose name begins with "-" is given), an empty word after a switch; a
        # switch's value is true or false; a word beginning with "-" is no option's value.
        (["render", GROOVE, "-o", "x.flac", "--version"], 2, "", usage_error(unknown("--version"))),
        (["render", "-song.mid", "-o", "out.wav"], 2, "", usage_error(unknown("-song.mid"))),
        (["send", "-x.mid", "--port", "P"], 2, "", usage_error(unknown("-x.mid"), "rhombel-cli send [OPTIONS] [INPUT]")),
        (["render", "--verbose", "", GROOVE], 2, "", usage_error('unexpected argument "" (--verbose takes no value)')),
        (["presets", "--json", ""], 2, "",
         usage_error('unexpected argument "" (--json takes no value)', "rhombel-cli presets [OPTIONS]")),
        (["presets", "--json=-5"], 2, "", usage_error(not_a_switch("--json", "-5"), "rhombel-cli presets [OPTIONS]")),
        (["play", "--list=-5"], 2, "", usage_error(not_a_switch("--list", "-5"), "rhombel-cli play [OPTIONS] [FILE]")),
        (["compare", "--no-match=abc", "a.wav", "b.wav"], 2, "",
         usage_error(not_a_switch("--no-match", "abc"), "rhombel-cli compare [OPTIONS] [PATHS...]")),
        (["render", GROOVE, "-o", "-out.wav"], 2, "",
         usage_error("a value is required for '-o' but none was supplied ('-out.wav' is taken as an option; write "
                     "--output=-out.wav to give it as the value)")),
        (["render", GROOVE, "--curve", "--verbose", "-o", "x.flac"], 2, "",
         usage_error("a value is required for '--curve' but none was supplied ('--verbose' is taken as an option; "
                     "write --curve=--verbose to give it as the value)")),
        (["render", GROOVE, "-o", "x.flac", "--channel", "0"], 2, "",
         usage_error("--channel: '0' is not a MIDI channel (a whole number from 1 to 16)")),
        (["render", GROOVE, "-o", "x.flac", "--channel", "17"], 2, "",
         usage_error("--channel: '17' is not a MIDI channel (a whole number from 1 to 16)")),
        (["render", GROOVE, "-o", "x.flac", "--format", "S24"], 2, "", usage_error("--format: S24 not in {f32,s24,s16}")),
        (["render", GROOVE, "-o", "x.flac", "--band-level-db", "12.5"], 2, "",
         usage_error("--band-level-db: 12.5 dB is outside -60 to +12")),
        (["render", GROOVE, "-o", "x.flac", "--band-level-db", "abc"], 2, "",
         usage_error('--band-level-db: "abc" is not a number of dB')),
        (["render", GROOVE, "-o", "x.flac", "--most-limiting", "6"], 2, "",
         usage_error("--most-limiting requires --loudness")),
        (["render", GROOVE, "-o", "x.flac", "--limit-release", "50"], 2, "",
         usage_error("--limit-release requires --loudness")),
        (["render", GROOVE, "-o", "x.flac", "--loudness", "-14", "--normalize", "-1"], 2, "",
         usage_error("--normalize excludes --loudness")),
        # A loudness target at or under the gate can never be measured, so never met.
        (["render", GROOVE, "-o", "x.flac", "--loudness=-70"], 2, "",
         usage_error("--loudness: at -70 LUFS and below nothing can be measured")),
        (["render", GROOVE, "-o", "x.flac", "--loudness=-1000"], 2, "",
         usage_error("--loudness: at -70 LUFS and below nothing can be measured")),
        (["loudness", GROOVE, "--to=-70"], 2, "",
         usage_error("--to: at -70 LUFS and below nothing can be measured", "rhombel-cli loudness [OPTIONS] [FILES...]")),
        (["render", GROOVE, "-o", "x.flac", "--normalize", "inf"], 2, "",
         usage_error("--normalize: 'inf' is not a finite number")),
        (["render", GROOVE, "-o", "x.flac", "--max-tail=nan"], 2, "",
         usage_error("--max-tail: 'nan' is not a finite number")),
        # The tail is bounded by itself, not counted into the song's length.
        (["render", GROOVE, "-o", "x.flac", "--max-tail", "20000"], 2, "",
         usage_error("--max-tail: 20000 seconds is longer than a tail may be (at most 3600)")),
        (["render", GROOVE, "-o", "x.flac", "--max-tail", "1e300"], 2, "",
         usage_error("--max-tail: 1e300 seconds is longer than a tail may be (at most 3600)")),
        (["render", GROOVE, "-o", "x.flac", "--max-tail=-1"], 2, "",
         usage_error("--max-tail: -1 seconds is less than no tail (0 or more)")),
        (["render", missing, "-o", "x.flac", "--rate", "22050"], 1, "",
         "error: unsupported sample rate 22050 (use 44100, 48000 or 96000)\n"),
        (["render", missing, "-o", "x.flac"], 1, "", "error: cannot read %s: No such file or directory\n" % missing),
        (["render", GROOVE, "-o", "x.flac", "-p", "nope"], 1, "",
         "error: unknown preset 'nope' (see `rhombel-cli presets`)\n"),
        (["render", GROOVE, "-o", "x.flac", "--set", "volume=1"], 1, "",
         "error: unknown parameter 'volume' (see `rhombel-cli params`)\n"),
        # A value far out of range is quoted short.
        (["render", GROOVE, "-o", "x.flac", "--set", "drum_tuning=1e308"], 1, "",
         "error: parameter 'drum_tuning' = 1e308 out of range [-12, 12]\n"),
        (["render", GROOVE, "-o", "x.flac", "--loudness", "-14", "--most-limiting=-3"], 2, "",
         usage_error("--most-limiting: -3 dB is less than no limiting (0 dB or more)")),
        (["render", GROOVE, "-o", "x.flac", "--rate", "abc"], 2, "",
         usage_error("--rate: 'abc' is not a sample rate in Hz (44100, 48000 or 96000)")),
        (["render", GROOVE, "-o", "x.flac", "--space", "Moon"], 1, "",
         "error: no space called 'Moon' (see `rhombel-cli selections`)\n"),
        (["render", FIXTURES, "-o", "x.flac"], 1, "", "error: cannot read %s: Is a directory\n" % FIXTURES),
        (["render", GROOVE, "-o", path("no/such/folder/x.flac")] + SHORT, 2, "",
         "error: cannot write %s: No such file or directory\n" % path("no/such/folder/x.flac")),
        # An empty path names no file, for every writer; "--opt=" gives the empty text too,
        # not the next word.
        (["render", GROOVE, "-o", ""], 2, "", usage_error("--output: an empty path")),
        (["render", "--report=", GROOVE, "-o", "x.flac"], 2, "", usage_error("--report: an empty path")),
        (["render", GROOVE, "-o", "x.flac", "--load-report", ""], 2, "", usage_error("--load-report: an empty path")),
        (["room", "--output="], 2, "", usage_error("--output: an empty path", "rhombel-cli room [OPTIONS]")),
        (["room", "-o", FIXTURES], 2, "", "error: cannot write %s: Is a directory\n" % FIXTURES),
        (["render", "--max-tail=", "5", GROOVE, "-o", "x.flac"], 2, "",
         usage_error("--max-tail: '' is not a finite number")),
        (["loudness", "--to=", GROOVE], 2, "",
         usage_error("--to: '' is not a number", "rhombel-cli loudness [OPTIONS] [FILES...]")),
        (["video"], 2, "", usage_error("INPUT is required", "rhombel-cli video [OPTIONS] INPUT")),
        # A curve's value may begin with a hyphen as a separate word; this one names no knob.
        (["render", GROOVE, "-o", "x.flac", "--curve", "-kick=1,2,3,4,5,6,7,8"], 1, "",
         "error: '-kick' takes no curve (no knob takes one yet)\n"),
    ]
    for args, code, out, err in cases:
        got = run(args)
        check(got == (code, out, err), "%r gave %r, wanted %r" % (args, got, (code, out, err)))
    check(not os.path.exists(path("x.flac")), "no file after refusals")
    # The form the hint names writes the file it names (not "=-out.wav"); a file whose name
    # begins with "-" is read after "--".
    with open(GROOVE, "rb") as f, open(path("-in.mid"), "wb") as g:
        g.write(f.read())
    for words, name in ((["render", GROOVE, "--output=-out.wav"] + SHORT, "-out.wav"),
                        (["render", "-o-dash.wav"] + SHORT + ["--", "-in.mid"], "-dash.wav")):
        got = run(words)
        check(got == (0, "", "") and os.path.isfile(path(name)) and not os.path.exists(path("=" + name)),
              "%r writes %s: %r" % (words, name, got))

    # Outputs that would destroy the input, each other or an older file, or that are
    # folders, are refused before anything is written: the files keep their bytes.
    with open(GROOVE, "rb") as f:
        groove_bytes = f.read()
    with open(path("song.mid"), "wb") as f:
        f.write(groove_bytes)
    with open(path("old.flac"), "wb") as f:
        f.write(b"old audio")
    os.symlink("song.mid", path("link.wav"))
    os.mkdir(path("out"))
    before = {name: hashlib.sha256(open(path(name), "rb").read()).hexdigest() for name in ("song.mid", "old.flac")}
    clashes = [
        (["-o", "song.mid"], "cannot write song.mid: it is the input file"),
        (["-o", "./out/../song.mid"], "cannot write ./out/../song.mid: it is the input file"),
        (["-o", path("song.mid")], "cannot write %s: it is the input file" % path("song.mid")),
        (["-o", "link.wav"], "cannot write link.wav: it is the input file"),
        (["-o", "old.flac", "--report", "old.flac"], "cannot write report: it is the audio file"),
        (["-o", "new.flac", "--report", "./new.flac"], "cannot write report: it is the audio file"),
        (["-o", "new.flac", "--report", "song.mid"], "cannot write report: it is the input file"),
        (["-o", "new.flac", "--load-report", "old.flac", "--report", "old.flac"],
         "cannot write load report: it is the render report"),
        (["-o", "new.flac", "--load-report", "link.wav"], "cannot write load report: it is the input file"),
        # A folder in the system's words, as the writers and room say it.
        (["-o", "out/"], "cannot write out/: Is a directory"),
        (["-o", "out"], "cannot write out: Is a directory"),
        (["-o", "new.flac", "--report", "out"], "cannot write report: out: Is a directory"),
        (["-o", "new.flac", "--load-report", "out/"], "cannot write load report: out/: Is a directory"),
    ]
    for words, message in clashes:
        got = run(["render", "song.mid"] + words + SHORT)
        check(got == (2, "", "error: %s\n" % message), "%r gave %r" % (words, got))
        after = {name: hashlib.sha256(open(path(name), "rb").read()).hexdigest() for name in before}
        check(after == before and os.path.islink(path("link.wav")) and os.listdir(path("out")) == [],
              "%r: the files keep their bytes" % words)
        check(not os.path.exists(path("new.flac")) and not [n for n in os.listdir(SCRATCH) if ".part" in n],
              "%r: nothing written" % words)

    # Sixteen notes on keys 60 to 71, none of which plays a piece of the kit: the render is
    # written, silent, and says so.
    with open(path("keys.mid"), "wb") as f:
        track = b"".join(b"\x30\x99" + bytes([60 + i % 12]) + b"\x64" for i in range(16)) + b"\x00\xff\x2f\x00"
        f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk" + struct.pack(">I", len(track)) + track)
    got = run(["render", "keys.mid", "-o", "keys.wav"])
    check(got == (0, "", "warning: output is silent: none of the 16 notes plays a piece of the kit (it plays General "
                         "MIDI drum notes)\n"), "a render of notes beside the kit: %r" % (got,))

    # Every name but a FLAC one gets a WAV file; a name that says another format (or none)
    # is told, ".wav" in any case and a device, which has no such name, are not.
    for name in ("song.mp3", "song.ogg", "song", "song.WAV", "/dev/null"):
        got = run(["render", GROOVE, "-o", name] + SHORT)
        told = "" if name in ("song.WAV", "/dev/null") else "warning: %s is a WAV file, whatever its name says\n" % name
        check(got == (0, "", told), "render -o %s: %r" % (name, got))
        if name != "/dev/null":
            with open(path(name), "rb") as f:
                check(f.read(12)[8:] == b"WAVE", "render -o %s wrote a WAV file" % name)

    # A render that sounds but ends before the loudness meter's first 400 ms block is
    # not silence: it says so and keeps its level.
    with open(path("one.mid"), "wb") as f:
        track = b"\x00\x99\x24\x64\x00\xff\x2f\x00"
        f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk" + struct.pack(">I", len(track)) + track)
    got = run(["render", "one.mid", "-o", "short.wav", "--max-tail", "0.2", "--loudness", "-14"])
    check(got == (0, "", "warning: too short to measure its loudness (under 0.4 s): left at its own level\n"),
          "a 0.2 s render with --loudness: %r" % (got,))
    check(run(["render", "one.mid", "-o", "short-plain.wav", "--max-tail", "0.2"]) == (0, "", ""), "plain 0.2 s render")
    with open(path("short.wav"), "rb") as a, open(path("short-plain.wav"), "rb") as b:
        short, plain = a.read(), b.read()
    check(short == plain and 68 + 8 * 9600 <= len(short) <= 68 + 8 * 9601,
          "the 0.2 s render is left as rendered (%d bytes)" % len(short))

    # compare --origin and send --from are read as one time: a finite one, however far
    # (the piece's end, past the song's end); no time at NaN or infinity. A refusal comes
    # before the files are looked at, a time taken lets them be looked at.
    for text, taken in (("nan", False), ("inf", False), ("-inf", False), ("1e400", False), ("1e308:0", False),
                        ("1e308", True), ("-1e308", True)):
        for args, option, then in ((["compare", "a.wav", "b.wav", "--origin=" + text], "--origin",
                                    "error: a.wav: not found\n"),
                                   (["send", missing, "--port", "x", "--from=" + text], "--from",
                                    "error: %s: No such file or directory\n" % missing)):
            got = run(args)
            said = then if taken else "error: %s: cannot read '%s' as a time\n" % (option, text)
            check(got == (2, "", said), "%s %s: %r" % (option, text, got))

    # The loudness target is a finite number, as render's --loudness is.
    for target in ("nan", "inf", "-inf"):
        got = run(["loudness", GROOVE, "--to", target])
        check(got[0] == 2 and got[1] == "" and got[2].startswith("error: --to: '%s' is not a finite number\n" % target),
              "loudness --to %s: %r" % (target, got))

    # render's help lists the sound options between --output and --rate.
    sound_options = (
        "  -o,--output OUTPUT REQUIRED Output file: .flac (lossless, about half the size) or .wav\n"
        "  -p,--preset PRESET=default  Built-in preset (for example Open Skies, Late Set or Warehouse; the default, "
        "the product's, is `default`)\n"
        "  --preset-file PRESET_FILE   Preset file (JSON: {\"base\": \"<preset>\", \"params\": {\"name\": value, ...}}): "
        "its params over its base, a built-in preset or default (when it names none). It takes the place of --preset; "
        "--space and --set apply after it\n"
        "  --space SPACE               A choice of the Space list (see `selections`): sets the reverb. It applies "
        "after the preset and before --set\n"
        "  --set KEY=VALUE ...         Override a preset parameter (key=value); repeatable\n"
        "  --curve KNOB=B1,...,B8 ...  A knob's curve along the keyboard: eight bars, on C1 to C8, each the knob's "
        "shift on the keys there; repeatable. No knob takes a curve yet, so each is refused\n"
        "  -q,--quality QUALITY:{draft,regular,final}=final\n"
        "                              A quality for the render report to name: draft, regular or final. The kit "
        "sounds the same, and takes the same time, at each\n"
        "  --seed SEED:an unsigned 64-bit number=1\n"
        "                              Seed for randomized variation (tuning scatter, body modes)\n"
        "  -v,--verbose                Say what a render did on the error stream: notes, seconds of audio, time "
        "taken, peak and the level applied\n"
        "  --rate RATE=48000           Sample rate in Hz: 44100, 48000 or 96000\n")
    help_text = sub[1]
    check(sound_options in help_text and "Option Group" not in help_text, "render --help: %s" % help_text)

    # Every option of every subcommand says what it is for, and no help names what a
    # user cannot find.
    for name in names[:-1]:
        lines = run([name, "--help"])[1].split("\n")
        for i, line in enumerate(lines):
            if not line.startswith("  -"):
                continue
            described = line[29:30] == " " and line[30:].strip() != "" or \
                (i + 1 < len(lines) and lines[i + 1].startswith(" " * 30) and lines[i + 1].strip() != "")
            check(described, "%s --help: %r has a description" % (name, line))
        for missing in ("reverbcheck", "#116", "Session Player", "samples", "4294967295", "Possible values"):
            check(missing not in run([name, "--help"])[1], "%s --help does not say %r" % (name, missing))
    check(not any(w in top[1] for w in ("reverbcheck", "#116", "Session Player")), "the tool's help names nothing absent")

    # play lists its inputs under a heading; send its outputs' names alone, one a line,
    # and a listing cannot fail (on a machine without a MIDI system it lists nothing).
    listed = run(["play", "--list"])
    check(listed[0] == 0 and listed[1].split("\n")[0] == "MIDI inputs:" and listed[2] == "", "play --list: %r" % (listed,))
    listed = run(["send", GROOVE, "--list"])
    check(listed[0] == 0 and "MIDI outputs:" not in listed[1] and not listed[1].startswith(" ") and
          "error" not in listed[2], "send --list: %r" % (listed,))
    check(run(["send"]) == (2, "", usage_error("INPUT is required", "rhombel-cli send [OPTIONS] [INPUT]")),
          "send without a file: %r" % (run(["send"]),))
    check(run(["send", "--list"]) == listed, "send --list needs no file: %r" % (run(["send", "--list"]),))
    check(run(["send", GROOVE]) == (2, "", "error: give the MIDI output port to send to: --port PORT (see --list)\n"),
          "send without --port: %r" % (run(["send", GROOVE]),))

    # All notes are on channel 10: channel 1 renders silence, with its warning, and succeeds.
    got = run(["render", GROOVE, "-o", "quiet.wav", "--channel", "1", "--loudness", "-14"])
    check(got == (0, "", "warning: no notes in input\nwarning: silence: no loudness to bring anywhere\n"),
          "channel 1: %r" % (got,))
    check(os.path.getsize(path("quiet.wav")) == 68, "silence: a header alone")

    # A failed render leaves the older file at the path as it was, and no temporary: here
    # the files the tool may write are limited to 4 KiB.
    with open(path("keep.flac"), "wb") as f:
        f.write(b"old contents")

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    p = subprocess.run([CLI, "render", GROOVE, "-o", path("keep.flac")] + SHORT, cwd=SCRATCH, env=ENV,
                       capture_output=True, timeout=240, preexec_fn=small_files)
    check(p.returncode == 2 and p.stderr.decode() == "error: cannot write %s: File too large\n" % path("keep.flac"),
          "write failure: %r" % (p,))
    with open(path("keep.flac"), "rb") as f:
        check(f.read() == b"old contents", "older file untouched")
    check(not [n for n in os.listdir(SCRATCH) if ".part" in n], "no temporaries left")


def group_names():
    """A file, key or preset name with a line break and a terminal escape in it (or a
    direction override) shows on one line in every command's messages, escaped, and a very
    long one is cut: a name never drives the terminal or forges a line of the tool's own."""
    evil, shown = "ev\nil\x1b[2J", "ev\\nil\\u{1b}[2J"
    got = run(["render", GROOVE, "-o", "plain.wav"] + SHORT)
    check(got == (0, "", ""), "a file to measure: %r" % (got,))
    os.rename(path("plain.wav"), path(evil + ".wav"))
    with open(path(evil + "-list.json"), "w") as f:
        f.write("[1, 2]")
    no_such = "No such file or directory"
    cases = [
        (["render", evil + ".mid", "-o", "x.wav"], 1, "error: cannot read %s.mid: %s\n" % (shown, no_such)),
        (["render", "\u202egpj.mid", "-o", "x.wav"], 1, "error: cannot read \\u{202e}gpj.mid: %s\n" % no_such),
        (["render", GROOVE, "-o", evil + "/x.wav"], 2, "error: cannot write %s/x.wav: %s\n" % (shown, no_such)),
        (["render", GROOVE, "-o", "x.wav", "--report", evil + "/r.json"], 2,
         "error: cannot write report: %s/r.json: %s\n" % (shown, no_such)),
        (["render", GROOVE, "-o", evil + ".mp3"] + SHORT, 0,
         "warning: %s.mp3 is a WAV file, whatever its name says\n" % shown),
        (["render", GROOVE, "-o", "x.wav", "--preset-file", evil + ".json"], 1,
         "error: cannot read preset file %s.json: %s\n" % (shown, no_such)),
        (["render", GROOVE, "-o", "x.wav", "--preset-file", evil + "-list.json"], 1,
         "error: invalid preset file %s-list.json: its top level is a list, not an object\n" % shown),
        (["render", GROOVE, "-o", "x.wav", "--set", evil + "=1"], 1,
         "error: unknown parameter '%s' (see `rhombel-cli params`)\n" % shown),
        (["render", GROOVE, "-o", "x.wav", "-p", evil], 1, "error: unknown preset '%s' (see `rhombel-cli presets`)\n"
         % shown),
        (["render", GROOVE, "-o", "x.wav", "--space", evil], 1,
         "error: no space called '%s' (see `rhombel-cli selections`)\n" % shown),
        (["render", GROOVE, "-o", "x.wav", "--rate", evil], 2,
         usage_error("--rate: '%s' is not a sample rate in Hz (44100, 48000 or 96000)" % shown)),
        # A 20,000-character key: its start and end around an ellipsis, not a 20 KB line.
        (["render", GROOVE, "-o", "x.wav", "--set", "k" * 20000 + "=1"], 1,
         "error: unknown parameter '%s\u2026%s' (see `rhombel-cli params`)\n" % ("k" * 300, "k" * 99)),
        (["room", "-o", evil + "/r.wav"], 2, "error: cannot write %s/r.wav: %s\n" % (shown, no_such)),
        (["room", "-o", "r.wav", "--set", evil + "=1"], 2,
         "error: unknown parameter '%s' (see `rhombel-cli params`)\n" % shown),
        (["video", evil + ".mid"], 2, "error: The MIDI file %s.mid couldn't be read (%s).\n" % (shown, no_such)),
        (["video", GROOVE, "-o", evil + "/v.mp4"], 2, "error: cannot write %s/v.mp4: %s\n" % (shown, no_such)),
        (["video", GROOVE, "--theme", evil], 2, 'error: no theme "%s": vantle, warm or light\n' % shown),
        (["loudness", evil + ".flac"], 1, "error: %s.flac: %s\n" % (shown, no_such)),
        (["compare", "a.wav", "b.wav", "--origin", evil], 2, "error: --origin: cannot read '%s' as a time\n" % shown),
        (["send", GROOVE, "--from", evil], 2, "error: --from: cannot read '%s' as a time\n" % shown),
    ]
    for args, code, err in cases:
        got = run(args)
        check(got == (code, "", err), "%r gave %r, wanted %r" % (args, got, (code, "", err)))
    # The measured file's own line names it the same way.
    got = run(["loudness", evil + ".wav"])
    check(got[0] == 0 and got[2] == "" and got[1].count("\n") == 1 and got[1].startswith(shown + ".wav "),
          "loudness of %r: %r" % (evil, got))
    # compare --list: a row a version, its name padded to its column and its path last, cut
    # when long (here 3,800 characters of folders).
    deep = "/".join(["k" * 199] * 19)
    os.makedirs(path(deep))
    os.link(path(evil + ".wav"), path(deep + "/x.wav"))
    got = run(["compare", "--list", "--no-match", evil + ".wav", deep + "/x.wav"])
    rows = got[1].split("\n")
    check(got[0] == 0 and got[2] == "" and len(rows) == 4 and rows[0].startswith("files  (") and rows[3] == "" and
          rows[1] == "  1  %-24s  +0.0 dB  %s.wav" % (shown, shown) and
          rows[2] == "  2  %-24s  +0.0 dB  %s\u2026%s/x.wav" % ("x", deep[:300], deep[-93:]), "compare --list: %r" % (got,))


def metaflac(file):
    got = tool(["metaflac", "--show-channels", "--show-bps", "--show-min-blocksize", "--show-max-blocksize",
                "--show-md5sum", "--show-total-samples", "--show-sample-rate", file])
    return got.stdout.split()


def group_flac():
    """A real render of the groove to FLAC passes flac -t with the stream's fields."""
    got = run(["render", GROOVE, "-o", "groove.flac", "-v"] + SHORT)
    check(got[0] == 0 and got[1] == "", "render: %r" % (got,))
    check(re.fullmatch(r"70 notes, 0 oscillators, \d+\.\ds audio in \d+\.\d\ds \(\d+\.\dx realtime\), "
                       r"peak -?\d+\.\d dBFS\n",
                       got[2]) is not None, "summary: %r" % got[2])
    check(tool(["flac", "-t", "-s", path("groove.flac")]).returncode == 0, "flac -t")
    fields = metaflac(path("groove.flac"))
    check(fields[:4] == ["2", "24", "4096", "4096"], "channels, bits and blocks: %r" % fields)
    check(fields[4] != "0" * 32, "MD5 set")
    check(fields[6] == "48000", "rate")
    check(int(fields[5]) > 48000 * 8, "the groove's length: %r" % fields[5])

    # A layered preset file: two kits on the mixer, the second an octave up on channel 10.
    with open(path("layers.json"), "w") as f:
        f.write('{"layers": [{"params": {"gain": -6}}, {"channels": [10], "octave": 1, "level": -3}]}')
    got = run(["render", GROOVE, "-o", "layers.flac", "--preset-file", path("layers.json")] + SHORT)
    check(got == (0, "", ""), "layered: %r" % (got,))
    check(tool(["flac", "-t", "-s", path("layers.flac")]).returncode == 0, "flac -t layered")

    got = run(["render", GROOVE, "-o", "groove16.FLAC", "--format", "s16", "--rate", "44100"] + SHORT)
    check(got[0] == 0, "s16: %r" % (got,))
    check(tool(["flac", "-t", "-s", path("groove16.FLAC")]).returncode == 0, "flac -t 16 bits")
    fields = metaflac(path("groove16.FLAC"))
    check(fields[1] == "16" and fields[6] == "44100", "16 bits at 44100: %r" % fields)


def ebur128(file):
    got = tool(["ffmpeg", "-nostats", "-hide_banner", "-i", file, "-filter_complex", "ebur128=peak=true", "-f", "null", "-"])
    summary = got.stderr[got.stderr.rfind("Summary:"):]
    lufs = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[\d.]+) dBFS", summary).group(1))
    return lufs, peak


def peak_16x(file):
    """The true peak as sox reads it at 16 times the rate (its best resampler), dB."""
    got = tool(["sox", file, "-n", "rate", "-v", "768000", "stats"])
    return float(re.search(r"Pk lev dB\s+(-?[\d.]+)", got.stderr).group(1))


def group_loudness():
    """--loudness levels the file: ffmpeg's ebur128 measures the target."""
    got = run(["render", GROOVE, "-o", "level.flac", "--loudness", "-14", "--limit-release", "20",
               "--report", "r.json"] + SHORT)
    check(got[0] == 0 and got[1] == "", "render: %r" % (got,))
    check(re.fullmatch(r"-14\.0 LUFS, true peak -1\.[45] dB \(\+\d+\.\d dB from -\d+\.\d LUFS; [^)]*\)\n", got[2]) is not None,
          "the trial's line: %r" % got[2])
    lufs, peak = ebur128(path("level.flac"))
    check(abs(lufs - -14) <= 0.2, "ebur128 integrated %s" % lufs)
    check(peak <= -1.0, "ebur128 true peak %s" % peak)
    check(peak_16x(path("level.flac")) <= -1.0, "16x true peak %s" % peak_16x(path("level.flac")))
    with open(path("r.json")) as f:
        report = json.load(f)
    check(-1.5 < report["stats"]["peak_dbfs"] <= -1.0, "report peak %r" % report["stats"]["peak_dbfs"])
    check(isinstance(report["normalized_gain_db"], float), "report gain")

    # --most-limiting's help names the true peak its gain is counted from, and it is the one
    # levelling holds: with no limiting allowed, a target beyond reach ends at the gain that
    # puts the true peak there.
    help_says = re.search(r"the one that puts the true peak at (-?\d+(?:\.\d+)?) dB", run(["render", "--help"])[1])
    check(help_says is not None, "--most-limiting's help names a true peak")
    held = float(help_says.group(1)) if help_says else -1.4
    got = run(["render", GROOVE, "-o", "plain.wav"] + SHORT)
    check(got == (0, "", ""), "plain render: %r" % (got,))
    plain_peak = ebur128(path("plain.wav"))[1]
    got = run(["render", GROOVE, "-o", "unlimited.wav", "--loudness", "-5", "--most-limiting", "0"] + SHORT)
    said = re.fullmatch(r"-?\d+\.\d LUFS, true peak (-?\d+\.\d) dB \(([+-]\d+\.\d) dB from .*\n", got[2])
    check(got[0] == 0 and said is not None and float(said.group(1)) == held and
          abs(float(said.group(2)) - (held - plain_peak)) <= 0.15,
          "--most-limiting 0: the true peak at the help's %s dB, the gain %.2f dB: %r" % (held, held - plain_peak, got))

    # A louder target never ends quieter: -14 and -10 are beyond what the groove's peaks
    # allow with 12 dB of limiting, and both end at the highest gain allowed (12 dB above
    # the gain that holds the true peak where the help says), which the -16 search stays under.
    gain_max = 12 + held - plain_peak
    line = re.compile(r"(-?\d+\.\d) LUFS, true peak -1\.[45] dB \(([+-]\d+\.\d) dB from -\d+\.\d LUFS; [^)]*\)"
                      r"( \(as loud as it goes with its peaks held to the limiter's most\))?\n")
    ended = []
    for target in (-18, -16, -14, -10):
        name = "target%d.wav" % -target
        got = run(["render", GROOVE, "-o", name, "--loudness", str(target)] + SHORT)
        said = line.fullmatch(got[2])
        check(got[0] == 0 and said is not None, "--loudness %d: %r" % (target, got))
        if said is None:
            continue
        lufs, gain, held = float(said.group(1)), float(said.group(2)), said.group(3) is not None
        measured = ebur128(path(name))
        check(abs(measured[0] - lufs) <= 0.1 + 1e-9 and measured[1] <= -1.0 and peak_16x(path(name)) <= -1.0,
              "--loudness %d: ebur128 reads %r, the line says %s" % (target, measured, lufs))
        check(held == (target >= -14), "--loudness %d: as loud as it goes only beyond reach: %r" % (target, got[2]))
        if held:
            check(abs(gain - gain_max) <= 0.15, "--loudness %d: held at %s dB, the most is %.2f" % (target, gain, gain_max))
        else:
            check(abs(lufs - target) <= 0.1, "--loudness %d reached: %s" % (target, lufs))
        ended.append(lufs)
    check(all(b >= a - 0.05 for a, b in zip(ended, ended[1:])), "a louder target never ends quieter: %r" % ended)

    # Allowed far more limiting than it takes, the groove goes no louder with more gain: the
    # line says that held it, with the limiting it took, not that the limiter's most did.
    for most in (40, 100):
        name = "most%d.wav" % most
        got = run(["render", GROOVE, "-o", name, "--loudness", "-14", "--most-limiting", str(most)] + SHORT)
        said = re.fullmatch(r"(-?\d+\.\d) LUFS, true peak -1\.[45] dB \(\+\d+\.\d dB from -\d+\.\d LUFS; limiter up "
                            r"to (\d+\.\d) dB, at work \d+% of the time\) \(as loud as it goes: more gain makes it no "
                            r"louder, the limiter holding the level down after each peak\)\n", got[2])
        check(got[0] == 0 and said is not None and float(said.group(2)) < most, "--most-limiting %d: %r" % (most, got))
        if said is None:
            continue
        measured = ebur128(path(name))
        check(abs(measured[0] - float(said.group(1))) <= 0.1 + 1e-9 and measured[1] <= -1.0 and
              peak_16x(path(name)) <= -1.0, "--most-limiting %d: ebur128 reads %r: %r" % (most, measured, got[2]))

    # Quiet targets down to the gate are met, and the line's gain is the one applied.
    for target in (-65, -69.9):
        name = "quiet%d.wav" % -target
        got = run(["render", GROOVE, "-o", name, "--loudness=%s" % target] + SHORT)
        said = re.fullmatch(r"(-?\d+\.\d) LUFS, true peak -\d+\.\d dB \(([+-]\d+\.\d) dB from (-\d+\.\d) LUFS; "
                            r"no limiting\)\n", got[2])
        check(got[0] == 0 and said is not None, "--loudness %s: %r" % (target, got))
        if said is None:
            continue
        lufs, gain, before = float(said.group(1)), float(said.group(2)), float(said.group(3))
        check(abs(lufs - target) <= 0.05 + 1e-9, "--loudness %s reached: %s" % (target, lufs))
        check(gain < 0 and abs(ebur128(path(name))[0] - target) <= 0.2,
              "--loudness %s: %s dB, ebur128 reads %r" % (target, gain, ebur128(path(name))))

    got = run(["render", GROOVE, "-o", "norm.wav", "--normalize", "-3", "-v"] + SHORT)
    check(got[0] == 0 and got[2].endswith("peak -3.0 dBFS\n"), "normalize: %r" % (got,))
    stats = tool(["sox", path("norm.wav"), "-n", "stat"]).stderr
    amplitude = float(re.search(r"Maximum amplitude:\s+([\d.]+)", stats).group(1))
    check(abs(amplitude - 10 ** (-3 / 20)) < 1e-4, "sox maximum amplitude %s" % amplitude)


def group_seeds():
    """The same seed gives the same samples; another seed differs."""
    md5 = {}
    for name, seed in (("a", "5"), ("b", "5"), ("c", "6")):
        got = run(["render", GROOVE, "-o", name + ".flac", "--seed", seed, "--rate", "44100"] + SHORT)
        check(got[0] == 0, "render %s: %r" % (name, got))
        md5[name] = metaflac(path(name + ".flac"))[4]
    check(md5["a"] == md5["b"], "same seed, same audio")
    check(md5["a"] != md5["c"], "another seed differs")
    decoded = [tool(["flac", "-d", "-s", "-f", "-o", path(n + ".raw"), "--force-raw-format", "--endian=little",
                     "--sign=signed", path(n + ".flac")]).returncode for n in "abc"]
    check(decoded == [0, 0, 0], "decoded")
    with open(path("a.raw"), "rb") as a, open(path("b.raw"), "rb") as b, open(path("c.raw"), "rb") as c:
        ra, rb, rc = a.read(), b.read(), c.read()
    check(ra == rb and ra != rc, "decoded samples")


def group_reports():
    """The render report and the load report as written by the tool."""
    got = run(["render", GROOVE, "-o", "g.wav", "--report", "r.json", "--load-report", "l.json", "-p", "Late Set",
               "-q", "draft", "--set", "gain=2"] + SHORT)
    check(got == (0, "", ""), "render: %r" % (got,))
    with open(path("r.json"), "rb") as f:
        text = f.read().decode()
    check(not text.endswith("\n"), "no final line end")
    keys = []
    report = json.loads(text, object_pairs_hook=lambda pairs: keys.append([k for k, _ in pairs]) or dict(pairs))
    check(keys[-1] == ["input", "output", "preset", "quality", "sample_rate", "params", "stats", "render_seconds",
                       "realtime_factor", "normalized_gain_db", "warnings"], "keys: %r" % keys[-1])
    check(["notes", "oscillators", "duration_seconds", "peak_dbfs"] in keys, "stats keys")
    check(report["input"] == GROOVE and report["output"] == "g.wav", "paths")
    check(report["preset"] == "Late Set" and report["quality"] == "draft" and report["sample_rate"] == 48000, "options")
    check(len(report["params"]) == 44 and ["gain", 2.0] in report["params"], "44 params with the set")
    check(report["stats"]["notes"] == 70 and report["stats"]["oscillators"] == 0, "stats")
    check(report["normalized_gain_db"] is None and report["warnings"] == [], "no levelling, no warnings")
    check(text.startswith('{\n  "input": ') and '\n  "warnings": []\n}' in text, "layout")

    with open(path("l.json")) as f:
        load_text = f.read()
    check(load_text.startswith('{"block_seconds":0.021333333333333333,"blocks":[{"load":') and " " not in load_text,
          "load report: compact")
    load = json.loads(load_text)
    frames = os.path.getsize(path("g.wav")) // 8
    check(len(load["blocks"]) * 1024 >= frames, "a record per block: %d for %d frames" % (len(load["blocks"]), frames))
    check(sum(b["note_ons"] for b in load["blocks"]) == 70, "every note-on in some block")

    # A preset file takes the place of --preset, and the report names the preset option
    # as given: the file's base may be a built-in preset by the name --preset takes;
    # without one it starts from default.
    for base, kick in (("Late Set", 18.0), (None, 22.0)):
        with open(path("own.json"), "w") as f:
            json.dump(dict({"params": {"gain": 1}}, **({"base": base} if base else {})), f)
        got = run(["render", GROOVE, "-o", "own.wav", "--report", "own.json.report", "-p", "Warehouse",
                   "--preset-file", path("own.json")] + SHORT)
        check(got == (0, "", ""), "preset file based on %r: %r" % (base, got))
        with open(path("own.json.report")) as f:
            own = json.load(f)
        check(own["preset"] == "Warehouse", "the report names the preset option: %r" % own["preset"])
        check(["gain", 1.0] in own["params"] and ["kick_size", kick] in own["params"] and
              ["reverb_amount", 0.25 if base else 0.0] in own["params"], "the file over %r: %r" % (base, own["params"]))

    # A report that cannot be written is told before the render, naming its path: no audio
    # file is written.
    os.symlink("loop", path("loop"))
    for option, name, why in (("--report", "none/r.json", "No such file or directory"),
                              ("--load-report", "none/l.json", "No such file or directory"),
                              ("--report", "loop", "Too many levels of symbolic links")):
        got = run(["render", GROOVE, "-o", "g2.wav", option, path(name)] + SHORT)
        said = "report" if option == "--report" else "load report"
        check(got == (2, "", "error: cannot write %s: %s: %s\n" % (said, path(name), why)),
              "%s %s: %r" % (option, name, got))
        check(not os.path.exists(path("g2.wav")), "%s %s: no audio file written" % (option, name))


def write_wav(name, frames, amplitude=0.0):
    """A 16-bit stereo WAV file at 48 kHz: a 1 kHz tone of `amplitude`, or silence."""
    samples = [int(round(amplitude * 32767 * math.sin(2 * math.pi * 1000 * i / 48000))) for i in range(frames)]
    with wave.open(path(name), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<hh", v, v) for v in samples))
    return name


def group_outputs():
    """What scripts read: standard output, the error stream and the exit code, one row a case."""
    tone = write_wav("tone.wav", 48000, 0.1)
    silent = write_wav("silent.wav", 48000)
    short = write_wav("short.wav", 9600, 0.1)
    with open(path("broken.wav"), "wb") as f:
        f.write(b"RIFF\x04\x00\x00\x00WAVX")
    with open(path("one.mid"), "wb") as f:
        track = b"\x00\x99\x24\x64\x00\xff\x2f\x00"
        f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk" + struct.pack(">I", len(track)) + track)
    with open(path("plain.json"), "w") as f:
        f.write('{"params": {"gain": 1}}')
    with open(path("not.json"), "w") as f:
        f.write("gain = 1\n")
    no_midi = os.path.join(SCRATCH, "empty-alsa.conf")
    open(no_midi, "w").close()
    no_midi_env = dict(ENV, ALSA_CONFIG_PATH=no_midi, JACK_DEFAULT_SERVER="rhombel-none-%d" % os.getpid(),
                       JACK_NO_START_SERVER="1")

    tone_line = "tone.wav" + " " * 36 + "  -2\d\.\d LUFS   true peak -20\.0 dB   peak over loudness  \d\.\d dB\n"
    summary = r"\d+ notes?, 0 oscillators, \d+\.\ds audio in \d+\.\d\ds \(\d+\.\dx realtime\), peak %s dBFS\n"
    unmeasured = "   -inf LUFS   true peak %s dB   peak over loudness  %s dB\n"
    # (what, arguments, environment, exit code, standard output, error stream); a text is
    # matched whole, a compiled pattern in full.
    cases = [
        # The second file cannot be read: the first stays printed, the third is never
        # measured; with --json nothing reaches standard output.
        ("loudness stops at a bad file", ["loudness", tone, "broken.wav", tone], None, 1,
         re.compile(tone_line), "error: broken.wav: Ill-formed WAVE file: no WAVE tag found\n"),
        ("loudness --json stops at a bad file", ["loudness", "--json", tone, "broken.wav", tone], None, 1,
         "", "error: broken.wav: Ill-formed WAVE file: no WAVE tag found\n"),
        ("loudness of a missing file", ["loudness", "missing.flac", tone], None, 1,
         "", "error: missing.flac: No such file or directory\n"),
        # No loudness to measure: the same columns, -inf and inf (NaN for digital silence).
        ("loudness of silence and of 0.2 s", ["loudness", silent, short, "--to", "-14"], None, 0,
         "silent.wav" + " " * 34 + unmeasured % (" -inf", "NaN") + "short.wav" + " " * 35 + unmeasured % ("-20.0", "inf"),
         ""),
        ("selections", ["selections"], None, 0,
         re.compile(r"Space \(--space\): sets Reverb & output\n  Dry {13}straight .*\n  Close {11}a touch .*\n"
                    r"  Player Perspective a small room.*\n(  .*\n){9}"), ""),
        ("send --list, no MIDI system", ["send", "any.mid", "--list"], no_midi_env, 0,
         "", re.compile(r"warning: no MIDI system is running, .*\n")),
        ("send --list without INPUT", ["send", "--list"], no_midi_env, 0,
         "", re.compile(r"warning: no MIDI system is running, .*\n")),
        ("preset file that is not JSON", ["render", "one.mid", "-o", "x.wav", "--preset-file", "not.json"], None, 1,
         "", "error: invalid preset file not.json: parse error at line 1, column 1: syntax error while parsing value "
             "- invalid literal\n"),
        ("render -v", ["render", "one.mid", "-o", "v.wav", "-v", "--max-tail", "1"], None, 0,
         "", re.compile(summary.replace(r"\d+ notes?", "1 note") % r"-?\d+\.\d")),
        # After a loudness target the peak is the true peak, on the same line.
        ("render -v --loudness", ["render", "one.mid", "-o", "l.wav", "-v", "--max-tail", "1", "--loudness", "-20"],
         None, 0, "", re.compile(r"-20\.0 LUFS, true peak .*\n" + summary % r"-\d+\.\d")),
        # The groove's notes are all on channel 10.
        ("render --channel 1 -v", ["render", GROOVE, "-o", "c.wav", "-v", "--channel", "1", "--report", "c.json",
                                   "--preset-file", "plain.json"], None, 0,
         "", re.compile(r"warning: no notes in input\n" + summary.replace(r"\d+ notes?", "0 notes") % "-inf")),
    ]
    for what, args, env, code, out, err in cases:
        p = subprocess.run([CLI] + args, cwd=SCRATCH, env=env or ENV, capture_output=True, timeout=240)
        got = (p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"))
        matches = [want == text if isinstance(want, str) else want.fullmatch(text) is not None
                   for want, text in ((out, got[1]), (err, got[2]))]
        check(got[0] == code and all(matches), "%s: %r" % (what, got))

    # The report names the preset option's value, its default here, beside a preset file.
    with open(path("c.json")) as f:
        report = json.load(f)
    check(report["preset"] == "default" and ["gain", 1.0] in report["params"], "report: %r" % report["preset"])


def group_wav():
    """WAV files read back with sox; clipping warnings by format."""
    for fmt, enc in (("f32", "32-bit Floating Point PCM"), ("s24", "24-bit Signed Integer PCM"),
                     ("s16", "16-bit Signed Integer PCM")):
        got = run(["render", GROOVE, "-o", "w_%s.wav" % fmt, "--format", fmt, "--normalize", "6"] + SHORT)
        clips = fmt != "f32"
        check(got[0] == 0 and ("warning: output clips (peak +" in got[2]) == clips, "%s: %r" % (fmt, got))
        info = tool(["soxi", path("w_%s.wav" % fmt)]).stdout
        check("Channels       : 2" in info and "Sample Rate    : 48000" in info and enc in info, "%s: %s" % (fmt, info))

    # A long tail is an upper bound that the render need not hold in memory at once: with
    # the tool's address space limited to 4 GiB, the longest tail, an hour, at 96 kHz
    # (5.5 GB if reserved) still renders the groove until the kit falls silent.
    # (A sanitized program reserves terabytes of address space at start: it runs unlimited.)
    def small_memory():
        if not os.environ.get("RHOMBEL_SANITIZED"):
            resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))

    p = subprocess.run([CLI, "render", GROOVE, "-o", path("long.wav"), "--rate", "96000", "--max-tail", "3600",
                        "--format", "s16"], cwd=SCRATCH, env=ENV, capture_output=True, timeout=240,
                       preexec_fn=small_memory)
    check(p.returncode == 0 and p.stderr == b"", "long tail: %r" % (p,))
    check(os.path.exists(path("long.wav")) and os.path.getsize(path("long.wav")) > 44 + 4 * 96000 * 8,
          "long tail: the groove is there")

    # A named pipe at the output path (as /dev/null or /dev/stdout are) is written into,
    # not replaced by a file.
    fifo = path("pipe.wav")
    os.mkfifo(fifo)
    got = {}
    reader = threading.Thread(target=lambda: got.update(data=open(fifo, "rb").read()), daemon=True)
    reader.start()
    result = run(["render", GROOVE, "-o", fifo, "--channel", "1"])
    reader.join(timeout=30)
    check(result == (0, "", "warning: no notes in input\n"), "render into a pipe: %r" % (result,))
    check(got.get("data", b"")[:4] == b"RIFF" and len(got["data"]) == 68, "the pipe got the file")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the pipe is still a pipe")


try:
    {"lines": group_lines, "names": group_names, "flac": group_flac, "loudness": group_loudness,
     "seeds": group_seeds, "reports": group_reports, "wav": group_wav, "outputs": group_outputs}[GROUP]()
finally:
    SESSION.remove_scratch()
SESSION.finish()
