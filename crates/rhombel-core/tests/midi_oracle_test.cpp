// The MIDI-file reader against python3-mido: on files written for the purpose, mido's
// message times and its messages, mapped to event kinds by a small Python script, must
// equal what the reader gives. A missing python3 or mido fails the test.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midi_bytes.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/rng.hpp"

extern char** environ;

namespace {

using namespace midi_bytes;
using rhombel_core::SplitMix64;
using rhombel_core::midi::EventKind;
using rhombel_core::midi::parse;

// For each file named on the command line: a line "file NAME SKIPPED DROPPED COUNT",
// then COUNT lines "TIME CHANNEL TAG A B".
constexpr const char* ORACLE = R"PY(
import sys
import mido

KEPT = {64: 2, 66: 3, 67: 4, 85: 5}

for path in sys.argv[1:]:
    t = 0.0
    events = []
    skipped = dropped = 0
    for msg in mido.MidiFile(path):
        t += msg.time
        if msg.is_meta or msg.type == 'sysex':
            continue
        if msg.type == 'note_on' and msg.velocity > 0:
            if 21 <= msg.note <= 108:
                events.append((t, msg.channel, 0, msg.note, msg.velocity))
            else:
                dropped += 1
        elif msg.type in ('note_on', 'note_off'):
            if 21 <= msg.note <= 108:
                events.append((t, msg.channel, 1, msg.note, 0))
        elif msg.type == 'control_change':
            if msg.control in KEPT:
                events.append((t, msg.channel, KEPT[msg.control], msg.value, 0))
            elif msg.control == 121:
                events.append((t, msg.channel, 5, 0, 0))
            elif msg.control in (120, 123):
                events.append((t, msg.channel, 6, 0, 0))
            else:
                skipped += 1
        elif msg.type in ('polytouch', 'program_change', 'aftertouch', 'pitchwheel'):
            skipped += 1
        else:
            sys.exit('unexpected message ' + str(msg))
    print('file', path, skipped, dropped, len(events))
    for e in events:
        print(repr(e[0]), *e[1:])
)PY";

struct Output {
    int status = -1;
    std::string text;
};

// Runs a program with an argument vector and collects its standard output and error.
Output run(const std::vector<std::string>& args) {
    Output out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        out.text = "cannot start " + args[0];
        return out;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
}

Bytes ev(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
    Bytes out;
    put_vlq(out, delta);
    out.insert(out.end(), bytes);
    return out;
}

Bytes tempo(std::uint32_t delta, std::uint32_t us) {
    return ev(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                      static_cast<std::uint8_t>(us)});
}

const Bytes END = {0x00, 0xFF, 0x2F, 0x00};

// Format 1: tempo map in track 0 (a change at the tick of a note), running status,
// keys outside 21..108, controllers kept and skipped, the other channel messages.
Bytes hand_written() {
    return file(1, 96,
                {cat({ev(0, {0xFF, 0x03, 0x04, 'm', 'a', 'p', '!'}), tempo(0, 600000), tempo(192, 300000),
                      tempo(96, 1200000), tempo(500, 450000), END}),
                 cat({ev(0, {0x99, 36, 100}),
                      ev(0, {42, 80}),
                      ev(96, {38, 90}),
                      ev(0, {20, 100}),
                      ev(96, {36, 0}),
                      ev(0, {20, 0}),
                      ev(0, {109, 64}),
                      ev(0, {0x89, 38, 64}),
                      ev(0, {42, 0}),
                      ev(10, {0xB9, 64, 127}),
                      ev(0, {66, 30}),
                      ev(0, {67, 1}),
                      ev(0, {85, 1}),
                      ev(0, {85, 64}),
                      ev(0, {121, 0}),
                      ev(0, {120, 0}),
                      ev(0, {123, 0}),
                      ev(0, {7, 100}),
                      ev(0, {10, 64}),
                      ev(0, {1, 3}),
                      ev(5, {0xC9, 4}),
                      ev(0, {5}),
                      ev(0, {0xE9, 0x00, 0x40}),
                      ev(1, {0x7F, 0x7F}),
                      ev(0, {0xD9, 50}),
                      ev(0, {0xA9, 36, 20}),
                      ev(0, {0xFF, 0x05, 0x02, 'l', 'a'}),
                      ev(0, {0x99, 21, 1}),
                      ev(1000, {108, 127}),
                      ev(0, {0, 1}),
                      ev(0, {127, 127}),
                      END}),
                 cat({ev(96, {0x90, 60, 64}), ev(0, {0xF0, 0x03, 0x7E, 0x01, 0xF7}), ev(96, {0x90, 61, 64}),
                      ev(192, {0x80, 60, 0}), ev(0, {61, 0}), END})});
}

// Format 0: every channel in one track, tempo changes among the notes.
Bytes format_zero() {
    return file(0, 480,
                {cat({ev(0, {0x90, 40, 10}), tempo(240, 400000), ev(0, {0x91, 41, 20}), ev(480, {0x9F, 42, 30}),
                      tempo(0, 2000000), ev(960, {0x8F, 42, 0}), ev(1, {0xBF, 64, 0}), tempo(7, 1),
                      ev(100000, {0x90, 43, 40}), tempo(0, 0xFFFFFF), ev(480, {0x90, 44, 50}), END})});
}

// A random format 1 file: several tracks, many ties, running status where it may be used,
// tempo changes in every track.
Bytes random_file(std::uint64_t seed) {
    SplitMix64 rng(seed);
    auto below = [&](std::uint64_t n) { return rng.next_u64() % n; };
    const std::uint16_t divisions[] = {24, 96, 384, 480, 960, 32767};
    std::vector<Bytes> tracks;
    const std::size_t n_tracks = 1 + below(5);
    for (std::size_t k = 0; k < n_tracks; ++k) {
        Bytes t;
        std::uint8_t running = 0;
        const std::size_t n_events = below(300);
        for (std::size_t i = 0; i < n_events; ++i) {
            const std::uint32_t delta =
                below(3) == 0 ? 0 : static_cast<std::uint32_t>(below(below(10) == 0 ? 100000 : 200));
            put_vlq(t, delta);
            const std::uint64_t what = below(100);
            if (what < 5) {
                const std::uint32_t us = 1 + static_cast<std::uint32_t>(below(0xFFFFFF));
                t.insert(t.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                                   static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
            } else if (what < 8) {
                t.insert(t.end(), {0xFF, 0x01, 0x01, 'x'});
            } else if (what < 10) {
                t.insert(t.end(), {0xF0, 0x02, 0x01, 0xF7});
                running = 0;  // mido does not carry running status across sysex
            } else {
                static const std::uint8_t kinds[] = {0x80, 0x90, 0x90, 0x90, 0x90, 0xB0,
                                                     0xB0, 0xB0, 0xA0, 0xC0, 0xD0, 0xE0};
                const std::uint8_t status = static_cast<std::uint8_t>(kinds[below(std::size(kinds))] | below(16));
                if (status != running || below(4) == 0) t.push_back(status);
                running = status;
                static const std::uint8_t controllers[] = {0, 1, 7, 10, 64, 66, 67, 85, 120, 121, 122, 123, 127};
                std::uint8_t d1 = static_cast<std::uint8_t>(below(128));
                if ((status & 0xF0) == 0xB0) d1 = controllers[below(std::size(controllers))];
                t.push_back(d1);
                if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0) {
                    const std::uint8_t d2 = below(5) == 0 ? 0 : static_cast<std::uint8_t>(below(128));
                    t.push_back(d2);
                }
            }
        }
        t.insert(t.end(), END.begin(), END.end());
        tracks.push_back(std::move(t));
    }
    return file(1, divisions[below(std::size(divisions))], tracks);
}

struct Fixture {
    std::string name;
    Bytes bytes;
};

TEST(MidiOracle, ReaderAgreesWithMido) {
    std::vector<Fixture> fixtures = {{"hand_written.mid", hand_written()}, {"format_zero.mid", format_zero()}};
    for (std::uint64_t seed = 1; seed <= 20; ++seed)
        fixtures.push_back({"random_" + std::to_string(seed) + ".mid", random_file(seed)});

    std::string dir_template = (std::filesystem::temp_directory_path() / "rhombel-midi-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    const std::filesystem::path dir = dir_template;
    std::vector<std::string> args = {"/usr/bin/python3", (dir / "oracle.py").string()};
    std::ofstream(dir / "oracle.py") << ORACLE;
    for (const auto& f : fixtures) {
        std::ofstream(dir / f.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        args.push_back((dir / f.name).string());
    }
    const Output out = run(args);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(out.status, 0) << "python3 with mido is needed for this test:\n" << out.text;

    std::istringstream in(out.text);
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::string word, path;
        std::size_t skipped = 0, dropped = 0, count = 0;
        ASSERT_TRUE(in >> word >> path >> skipped >> dropped >> count);
        ASSERT_EQ(word, "file");
        auto got = parse(f.bytes);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->skipped, skipped);
        EXPECT_EQ(got->dropped, dropped);
        ASSERT_EQ(got->events.size(), count);
        EXPECT_GT(count + skipped + dropped, 0u);
        for (std::size_t i = 0; i < count; ++i) {
            std::string time_text;
            int channel = 0, tag = 0, a = 0, b = 0;
            ASSERT_TRUE(in >> time_text >> channel >> tag >> a >> b);
            const double time = std::strtod(time_text.c_str(), nullptr);
            const auto& e = got->events[i];
            SCOPED_TRACE(i);
            // mido scales by tempo * 1e-6, the reader divides by 1000000: the last bits may differ.
            EXPECT_NEAR(e.time, time, 1e-9 * std::max(1.0, time));
            EXPECT_EQ(e.channel, channel);
            EXPECT_EQ(e.kind, (EventKind{static_cast<EventKind::Tag>(tag), static_cast<std::uint8_t>(a),
                                         static_cast<std::uint8_t>(b)}));
        }
    }
}

}  // namespace
