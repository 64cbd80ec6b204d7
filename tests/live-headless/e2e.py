"""End-to-end checks of the live application through its headless driver."""
import hashlib
import json
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

DRIVER = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args, env_extra=None, config=None, timeout=120):
    env = dict(os.environ)
    env.pop("RHOMBEL_STATS_LOG", None)
    env.pop("RHOMBEL_MEASURE", None)
    if config is not None:
        env["XDG_CONFIG_HOME"] = config
    env.update(env_extra or {})
    p = subprocess.run([DRIVER] + args, env=env, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def statuses(out):
    return [l[len("status: "):] for l in out.splitlines() if l.startswith("status: ")]


def ready(out):
    return next((l for l in out.splitlines() if l.startswith("ready: ")), "")


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


with tempfile.TemporaryDirectory() as tmp:
    # First start: the settings file is made with "sliders" 2 and "version" 1, exactly.
    config = os.path.join(tmp, "config")
    rc, out, err = run(["--seconds", "0.1"], config=config)
    path = os.path.join(config, "Ferrowick", "Rhombel", "settings.json")
    check(rc == 0, f"first start runs: {rc} {out} {err}")
    check(os.path.exists(path), "first start writes the settings file")
    if os.path.exists(path):
        data = open(path, "rb").read()
        check(data == b'{\n  "sliders": "2",\n  "version": 1\n}', f"first-start bytes: {data!r}")
    check("sliders 2, dynamics 18" in ready(out), f"first-start values: {ready(out)}")
    check("delay 0.020" in ready(out), f"first-start delay: {ready(out)}")

    # Kept values: sliders, delay, dynamics; unknown keys survive.
    settings = os.path.join(tmp, "kept.json")
    with open(settings, "w") as f:
        json.dump({"sliders": "1", "delay": "0.5", "dynamics": "100", "mine": [1, 2]}, f)
    rc, out, err = run(["--settings", settings, "--seconds", "0.1"])
    check("delay 0.500, sliders 1, dynamics 60" in ready(out), f"kept values: {ready(out)}")
    rc, out, err = run(["--settings", settings, "--seconds", "0.1", "--delay", "0.1"])
    check("delay 0.100" in ready(out), f"a command-line delay wins: {ready(out)}")

    # A kept preset file opens at start; a missing one is said and the setting stays.
    kit = os.path.join(tmp, "My Kit.json")
    with open(kit, "w") as f:
        json.dump({"params": {"drum_hardness": 0.3}}, f)
    with open(settings, "w") as f:
        json.dump({"preset": "file:" + kit, "sliders": "3"}, f)
    rc, out, err = run(["--settings", settings, "--seconds", "0.1"])
    check(rc == 0 and "sound My Kit" in ready(out), f"kept preset opens: {out} {err}")
    check(statuses(out)[:1] == [""], f"kept preset opens quietly: {statuses(out)}")
    gone = os.path.join(tmp, "Gone Kit.json")
    with open(settings, "w") as f:
        json.dump({"preset": "file:" + gone, "sliders": "3"}, f)
    rc, out, err = run(["--settings", settings, "--seconds", "0.1"])
    check(statuses(out)[:1] == ["The preset \u201cGone Kit\u201d isn't there any more. Rhombel starts on Vororor Ida."],
          f"missing kept preset: {statuses(out)}")
    check(json.load(open(settings))["preset"] == "file:" + gone, "the kept preset setting stays")
    # A command line that chooses a sound does not open the kept preset.
    rc, out, err = run(["--settings", settings, "--seconds", "0.1", "--preset-file", kit])
    check(statuses(out)[:1] == [""] and "sound My Kit" in ready(out), f"chosen sound wins: {out}")

    # Exclusive output refused: the fallback plays on, with the message.
    rc, out, err = run(["--settings", settings, "--seconds", "0.1", "--exclusive"])
    check(rc == 0, f"exclusive fallback runs: {out} {err}")
    check(any(s.startswith("Exclusive mode isn't available (") and s.endswith(". Rhombel plays through the sound server.")
              for s in statuses(out)), f"exclusive fallback message: {statuses(out)}")
    check("mode 2" in ready(out), f"fallback mode: {ready(out)}")

    # The statistics log's header, in folders that are not there yet.
    log = os.path.join(tmp, "missing", "deep", "stats.tsv")
    rc, out, err = run(["--settings", settings, "--seconds", "0.1"], env_extra={"RHOMBEL_STATS_LOG": log})
    header = open(log).read() if os.path.exists(log) else ""
    check(header.endswith("\n") and len(header.rstrip("\n").split("\t")) == 40 and header.startswith("time_s\tload_pct\t"),
          f"statistics header: {header!r}")

    # A few seconds of play: one log line a second, every one of 40 fields, and the
    # same seconds in the Details report's history. The driver plays until the log
    # holds four lines (however long a busy machine takes for them), then a signal ends it.
    os.remove(log)
    env = dict(os.environ, RHOMBEL_STATS_LOG=log)
    env.pop("RHOMBEL_MEASURE", None)
    p = subprocess.Popen([DRIVER, "--settings", settings, "--seconds", "120", "--details"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    until = time.monotonic() + 90
    while p.poll() is None and time.monotonic() < until and \
            (not os.path.exists(log) or open(log).read().count("\n") < 1 + 4):
        time.sleep(0.1)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=60)
    lines = open(log).read().split("\n") if os.path.exists(log) else []
    check(lines and lines[-1] == "" and len(lines) >= 5, f"statistics lines: {lines!r}")
    rows = [l.split("\t") for l in lines[1:-1]]
    check(all(len(r) == 40 for r in rows), f"40 fields a line: {rows!r}")
    times = [float(r[0]) for r in rows if len(r) == 40]
    check(times == sorted(times) and len(times) >= 3, f"time_s rises: {times}")
    check(all(r[9].isdigit() and float(r[10]) >= 0 for r in rows if len(r) == 40), f"window and process columns: {rows!r}")
    # The render time per block against its period, and the render thread's priority said
    # at most once, in the first line (the first window carries it).
    check(all(float(r[36]) <= float(r[37]) and float(r[38]) >= 0 for r in rows if len(r) == 40),
          f"block time columns: {rows!r}")
    check(all(r[39] in ("", "refused") or r[39].startswith("FIFO ") for r in rows if len(r) == 40)
          and all(r[39] == "" for r in rows[1:] if len(r) == 40), f"render priority column: {rows!r}")
    report = out.split("details:\n", 1)[-1].split("\nend of details", 1)[0].split("\n")
    check(report[0].startswith("Rhombel 1.1.0 (build ") and report[2] == "Standalone"
          and report[3].startswith("Output: Silent, ") and report[3].endswith(" Hz"), f"details head: {report}")
    check(f"The last {len(rows)} seconds, second by second (the sound's time; each part's share of a core):" in report
          and "% of a core" in report[-1] and "parts not measured" not in report[-1],
          f"details history: {report} against {len(rows)} log lines")

    # Take-down with OSC listening and a build in flight leaves one thread.
    port = free_port()
    rc, out, err = run(["--settings", settings, "--seconds", "0.3", "--osc-in", str(port), "--build-at-end"])
    check(f"ready: osc {port}" in out, f"OSC listens: {out} {err}")
    check("threads after take-down: 1" in out, f"threads left: {out}")

    # A signal ends the driver early and cleanly.
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    p = subprocess.Popen([DRIVER, "--seconds", "60", "--osc-in", str(free_port())], env=env,
                         stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    while line and not line.startswith("ready: "):
        line = p.stdout.readline()
    p.send_signal(signal.SIGTERM)
    rest, _ = p.communicate(timeout=60)
    check(p.returncode == 0 and "threads after take-down: 1" in rest, f"SIGTERM: {p.returncode} {rest}")

    # A damaged settings file is moved aside whole, never lost, and the status line says
    # where; the new file holds only what this run kept. A tower of 20,000 nested arrays
    # is refused like any damaged file (it was once rewritten as an 800 MB file).
    damaged = {
        "a trailing comma": (b'{\n  "midi_out": "Synth",\n  "preset": "set:Jazz",\n}',
                             "not valid JSON at line 4, column 1"),
        "a byte-order mark": (b'\xef\xbb\xbf{"preset": "set:Jazz"}', "a byte-order mark before the JSON"),
        "a byte that is not UTF-8": (b'{"midi_in": "Ke\xffys"}', "not UTF-8 text"),
        "over 1 MiB": (b'{"pad": "' + b" " * (1 << 20) + b'"}', "larger than 1 MiB"),
        "20,000 nested arrays": (b'{"mine": ' + b"[" * 20000 + b"]" * 20000 + b"}",
                                 "arrays and objects nested more than 64 deep"),
    }
    folder = os.path.join(tmp, "damaged")
    os.mkdir(folder)
    for name, (data, reason) in damaged.items():
        target = os.path.join(folder, "settings.json")
        aside = target + ".unreadable"
        for p in (target, aside):
            if os.path.exists(p):
                os.remove(p)
        with open(target, "wb") as f:
            f.write(data)
        before = hashlib.sha256(data).hexdigest()
        started = time.monotonic()
        rc, out, err = run(["--settings", target, "--seconds", "0.1"], timeout=60)
        took = time.monotonic() - started
        said = f"The settings file couldn't be read ({reason}), so it was moved to {aside}; the settings start afresh."
        check(rc == 0 and said in "".join(statuses(out)[:1]), f"{name}: the status line says where: {statuses(out)} {err}")
        check(os.path.exists(aside) and hashlib.sha256(open(aside, "rb").read()).hexdigest() == before,
              f"{name}: the damaged file is set aside unchanged")
        kept = open(target, "rb").read() if os.path.exists(target) else b""
        check(kept == b'{\n  "sliders": "3",\n  "version": 1\n}', f"{name}: the new file: {kept[:200]!r}")
        check(sorted(os.listdir(folder)) == ["settings.json", "settings.json.unreadable"],
              f"{name}: nothing else left: {os.listdir(folder)}")
        print(f"{name}: {took:.1f} s")

    # Something that is no regular file in the settings file's place, or as the MIDI file,
    # is never waited on: a named pipe once held the program's main thread for ever.
    pipe = os.path.join(tmp, "pipe.json")
    os.mkfifo(pipe)
    song = os.path.join(tmp, "pipe.mid")
    os.mkfifo(song)
    try:
        rc, out, err = run(["--settings", pipe, "--seconds", "0.1"], timeout=60)
        check(rc == 0 and f"The settings file {pipe} can't be read (a pipe, not a regular file), so settings "
              "aren't kept in it." in "".join(statuses(out)[:1]), f"a pipe as the settings: {statuses(out)} {err}")
        rc, out, err = run(["--settings", settings, "--file", song, "--seconds", "0.1"], timeout=60)
        check(rc == 0 and "pipe.mid can't be played: a pipe, not a regular file." in "".join(statuses(out)[:1]),
              f"a pipe as the MIDI file: {statuses(out)} {err}")
    except subprocess.TimeoutExpired as e:
        check(False, f"a pipe held the program up: {e}")
    check(all(stat.S_ISFIFO(os.lstat(p).st_mode) for p in (pipe, song)), "the pipes are still pipes")
    check(not [n for n in os.listdir(tmp) if n.endswith(".part")], f"no temporary left: {os.listdir(tmp)}")

    # Another account's links in a folder of its own (not sticky, where the kernel's rule
    # says nothing) lead only to that account's own: the settings file and the statistics
    # log through its links to root's files are refused, and root's files stay as they were
    # (bytes, mode, owner); root's own links there are followed.
    if os.geteuid() == 0:
        theirs, roots = os.path.join(tmp, "theirs"), os.path.join(tmp, "roots")
        os.mkdir(theirs)
        os.chown(theirs, 65534, 65534)
        os.mkdir(roots, 0o700)
        conf, log = os.path.join(roots, "app.conf"), os.path.join(roots, "stats.log")
        for p, data in ((conf, b"root's own settings"), (log, b"root's own log\n")):
            with open(p, "wb") as f:
                f.write(data)
            os.chmod(p, 0o600)
        conf_link, log_link = os.path.join(theirs, "settings.json"), os.path.join(theirs, "stats.tsv")
        os.symlink(conf, conf_link)
        os.symlink(log, log_link)

        def picture():
            return sorted((n, os.lstat(os.path.join(roots, n)).st_mode, os.lstat(os.path.join(roots, n)).st_uid,
                           open(os.path.join(roots, n), "rb").read()) for n in os.listdir(roots))

        for p in (conf_link, log_link):
            os.lchown(p, 65534, 65534)
        before = picture()
        rc, out, err = run(["--settings", conf_link, "--seconds", "1.5"], env_extra={"RHOMBEL_STATS_LOG": log_link})
        check(rc == 0 and f"The settings file {conf_link} can't be read (Permission denied), so settings aren't kept "
              "in it." in statuses(out), f"another account's links: {statuses(out)} {err}")
        check(picture() == before, f"another account's links: root's files as they were: {picture()}")
        # Root's own links there: followed, the settings file set aside and written anew,
        # the log written into.
        for p in (conf_link, log_link):
            os.lchown(p, 0, 0)
        env = dict(os.environ, RHOMBEL_STATS_LOG=log_link)
        env.pop("RHOMBEL_MEASURE", None)
        p = subprocess.Popen([DRIVER, "--settings", conf_link, "--seconds", "120"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 90
        while p.poll() is None and time.monotonic() < until and open(log, "rb").read().count(b"\n") < 2:
            time.sleep(0.1)
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=60)
        check(open(log, "rb").read().startswith(b"root's own log\n") and open(log, "rb").read().count(b"\n") >= 2,
              "root's link: the log is written where it leads")
        check(open(conf + ".unreadable", "rb").read() == b"root's own settings" and
              json.load(open(conf))["version"] == 1, "root's link: the settings file is set aside and written anew")

passed = 0 if failures else 1
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
