"""The plug-in bundle in Ardour: the VST3 scanner's view of it, headless sessions that
render notes through it at two buffer sizes (and after playing them live), the first
session reopened at a third, the state it keeps in the session file, and the command
line's render that the README names as the plug-in's sound."""
import base64
import glob
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

BUNDLE = sys.argv[1]
CLI = sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
ARDOUR = "/usr/lib/ardour7"
SCANNER = os.path.join(ARDOUR, "ardour-vst3-scanner")
LUASESSION = os.path.join(ARDOUR, "luasession")
# Ardour's own 32-bit float WAV format, through a preset of ours (float.preset): no
# quantisation hides the first frames of an onset.
FLOAT_PRESET = "5d7f0c52-2a4b-4e55-9c1e-7b0e6f1a9c31"
RATE = 48000
LATENCY = 480 + 240  # scheduling delay and the limiter's look-ahead at 48 kHz
# The latency the README names for each common rate: 10 ms and 5 ms of frames.
LATENCIES = {44100: 441 + 220, 48000: LATENCY, 96000: 960 + 480}
# The README's command line for a new instance's sound, and the level the plug-in plays it
# at above that render: the 6 dB its limiter is driven with, which the band level takes off.
README_RENDER = ["--format", "f32", "--space", "Studio", "--set", "dynamics=18", "--band-level-db", "0"]
LIVE_DRIVE = 10 ** (6 / 20)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


if not os.path.exists(SCANNER) or not os.path.exists(LUASESSION):
    print("Ardour 7 is not installed (tools/setup.sh --tests installs it)")
    sys.exit(1)


def ardour_env(t):
    env = dict(os.environ)
    env.update({
        "LD_LIBRARY_PATH": ARDOUR, "ARDOUR_DATA_PATH": "/usr/share/ardour7",
        "ARDOUR_CONFIG_PATH": "/etc/ardour7", "ARDOUR_DLL_PATH": ARDOUR, "VAMP_PATH": ARDOUR + "/vamp",
        "HOME": t, "XDG_CONFIG_HOME": t + "/.config", "XDG_CACHE_HOME": t + "/.cache",
        "RHOMBEL_HOME": t + "/home",
    })
    return env


def lua_once(t, script, **values):
    text = "".join(f"{k} = {json.dumps(v)}\n" for k, v in values.items())
    text += open(os.path.join(HERE, script)).read()
    path = os.path.join(t, script)
    with open(path, "w") as f:
        f.write(text)
    return subprocess.run([LUASESSION, path], env=ardour_env(t), capture_output=True, text=True, timeout=240,
                          stdin=subprocess.DEVNULL)


# Ardour 7.3 itself dies of a corrupted heap in two runs of five on two cores, wherever
# its export machinery next touches the heap (loading the export presets, an export's end,
# save_state, close_session): with its own synthesizer in place of ours and no note
# generator just as often (25 of 60 runs against 28 of 70 with ours), and six in a row on
# a slower machine. A run that ends on a signal before doing what it must (`done` in its
# output) is made again from a clean start, at most 24 times.
ATTEMPTS = 24


def lua(t, script, done, fresh=lambda: None, **values):
    for attempt in range(ATTEMPTS):
        fresh()
        p = lua_once(t, script, **values)
        if all(d in p.stdout for d in done) or p.returncode >= 0:
            break
        print(f"{script}: luasession died of signal {-p.returncode} (attempt {attempt + 1}); again")
    return p.returncode, p.stdout, p.stderr


def chunk_parts(session_file):
    """The plug-in's saved chunk, split into its tagged parts ("Comp", "Cont")."""
    text = open(session_file).read()
    m = re.search(r"<chunk>([^<]*)</chunk>", text)
    if not m:
        return None
    raw = base64.b64decode(m.group(1))
    if raw[:4] != b"VST3":
        return None
    uid = raw[8:40].decode()
    (list_at,) = struct.unpack_from("<q", raw, 40)
    if raw[list_at:list_at + 4] != b"List":
        return None
    (count,) = struct.unpack_from("<i", raw, list_at + 4)
    parts = {"uid": uid}
    at = list_at + 8
    for _ in range(count):
        tag = raw[at:at + 4].decode()
        offset, size = struct.unpack_from("<qq", raw, at + 4)
        parts[tag] = raw[offset:offset + size]
        at += 20
    return parts, m.group(1)


def replace_comp(session_file, comp):
    """Writes the session file again with its chunk's "Comp" part replaced."""
    text = open(session_file).read()
    parts, encoded = chunk_parts(session_file)
    cont = parts.get("Cont", b"")
    head = b"VST3" + struct.pack("<i", 1) + parts["uid"].encode()
    data_at = len(head) + 8
    body = comp + cont
    list_at = data_at + len(body)
    entries = b"Comp" + struct.pack("<qq", data_at, len(comp)) + b"Cont" + struct.pack("<qq", data_at + len(comp), len(cont))
    raw = head + struct.pack("<q", list_at) + body + b"List" + struct.pack("<i", 2) + entries
    with open(session_file, "w") as f:
        f.write(text.replace(encoded, base64.b64encode(raw).decode()))


def left_channel(path):
    """The left channel of a 32-bit float WAV."""
    chans, rate = channels(path)
    return chans[0], rate, len(chans)


def channels(path):
    """The channels of a 32-bit float WAV (RIFF chunks, the BWF "bext" skipped)."""
    raw = open(path, "rb").read()
    check(raw[:4] == b"RIFF" and raw[8:12] == b"WAVE", "a WAV file")
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack_from("<I", raw, at + 4)[0]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", raw, at + 8)
        elif tag == b"data":
            data = raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    code, ch, rate, _, _, bits = fmt
    # Plain IEEE float, or the extensible format (the command line's) whose sub-format is.
    if code == 0xFFFE:
        code = struct.unpack_from("<H", raw, raw.index(b"fmt ") + 8 + 24)[0]
    check(code == 3 and bits == 32, f"float samples ({code}, {bits})")
    samples = struct.unpack("<%df" % (len(data) // 4), data)
    return [list(samples[c::ch]) for c in range(ch)], rate


def drum_song(path):
    """A MIDI file of the note generator's notes in three seconds: kick, tom and snare in
    turn every half second, velocity 110 on channel 10, no note-offs (480 ticks a beat,
    120 bpm)."""
    track = b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big")
    for k in range(6):
        track += (b"\x00" if k == 0 else b"\x83\x60") + bytes([0x99, (36, 45, 38)[k % 3], 110])
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def compared(plugin, render, latency):
    """The plug-in's channels against the render's, moved by the latency and raised by the
    live drive: the largest difference, the correlation and the residual in dB."""
    most, num, pp, rr, err = 0.0, 0.0, 0.0, 0.0, 0.0
    for p, r in zip(plugin, render):
        for i in range(min(len(p) - latency, len(r))):
            a, b = p[i + latency], r[i] * LIVE_DRIVE
            most = max(most, abs(a - b))
            num, pp, rr, err = num + a * b, pp + a * a, rr + b * b, err + (a - b) ** 2
    corr = num / math.sqrt(pp * rr) if pp > 0 and rr > 0 else 0.0
    return most, corr, 10 * math.log10(err / pp) if err > 0 and pp > 0 else float("-inf")


def largest_difference(a, b):
    """The largest difference between two exports' samples; 1 when their shapes differ."""
    if len(a) != len(b) or any(len(x) != len(y) for x, y in zip(a, b)):
        return 1.0
    return max((abs(p - q) for x, y in zip(a, b) for p, q in zip(x, y)), default=0.0)


def onset_near(x, t, reach=1500):
    """The first frame near t where the signal rises well out of the ringing before it."""
    lo, hi = max(t - reach, 0), min(t + reach, len(x))
    quiet = max(abs(v) for v in x[max(lo - 480, 0):lo]) if lo > 0 else 0.0
    level = max(quiet * 2, 1e-6)
    for i in range(lo, hi):
        if abs(x[i]) > level:
            return i
    return None


with tempfile.TemporaryDirectory() as t:
    env = ardour_env(t)
    os.makedirs(t + "/home")
    installed = os.path.join(t, ".vst3", "Rhombel.vst3")
    shutil.copytree(BUNDLE, installed)

    # 1. The scanner: class, vendor, category, version and buses.
    p = subprocess.run([SCANNER, "-f", "-v", installed], env=env, capture_output=True, text=True, timeout=240)
    print(p.stdout[-3000:], p.stderr[-2000:])
    check(p.returncode == 0, f"scanner exit {p.returncode}")
    caches = glob.glob(os.path.join(t, ".cache", "ardour7", "vst", "*.v3i"))
    check(len(caches) == 1, "one scan cache")
    if caches:
        info = open(caches[0]).read()
        for field, value in [("uid", "CD404C9416F849BB9B7C70CB3BF7E18B"), ("name", "Rhombel"), ("vendor", "Ferrowick"),
                             ("category", "Instrument|Drum"), ("version", "1.1.0"), ("sdk-version", "VST 3.8.0"),
                             ("n_inputs", "0"), ("n_outputs", "2"), ("n_midi_inputs", "1"), ("n_midi_outputs", "0")]:
            check(re.search(rf'\b{field}="{re.escape(value)}"', info) is not None, f"scan cache {field}={value}")
        print(info)

    # 2. A session renders notes through the plug-in.
    os.makedirs(t + "/.config/ardour7/scripts", exist_ok=True)
    os.makedirs(t + "/.config/ardour7/export", exist_ok=True)
    shutil.copy(os.path.join(HERE, "float.preset"), t + "/.config/ardour7/export/")
    shutil.copy(os.path.join(HERE, "note_generator.lua"), t + "/.config/ardour7/scripts/")
    def render_session(name, buffer, rate=RATE, live=0):
        """A new session at `rate` Hz and `buffer` frames a cycle that exports, exports the
        same range again after the host's reset, and saves; its first exports. With `live`
        it first plays the notes live for that many seconds and stops."""
        out = os.path.join(t, "out" + name)
        again = os.path.join(t, "again" + name)
        sess = os.path.join(t, "sess" + name)

        def fresh():
            for d in (out, again, sess):
                shutil.rmtree(d, ignore_errors=True)
            os.makedirs(out)
            os.makedirs(again)

        rc, so, se = lua(t, "render.lua", ["export true", "export again true", "saved"], fresh, DIR=sess, OUT=out,
                         AGAIN=again, PRESET=FLOAT_PRESET, BUFFER=buffer, RATE=rate, LIVE=live)
        print(so[-3000:], se[-3000:])
        # What counts is everything done before Ardour closes the session (see lua above).
        check("export true" in so and "export again true" in so and "saved" in so,
              f"render session at {buffer} exported twice and saved (exit {rc})")
        check(re.search(rf"buffer\s+{buffer}\b", so) is not None, f"the session runs {buffer} frames a cycle")
        check(re.search(rf"rate\s+{rate}\b", so) is not None, f"the session runs at {rate} Hz")
        check(re.search(rf"latency\s+{LATENCIES[rate]}\b", so) is not None, f"the host reads the latency at {rate} Hz")
        check(re.search(r"parameters\s+0\b", so) is not None, "hidden parameters are not listed")
        if live:
            # The transport rolled past the third note and stopped before the exports.
            rolled = re.search(r"rolled to\s+(\d+)\s+rolling\s+false", so)
            check(rolled is not None and int(rolled.group(1)) > rate, f"the live play rolled a second or more ({rolled})")
        found = glob.glob(os.path.join(out, "*.wav"))
        check(len(found) == 1, f"one exported file at {buffer} ({found})")
        # The second export of the range starts from a plug-in the host reset: no ringing
        # of the first is left in it, and it is the first's samples.
        second = glob.glob(os.path.join(again, "*.wav"))
        check(len(second) == 1, f"one second export at {buffer} ({second})")
        if len(found) == 1 and len(second) == 1:
            most = largest_difference(channels(found[0])[0], channels(second[0])[0])
            print(f"the second export at {buffer} frames a cycle against the first: largest difference {most:.3g}")
            check(most == 0.0, f"the second export at {buffer} frames a cycle has the first's samples ({most:.3g})")
        return sess, found

    sess, wavs = render_session("", 1024)
    if wavs:
        x, rate, ch = left_channel(wavs[0])
        check(rate == RATE and ch == 2 and len(x) == 3 * RATE, f"3 s stereo at 48 kHz ({rate}, {ch}, {len(x)})")
        peak = max(abs(v) for v in x)
        check(0.01 < peak <= 1.0, f"not silent, within full scale ({peak})")
        # The first note, out of silence, sounds exactly the scheduling delay and the
        # limiter's look-ahead after its frame (the later ones are checked against the
        # command line's render below).
        first = next((i for i, v in enumerate(x) if v != 0.0), None)
        check(first == LATENCY, f"the first note at frame {LATENCY} (found {first})")

    # 3. The same notes in a new session at 64 frames a cycle, and the first session
    # reopened at 256 (the plug-in built anew from the state it kept): the samples depend
    # on the notes and their frames alone, not on the host's buffer size nor on how long
    # the instance ran before the export.
    exports = {1024: wavs}
    exports[64] = render_session("64", 64)[1]
    again = os.path.join(t, "again")

    def fresh_again():
        shutil.rmtree(again, ignore_errors=True)
        os.makedirs(again)

    rc, so, se = lua(t, "reopen.lua", ["export true"], fresh_again, DIR=sess, OUT=again, PRESET=FLOAT_PRESET,
                     BUFFER=256)
    print(so[-2000:], se[-2000:])
    check("export true" in so, f"reopened session exported (exit {rc})")
    check(re.search(r"buffer\s+256\b", so) is not None, "the reopened session runs 256 frames a cycle")
    exports[256] = glob.glob(os.path.join(again, "*.wav"))
    if len(wavs) == 1:
        first, _ = channels(wavs[0])
        for buffer, what in [(64, "the export"), (256, "the reopened session's export")]:
            if len(exports[buffer]) != 1:
                continue
            most = largest_difference(first, channels(exports[buffer][0])[0])
            print(f"{what} at {buffer} frames a cycle against the first at 1024: largest difference {most:.3g}")
            check(most == 0.0, f"{what} at {buffer} frames a cycle has the first's samples ({most:.3g})")

    # 4. A new session that plays the notes live for three seconds, stops and exports: the
    # first export is the song alone, as the second (above) and a new session's are.
    if len(wavs) == 1:
        found = render_session("live", 1024, live=3)[1]
        check(len(found) == 1, f"an export after playing live ({found})")
        if len(found) == 1:
            after = channels(found[0])[0]
            early = max(abs(v) for c in after for v in c[:LATENCY])
            most = largest_difference(channels(wavs[0])[0], after)
            print(f"the export after playing live: peak before frame {LATENCY} {early:.3g}, largest difference from "
                  f"a new session's {most:.3g}")
            check(early == 0.0, f"the export after playing live is silent before frame {LATENCY} ({early:.3g})")
            check(most == 0.0, f"the export after playing live has a new session's samples ({most:.3g})")

    # 5. The README's command line, with --rate, renders the same notes as the plug-in
    # played them, up to rounding: the render's room works its convolution out in other
    # steps, and the drive taken off and put back rounds (about 2e-7 here, where a snare
    # woken at another frame differs by tenths). One row for each export at 48 kHz and
    # for a new session at 44.1 kHz and one at 96 kHz.
    rows = [(RATE, buffer, found) for buffer, found in sorted(exports.items())]
    for rate in (44100, 96000):
        rows.append((rate, 1024, render_session(str(rate), 1024, rate)[1]))
    song = os.path.join(t, "drums.mid")
    drum_song(song)
    renders = {}
    for rate in sorted({row[0] for row in rows}):
        rendered = os.path.join(t, f"cli{rate}.wav")
        p = subprocess.run([CLI, "render", song, "-o", rendered, "--rate", str(rate)] + README_RENDER, env=env,
                           capture_output=True, text=True, timeout=240)
        check(p.returncode == 0, f"rhombel-cli render --rate {rate} exit {p.returncode}: {p.stderr[-500:]}")
        if p.returncode == 0:
            renders[rate] = channels(rendered)
    onsets_checked = set()
    for rate, buffer, found in rows:
        if len(found) != 1 or rate not in renders:
            continue
        render, render_rate = renders[rate]
        plugin, plugin_rate = channels(found[0])
        latency = LATENCIES[rate]
        check(render_rate == rate and plugin_rate == rate and len(plugin[0]) == 3 * rate,
              f"3 s at {rate} Hz ({render_rate}, {plugin_rate}, {len(plugin[0])})")
        if rate not in onsets_checked:
            # Later notes ring over the ones before them: each one's onset is where the
            # render has it, the latency later, far from the block starts a lost offset
            # would move it to.
            onsets_checked.add(rate)
            for k in range(1, 6):
                want = onset_near(render[0], rate // 2 * k)
                got = onset_near(plugin[0], rate // 2 * k + latency)
                print("onset", rate, k, want, got)
                check(want is not None and got == want + latency,
                      f"note {k} at {rate} Hz at frame {want} + {latency} (found {got})")
        most, corr, residual = compared(plugin, render, latency)
        print(f"export at {rate} Hz, {buffer} frames a cycle, against the README's render: largest difference "
              f"{most:.3g}, correlation {corr:.12f}, residual {residual:.1f} dB")
        check(most < 1e-6, f"the export at {rate} Hz, {buffer} frames a cycle, is the README's render ({most:.3g})")

    # 6. The state kept in the session file, and a sound set there comes back.
    session_file = os.path.join(sess, "sess.ardour")
    got = chunk_parts(session_file) if os.path.exists(session_file) else None
    check(got is not None, "the session keeps the plug-in's chunk")
    if got:
        parts, _ = got
        check(parts["uid"] == "CD404C9416F849BB9B7C70CB3BF7E18B", "chunk class id")
        comp = parts.get("Comp", b"").decode()
        print("Comp", comp[:300])
        check(" " not in comp and "\n" not in comp, "compact JSON")
        keys = [k for k, _ in json.loads(comp, object_pairs_hook=list)]
        order = ["base", "dynamics", "layers", "room", "sliders", "touch", "volume"]
        check(keys == [k for k in order if k in keys] and keys[:3] == order[:3] and keys[-1] == "volume",
              f"keys in order ({keys})")
        wanted = json.loads(comp)
        wanted["volume"] = -4.5
        wanted["dynamics"] = 30.0
        wanted["sliders"] = 1
        text = json.dumps(wanted, separators=(",", ":"), sort_keys=True).encode()
        replace_comp(session_file, text)
        rc, so, se = lua(t, "reload.lua", ["saved"], DIR=sess)
        print(so[-2000:], se[-2000:])
        check("saved" in so, f"reload session saved (exit {rc})")
        check(re.search(rf"latency\s+{LATENCY}\b", so) is not None, "the reloaded plug-in's latency")
        again = chunk_parts(session_file)
        back = json.loads(again[0].get("Comp", b"{}")) if again else {}
        check(back.get("volume") == -4.5 and back.get("dynamics") == 30.0 and back.get("sliders") == 1,
              f"the sound set is the sound saved again ({str(back)[:200]})")
        check(back.get("layers") == wanted["layers"], "layers read back")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all passed")
