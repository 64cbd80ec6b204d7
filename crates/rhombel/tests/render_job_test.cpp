// The render job on a small engine of the test's own: its refusals and codes, the
// warnings and summary lines, levelling, the written file's form and the reports.
#include "support/threaded.hpp"
#include "rhombel/jobs/render_job.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_test_support.hpp"
#include "rhombel_core/db.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/params/param_spec.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace {

using namespace test_support;
using rhombel::Format;
using rhombel::RenderArgs;
using rhombel_core::midi::EventKind;

// Each note-on starts a 1 kHz tone of `level` × velocity / 127 that sounds for exactly
// 2048 frames; the engine is idle when no tone sounds.
class ToneEngine final : public rhombel_core::stream::Engine {
public:
    ToneEngine(double rate, double level) : rate_(rate), level_(level) {}

    void event(std::size_t offset, EventKind kind) noexcept override {
        if (kind.is_note_on()) tones_.push_back({-static_cast<long>(offset), level_ * kind.velocity() / 127.0});
    }
    void process(std::span<float> left, std::span<float> right) noexcept override {
        for (std::size_t i = 0; i < 1024; ++i) {
            double s = 0;
            for (const Tone& t : tones_) {
                const long at = t.age + static_cast<long>(i);
                if (at >= 0 && at < 2048) s += t.amp * std::sin(2 * M_PI * 1000.0 * static_cast<double>(at) / rate_);
            }
            left[i] = right[i] = static_cast<float>(s);
        }
        for (Tone& t : tones_) t.age += 1024;
        std::erase_if(tones_, [](const Tone& t) { return t.age >= 2048; });
    }
    bool idle() const noexcept override { return tones_.empty(); }
    std::size_t active_voices() const noexcept override { return tones_.size(); }

private:
    struct Tone {
        long age;  // frames since the tone began (negative: begins later in the block)
        double amp;
    };
    double rate_;
    double level_;
    std::vector<Tone> tones_;
};

// A format-0 file, 96 ticks a quarter at 120 bpm (a tick is 1/192 s), of (delta, bytes).
std::string midi_file(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& events) {
    std::string track;
    for (const auto& [delta, bytes] : events) {
        std::uint8_t groups[5];
        int n = 0;
        std::uint32_t v = delta;
        do {
            groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 1) track += static_cast<char>(groups[--n] | 0x80);
        track += static_cast<char>(groups[0]);
        for (auto b : bytes) track += static_cast<char>(b);
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string out("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);
    out += "MTrk";
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>((track.size() >> shift) & 0xFF);
    return out + track;
}

// Two notes on channel 10, half a second apart.
const std::string TWO_NOTES = midi_file({{0, {0x99, 36, 127}}, {96, {0x99, 38, 100}}, {10, {0x89, 38, 0}}});

struct JobRun {
    rhombel::RenderOutcome outcome;
    std::string err;
};

class RenderJob : public ::testing::Test {
protected:
    ScratchDir dir;
    double level = 0.25;
    int engines_made = 0;

    fs::path file(const std::string& name) const { return dir.path() / name; }

    RenderArgs args(const std::string& midi, const std::string& output = "out.wav") {
        write_file(file("in.mid"), midi);
        RenderArgs a;
        a.input = file("in.mid");
        a.output = file(output);
        return a;
    }

    JobRun run(RenderArgs a) {
        std::ostringstream err;
        auto outcome = rhombel::render_with(
            std::move(a),
            [this](const rhombel::SoundChoice&, const rhombel_core::params::Params&,
                   double rate) -> rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> {
                ++engines_made;
                if (level < 0) return rhombel_core::fail_text("no engine today");
                return std::make_unique<ToneEngine>(rate, level);
            },
            err);
        return {outcome, err.str()};
    }
};

// The frames and the samples of a 32-bit float WAV file written by the job.
struct Wav {
    std::string bytes;
    std::size_t header = 0;
    std::vector<float> left, right;
};

Wav read_wav(const fs::path& p) {
    Wav w;
    w.bytes = read_file(p);
    w.header = w.bytes.size() >= 44 && w.bytes[20] == 1 ? 44 : 68;
    if (w.bytes.size() < w.header || w.bytes.compare(w.header - 8, 4, "data") != 0) return w;
    for (std::size_t at = w.header; at + 8 <= w.bytes.size(); at += 8) {
        float l, r;
        std::memcpy(&l, w.bytes.data() + at, 4);
        std::memcpy(&r, w.bytes.data() + at + 4, 4);
        w.left.push_back(l);
        w.right.push_back(r);
    }
    return w;
}

TEST_F(RenderJob, InputProblemsEndWithCodeOne) {
    struct Case {
        const char* name;
        std::string midi;
        std::function<void(RenderArgs&)> change;
        std::string message;  // empty: checked below
    };
    const std::vector<Case> cases = {
        {"rate before the file", TWO_NOTES,
         [&](RenderArgs& a) {
             a.rate = 22050;
             a.input = file("missing.mid");
         },
         "unsupported sample rate 22050 (use 44100, 48000 or 96000)"},
        {"missing file", TWO_NOTES, [&](RenderArgs& a) { a.input = file("missing.mid"); },
         "cannot read " + file("missing.mid").string() + ": No such file or directory"},
        {"folder as file", TWO_NOTES, [&](RenderArgs& a) { a.input = dir.path(); },
         "cannot read " + dir.path().string() + ": Is a directory"},
        {"not MIDI", "RIFF....", [](RenderArgs&) {}, "invalid MIDI file: "},
        {"unknown preset", TWO_NOTES, [](RenderArgs& a) { a.sound.preset = "nope"; },
         "unknown preset 'nope' (see `rhombel-cli presets`)"},
        {"bad set", TWO_NOTES, [](RenderArgs& a) { a.sound.sets = {"gain"}; }, "expected key=value, got 'gain'"},
        {"bad space", TWO_NOTES, [](RenderArgs& a) { a.sound.space = "Moon"; },
         "no space called 'Moon' (see `rhombel-cli selections`)"},
        {"too long", midi_file({{0x0FFFFFFF, {0x99, 36, 100}}}), [](RenderArgs&) {}, "the song lasts "},
        {"no engine", TWO_NOTES, [&](RenderArgs&) { level = -1; }, "no engine today"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level = 0.25;
        RenderArgs a = args(c.midi);
        c.change(a);
        const JobRun r = run(std::move(a));
        ASSERT_FALSE(r.outcome);
        EXPECT_EQ(r.outcome.error().code, 1);
        EXPECT_TRUE(r.outcome.error().message.starts_with(c.message)) << r.outcome.error().message;
        EXPECT_FALSE(fs::exists(file("out.wav")));
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(RenderJob, OtherChannelsLeaveSilenceWithWarnings) {
    // All notes are on channel 10; channel 1 keeps nothing, and the job still writes.
    struct Case {
        std::function<void(RenderArgs&)> change;
        std::vector<std::string> warnings;
        bool gain_absent;
    };
    // The input is what the channel filter leaves of the file: it has no notes.
    const Case cases[] = {
        {[](RenderArgs&) {}, {"no notes in input"}, true},
        {[](RenderArgs& a) { a.channel = 2; }, {"no notes in input"}, true},
        {[](RenderArgs& a) { a.loudness = -14; },
         {"no notes in input", "silence: no loudness to bring anywhere"},
         true},
        {[](RenderArgs& a) { a.normalize = -1; }, {"no notes in input"}, true},
    };
    for (const Case& c : cases) {
        RenderArgs a = args(TWO_NOTES);
        a.channel = 1;
        a.report = file("report.json");
        c.change(a);
        const JobRun r = run(std::move(a));
        ASSERT_TRUE(r.outcome) << r.outcome.error().message;
        std::string expected;
        for (const auto& w : c.warnings) expected += "warning: " + w + "\n";
        EXPECT_EQ(r.err, expected);
        const Wav w = read_wav(file("out.wav"));
        EXPECT_EQ(w.bytes.size(), 68u);  // a header and no frames
        const auto report = nlohmann::json::parse(read_file(file("report.json")));
        EXPECT_EQ(report["warnings"], nlohmann::json(c.warnings));
        EXPECT_TRUE(report["stats"]["peak_dbfs"].is_null());
        EXPECT_EQ(report["stats"]["notes"], 0);
        EXPECT_TRUE(report["normalized_gain_db"].is_null());
        EXPECT_NE(read_file(file("report.json")).find("\"duration_seconds\": 0.0,"), std::string::npos);
    }
}

TEST_F(RenderJob, NotesThatPlayNothingWarnOfSilence) {
    // The notes are there, but the engine makes nothing of them (keys beside the kit).
    level = 0;
    struct Case {
        std::function<void(RenderArgs&)> change;
        std::vector<std::string> warnings;
    };
    const std::string silent =
        "output is silent: none of the 2 notes plays a piece of the kit (it plays General MIDI drum notes)";
    const Case cases[] = {
        {[](RenderArgs&) {}, {silent}},
        {[](RenderArgs& a) { a.loudness = -14; }, {silent, "silence: no loudness to bring anywhere"}},
        {[](RenderArgs& a) { a.format = Format::S16; }, {silent}},
    };
    {
        RenderArgs a = args(midi_file({{0, {0x99, 60, 100}}}));
        const JobRun one = run(std::move(a));
        ASSERT_TRUE(one.outcome) << one.outcome.error().message;
        EXPECT_EQ(one.err,
                  "warning: output is silent: its one note plays no piece of the kit (it plays General MIDI drum "
                  "notes)\n");
    }
    for (const Case& c : cases) {
        RenderArgs a = args(TWO_NOTES);
        a.report = file("report.json");
        c.change(a);
        const JobRun r = run(std::move(a));
        ASSERT_TRUE(r.outcome) << r.outcome.error().message;
        std::string expected;
        for (const auto& w : c.warnings) expected += "warning: " + w + "\n";
        EXPECT_EQ(r.err, expected);
        const auto report = nlohmann::json::parse(read_file(file("report.json")));
        EXPECT_EQ(report["warnings"], nlohmann::json(c.warnings));
        EXPECT_EQ(report["stats"]["notes"], 2);
    }
    // A sound, however quiet, is no silence.
    level = 1e-6;
    const JobRun quiet = run(args(TWO_NOTES));
    ASSERT_TRUE(quiet.outcome);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(RenderJob, WarningsAndVerboseLinesInOrder) {
    // Notes below A0 are dropped; a program change and a volume controller play nothing;
    // of seventeen strikes at one instant the render keeps sixteen. One of a kind is
    // counted in the singular.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> seventeen;
    for (std::uint8_t k = 0; k < 17; ++k) seventeen.push_back({0, {0x99, 36, 100}});
    const struct {
        const char* name;
        std::string midi;
        std::string said;  // how the error stream begins
    } cases[] = {
        {"one of each", midi_file({{0, {0xC9, 5}}, {0, {0x99, 10, 100}}}),
         "ignored 1 MIDI event that plays no note\n"
         "warning: 1 note outside A0-C8 was dropped\n"
         "warning: no notes in input\n"
         "0 notes, 0 oscillators, 0.0s audio in "},
        {"two of each", midi_file({{0, {0xC9, 5}}, {0, {0x99, 10, 100}}, {0, {0x99, 11, 100}}, {0, {0xB9, 7, 100}}}),
         "ignored 2 MIDI events that play no note\n"
         "warning: 2 notes outside A0-C8 were dropped\n"
         "warning: no notes in input\n"
         "0 notes, 0 oscillators, 0.0s audio in "},
        {"one note", midi_file({{0, {0x99, 36, 100}}}), "1 note, 0 oscillators, 0.0s audio in "},
        {"seventeen at once", midi_file(seventeen),
         "warning: 1 note at the same instant was dropped\n"
         "17 notes, 0 oscillators, 0.0s audio in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderArgs a = args(c.midi);
        a.sound.verbose = true;
        const JobRun r = run(std::move(a));
        ASSERT_TRUE(r.outcome);
        EXPECT_TRUE(r.err.starts_with(c.said)) << r.err;
    }
    const JobRun silent = run([&] {
        RenderArgs a = args(midi_file({{0, {0xC9, 5}}}));
        a.sound.verbose = true;
        return a;
    }());
    EXPECT_TRUE(silent.err.ends_with("x realtime), peak -inf dBFS\n")) << silent.err;

    // Without -v a plain render prints nothing.
    const JobRun quiet = run(args(TWO_NOTES));
    ASSERT_TRUE(quiet.outcome);
    EXPECT_EQ(quiet.err, "");

    // After a loudness target the summary's peak is the true peak the levelling's own
    // line gives, in the summary's own fields.
    RenderArgs loud = args(TWO_NOTES);
    loud.loudness = -20;
    loud.sound.verbose = true;
    const JobRun l = run(std::move(loud));
    ASSERT_TRUE(l.outcome);
    const std::size_t said = l.err.find(" LUFS, true peak ");
    ASSERT_NE(said, std::string::npos) << l.err;
    const std::string peak = l.err.substr(said + 17, l.err.find(" dB", said + 17) - said - 17);
    EXPECT_TRUE(l.err.ends_with("x realtime), peak " + peak + " dBFS\n")) << l.err;
}

// A render clears its folder of what killed runs left there, only that: the user's files
// of every name that looks like a temporary stay as they are.
THREADED_TEST_F(RenderJob, ClearsOnlyTheTemporariesOfKilledRunsFromItsFolder) {
    const std::string gone = std::to_string(gone_pid());
    put_look_alikes(dir.path(), gone);
    write_file(file(stale_temporary_name()), std::string(4096, 'x'));
    for (const char* output : {"out.flac", "out.wav"}) {
        SCOPED_TRACE(output);
        RenderArgs a = args(TWO_NOTES, output);
        a.loudness = -20;  // kept in a file while it is levelled
        a.report = file("r.json");
        ASSERT_TRUE(run(std::move(a)).outcome);
        EXPECT_EQ(look_alikes_lost(dir.path(), gone), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(file(stale_temporary_name())));
        EXPECT_EQ(leftovers_besides(dir.path(), gone), std::vector<std::string>{});
    }
}

TEST_F(RenderJob, NormalizeSetsThePeak) {
    RenderArgs a = args(TWO_NOTES);
    a.normalize = -1;
    a.sound.verbose = true;
    a.report = file("r.json");
    const JobRun r = run(std::move(a));
    ASSERT_TRUE(r.outcome);
    EXPECT_TRUE(r.err.starts_with("2 notes, 0 oscillators, 0.6s audio in ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("peak -1.0 dBFS\n")) << r.err;
    const Wav w = read_wav(file("out.wav"));
    float peak = 0;
    for (float s : w.left) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, std::pow(10.0, -1.0 / 20.0), 1e-6);
    const auto report = nlohmann::json::parse(read_file(file("r.json")));
    EXPECT_EQ(report["stats"]["peak_dbfs"], -1.0);
    // The tone peaks near 0.25: the gain is -1 dB over it.
    EXPECT_NEAR(report["normalized_gain_db"].get<double>(), -1.0 - 20 * std::log10(0.25), 0.01);
}

TEST_F(RenderJob, TheReportedTruePeakIsTheWrittenFiles) {
    // Tones every 0.3 s limited to -10 LUFS, their peaks held by the limiter and the
    // output turned down onto the held peak: the line, -v's summary and the report give
    // the fine meter's reading of the samples in the file.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> events;
    events.reserve(20);
    for (int i = 0; i < 20; ++i)
        events.push_back({i == 0 ? 0u : 58u, {0x99, 36, static_cast<std::uint8_t>(60 + i * 3)}});
    level = 0.7;
    RenderArgs a = args(midi_file(events));
    a.loudness = -10.0;
    a.report = file("r.json");
    a.sound.verbose = true;
    const JobRun r = run(std::move(a));
    ASSERT_TRUE(r.outcome);
    const Wav w = read_wav(file("out.wav"));
    const double written = rhombel_core::loudness::fine_true_peak_db(w.left, w.right);
    EXPECT_LE(written, rhombel_core::loudness::HELD_PEAK_DB);
    const auto report = nlohmann::json::parse(read_file(file("r.json")));
    EXPECT_EQ(report["stats"]["peak_dbfs"].get<double>(), written);
    const std::string shown = "true peak " + rhombel_core::numtext::fixed(written, 1, true) + " dB";
    EXPECT_TRUE(
        r.err.starts_with(rhombel_core::numtext::fixed(rhombel_core::loudness::integrated(w.left, w.right, 48000), 1) +
                          " LUFS, " + shown + " ("))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("peak " + rhombel_core::numtext::fixed(written, 1) + " dBFS\n")) << r.err;
}

TEST_F(RenderJob, TailLengthBoundsTheFile) {
    // The last event is at 0.5 s + 10 ticks; the tone lasts 2048 frames.
    const std::uint64_t last = static_cast<std::uint64_t>(std::llround((0.5 + 10 / 192.0) * 48000));
    for (double tail : {0.0, -2.0, std::nan("")}) {
        RenderArgs a = args(TWO_NOTES);
        a.max_tail = tail;
        ASSERT_TRUE(run(std::move(a)).outcome);
        EXPECT_LE(read_wav(file("out.wav")).left.size(), last + 1) << tail;
    }
    RenderArgs a = args(TWO_NOTES);
    ASSERT_TRUE(run(std::move(a)).outcome);
    // The render runs out at the last event (the note-off), later than the tone's end.
    EXPECT_EQ(read_wav(file("out.wav")).left.size(), last);
}

THREADED_TEST_F(RenderJob, ExtensionChoosesTheContainer) {
    const std::pair<const char*, const char*> cases[] = {
        {"out.FLAC", "fLaC"}, {"out.flac", "fLaC"}, {"a.b.Flac", "fLaC"}, {"out.wave", "RIFF"},
        {"out", "RIFF"},      {".flac", "RIFF"},    {"out.", "RIFF"},
    };
    for (const auto& [name, magic] : cases) {
        SCOPED_TRACE(name);
        const JobRun r = run(args(TWO_NOTES, name));
        ASSERT_TRUE(r.outcome) << r.outcome.error().message;
        EXPECT_EQ(read_file(file(name)).substr(0, 4), magic);
    }
}

THREADED_TEST_F(RenderJob, FormatsAndClipping) {
    // STREAMINFO's bits per sample of a FLAC file, by format.
    const auto flac_bits = [](const std::string& b) { return (((b[20] & 1) << 4) | ((b[21] >> 4) & 0xF)) + 1; };
    const std::pair<Format, int> bits[] = {{Format::F32, 24}, {Format::S24, 24}, {Format::S16, 16}};
    for (const auto& [format, depth] : bits) {
        RenderArgs a = args(TWO_NOTES, "o.flac");
        a.format = format;
        ASSERT_TRUE(run(std::move(a)).outcome);
        EXPECT_EQ(flac_bits(read_file(file("o.flac"))), depth);
    }

    // A tone of amplitude 2 clips every integer file, not a float WAV file.
    level = 2.0;
    struct Case {
        const char* output;
        Format format;
        bool warns;
    };
    const Case cases[] = {{"c.wav", Format::F32, false},
                          {"c.wav", Format::S24, true},
                          {"c.wav", Format::S16, true},
                          {"c.flac", Format::F32, true}};
    for (const Case& c : cases) {
        RenderArgs a = args(TWO_NOTES, c.output);
        a.format = c.format;
        const JobRun r = run(std::move(a));
        ASSERT_TRUE(r.outcome);
        EXPECT_EQ(r.err, c.warns ? "warning: output clips (peak +6.0 dBFS); consider --normalize -1\n" : "")
            << c.output << " " << rhombel::format_name(c.format);
    }
}

TEST_F(RenderJob, BandLevelVerboseLine) {
    RenderArgs a = args(TWO_NOTES);
    a.band_level_db = -20;
    a.sound.verbose = true;
    const JobRun r = run(std::move(a));
    ASSERT_TRUE(r.outcome);
    EXPECT_TRUE(r.err.starts_with("band level -20.0 dB, the live limiter took at most 0.0 dB\n")) << r.err;

    level = 1.0;
    RenderArgs loud = args(TWO_NOTES);
    loud.band_level_db = 12;
    loud.sound.verbose = true;
    const JobRun l = run(std::move(loud));
    ASSERT_TRUE(l.outcome);
    EXPECT_TRUE(l.err.starts_with("band level +12.0 dB, the live limiter took at most ")) << l.err;
    EXPECT_EQ(l.err.find("at most -0.0"), std::string::npos);
}

TEST_F(RenderJob, TheSoundKeptInAFileGivesTheSamplesOfTheWholeLists) {
    // Notes every 0.3 s for 6 s (several of the file's 65536-frame blocks), levelled as
    // the render job does it in its file and as it is done on lists held whole: the same
    // samples, and nothing left beside the output.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> events;
    events.reserve(20);
    for (int i = 0; i < 20; ++i)
        events.push_back({i == 0 ? 0u : 58u, {0x99, 36, static_cast<std::uint8_t>(60 + i * 3)}});
    const std::string song = midi_file(events);
    struct Case {
        const char* name;
        std::optional<float> band_level;
        std::optional<double> normalize, loudness;
    };
    const Case cases[] = {
        {"loudness", {}, {}, -10.0},
        {"band level and loudness", 9.0f, {}, -6.0},
        {"band level and peak", -3.0f, -1.0, {}},
    };
    for (const Case& c : cases) {
        level = 0.7;
        RenderArgs a = args(song);
        a.band_level_db = c.band_level;
        a.normalize = c.normalize;
        a.loudness = c.loudness;
        const JobRun r = run(a);
        ASSERT_TRUE(r.outcome) << c.name;
        const Wav got = read_wav(file("out.wav"));

        const auto parsed = rhombel_core::midi::parse(
            std::span(reinterpret_cast<const std::uint8_t*>(song.data()), song.size()), std::nullopt);
        ASSERT_TRUE(parsed);
        ToneEngine engine(48000, level);
        auto samples = rhombel_core::stream::render_offline_floats(engine, parsed->events, 48000, a.max_tail, nullptr,
                                                                   [](double) { return true; });
        auto whole = rhombel_core::stream::package(std::move(samples), parsed->events.back().time, 20, 48000);
        ASSERT_GT(whole.left.size(), 4u * 65536u);
        if (c.band_level) rhombel::band_level(whole, *c.band_level);
        if (c.normalize) {
            float peak = 0.0f;
            for (auto* ch : {&whole.left, &whole.right})
                for (const float s : *ch) peak = std::max(peak, std::fabs(s));
            const double gain = rhombel_core::db_to_gain(*c.normalize) / peak;
            for (auto* ch : {&whole.left, &whole.right})
                for (float& s : *ch) s = static_cast<float>(static_cast<double>(s) * gain);
        }
        if (c.loudness) {
            const auto l =
                rhombel_core::loudness::level_to_trial(whole.left, whole.right, 48000, *c.loudness, 12.0, 0.2);
            ASSERT_TRUE(l) << c.name;
            EXPECT_GT(l->reduction, 1.0) << c.name << ": the limiter works over the block edges: " << l->says();
            EXPECT_TRUE(r.err.starts_with(l->says())) << r.err;
        }
        ASSERT_EQ(got.left.size(), whole.left.size()) << c.name;
        EXPECT_EQ(std::memcmp(got.left.data(), whole.left.data(), whole.left.size() * 4), 0) << c.name;
        EXPECT_EQ(std::memcmp(got.right.data(), whole.right.data(), whole.right.size() * 4), 0) << c.name;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"in.mid", "out.wav"})) << c.name;
    }
}

TEST_F(RenderJob, FailedWritesEndWithCodeTwo) {
    {
        RenderArgs a = args(TWO_NOTES);
        a.load_report = file("no/such/folder/load.json");
        a.report = file("report.json");
        const JobRun r = run(std::move(a));
        ASSERT_FALSE(r.outcome);
        EXPECT_EQ(r.outcome.error().code, 2);
        EXPECT_EQ(r.outcome.error().message, "cannot write load report: " + file("no/such/folder/load.json").string() +
                                                 ": No such file or directory");
        EXPECT_FALSE(fs::exists(file("out.wav")));
        EXPECT_FALSE(fs::exists(file("report.json")));
    }
    // What can be known before the render is checked before it: nothing is rendered for an
    // output that could not be written.
    struct Early {
        const char* name;
        std::string midi;
        std::function<void(RenderArgs&)> change;
        std::string message;
    };
    const std::vector<Early> early = {
        {"missing folder", TWO_NOTES, [&](RenderArgs& a) { a.output = file("no/such/out.wav"); },
         "cannot write " + file("no/such/out.wav").string() + ": No such file or directory"},
        {"missing folder, FLAC", TWO_NOTES, [&](RenderArgs& a) { a.output = file("no/out.flac"); },
         "cannot write " + file("no/out.flac").string() + ": No such file or directory"},
        {"a file as the folder", TWO_NOTES, [&](RenderArgs& a) { a.output = file("in.mid/out.wav"); },
         "cannot write " + file("in.mid/out.wav").string() + ": Not a directory"},
        // The reports' places with the output's.
        {"report into a missing folder", TWO_NOTES, [&](RenderArgs& a) { a.report = file("no/report.json"); },
         "cannot write report: " + file("no/report.json").string() + ": No such file or directory"},
        {"load report into a file as the folder", TWO_NOTES,
         [&](RenderArgs& a) { a.load_report = file("in.mid/load.json"); },
         "cannot write load report: " + file("in.mid/load.json").string() + ": Not a directory"},
        // A note 100 minutes in at 96 kHz: more than a WAV file's 4 GiB in 32-bit floats.
        {"beyond a WAV file", midi_file({{1152000, {0x99, 36, 100}}}), [](RenderArgs& a) { a.rate = 96000; },
         "cannot write " + file("out.wav").string() +
             ": too much sound for a WAV file (576000000 frames of 2 channels at 96000 Hz)"},
    };
    for (const Early& c : early) {
        SCOPED_TRACE(c.name);
        engines_made = 0;
        RenderArgs a = args(c.midi);
        c.change(a);
        const JobRun r = run(std::move(a));
        ASSERT_FALSE(r.outcome);
        EXPECT_EQ(r.outcome.error().code, 2);
        EXPECT_EQ(r.outcome.error().message, c.message);
        EXPECT_EQ(engines_made, 0);
    }
    // An existing file that may not be written (mode 0444, written as a user without root's
    // rights), as the audio file or either report: refused before the render, the file kept.
    {
        const fs::path own = file("own");
        fs::create_directory(own);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        }
        const fs::path locked = own / "locked.json";
        write_file(locked, "kept");
        ::chmod(locked.c_str(), 0444);
        const std::string why = ": " + locked.string() + ": Permission denied";
        const std::vector<std::pair<std::function<void(RenderArgs&)>, std::string>> read_only = {
            {[&](RenderArgs& a) { a.output = locked; }, "cannot write " + locked.string() + ": Permission denied"},
            {[&](RenderArgs& a) { a.report = locked; }, "cannot write report" + why},
            {[&](RenderArgs& a) { a.load_report = locked; }, "cannot write load report" + why},
        };
        for (const auto& [change, message] : read_only) {
            SCOPED_TRACE(message);
            RenderArgs a = args(TWO_NOTES, "own/out.wav");
            change(a);
            const int code = in_unprivileged_child([&] {
                engines_made = 0;
                const JobRun r = run(a);
                if (r.outcome || r.outcome.error().code != 2 || engines_made != 0) return 1;
                return r.outcome.error().message == message ? 0 : 2;
            });
            EXPECT_EQ(code, 0);
            EXPECT_EQ(read_file(locked), "kept");
            EXPECT_FALSE(fs::exists(own / "out.wav"));
        }
    }
    for (const char* name : {"taken.wav", "taken.flac"}) {
        // A folder where the file should go: nothing is harmed and no temporary stays.
        fs::create_directory(file(name));
        const JobRun r = run(args(TWO_NOTES, name));
        ASSERT_FALSE(r.outcome);
        EXPECT_EQ(r.outcome.error().code, 2);
        EXPECT_TRUE(r.outcome.error().message.starts_with("cannot write " + file(name).string() + ": "))
            << r.outcome.error().message;
        EXPECT_TRUE(fs::is_directory(file(name)));
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
}

TEST_F(RenderJob, OutputsThatWouldDestroyAnotherFileAreRefused) {
    // The input, an older audio file and a folder are there; each case names one of them
    // (or one output twice) and must leave every file as it was and write nothing.
    write_file(file("old.wav"), "old audio");
    fs::create_directory(file("folder"));
    fs::create_symlink(file("in.mid"), file("link.wav"));
    struct Case {
        const char* name;
        std::function<void(RenderArgs&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"audio file is the input", [&](RenderArgs& a) { a.output = a.input; },
         "cannot write " + file("in.mid").string() + ": it is the input file"},
        {"the input spelt otherwise", [&](RenderArgs& a) { a.output = dir.path() / "folder" / ".." / "in.mid"; },
         "cannot write " + (dir.path() / "folder" / ".." / "in.mid").string() + ": it is the input file"},
        {"a link to the input", [&](RenderArgs& a) { a.output = file("link.wav"); },
         "cannot write " + file("link.wav").string() + ": it is the input file"},
        {"audio file is a folder", [&](RenderArgs& a) { a.output = file("folder"); },
         "cannot write " + file("folder").string() + ": Is a directory"},
        {"report is the input", [&](RenderArgs& a) { a.report = a.input; },
         "cannot write report: it is the input file"},
        {"report is the audio file", [&](RenderArgs& a) { a.report = file("out.wav"); },
         "cannot write report: it is the audio file"},
        {"report is an older audio file",
         [&](RenderArgs& a) {
             a.output = file("old.wav");
             a.report = dir.path() / "." / "old.wav";
         },
         "cannot write report: it is the audio file"},
        {"report is a folder", [&](RenderArgs& a) { a.report = file("folder"); },
         "cannot write report: " + file("folder").string() + ": Is a directory"},
        {"load report is a folder with a line break in its name",
         [&](RenderArgs& a) {
             fs::create_directory(file("two\nlines"));
             a.load_report = file("two\nlines");
         },
         "cannot write load report: " + dir.path().string() + "/two\\nlines: Is a directory"},
        {"load report is the report",
         [&](RenderArgs& a) {
             a.report = file("r.json");
             a.load_report = file("r.json");
         },
         "cannot write load report: it is the render report"},
        {"load report is the input", [&](RenderArgs& a) { a.load_report = file("link.wav"); },
         "cannot write load report: it is the input file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderArgs a = args(TWO_NOTES);
        c.change(a);
        engines_made = 0;
        const JobRun r = run(std::move(a));
        ASSERT_FALSE(r.outcome);
        EXPECT_EQ(r.outcome.error().code, 2);
        EXPECT_EQ(r.outcome.error().message, c.message);
        EXPECT_EQ(engines_made, 0) << "refused before the render";
        EXPECT_EQ(read_file(file("in.mid")), TWO_NOTES);
        EXPECT_EQ(read_file(file("old.wav")), "old audio");
        EXPECT_TRUE(fs::is_symlink(file("link.wav")));
        EXPECT_TRUE(fs::is_empty(file("folder")));
        EXPECT_FALSE(fs::exists(file("out.wav")));
        EXPECT_FALSE(fs::exists(file("r.json")));
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }

    // A device is written into, not replaced: it may take the audio file and a report.
    RenderArgs a = args(TWO_NOTES);
    a.output = "/dev/null";
    a.report = "/dev/null";
    const JobRun r = run(std::move(a));
    EXPECT_TRUE(r.outcome) << r.outcome.error().message;
}

TEST_F(RenderJob, ARenderTooShortToMeasureIsLeftAtItsOwnLevel) {
    // One tone of 2048 frames: it sounds, but ends before the meter's first 400 ms block.
    const std::string one_note = midi_file({{0, {0x99, 36, 127}}});
    ASSERT_TRUE(run(args(one_note, "plain.wav")).outcome);
    RenderArgs a = args(one_note);
    a.loudness = -14;
    a.report = file("r.json");
    const JobRun r = run(std::move(a));
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(r.err, "warning: too short to measure its loudness (under 0.4 s): left at its own level\n");
    const Wav levelled = read_wav(file("out.wav")), plain = read_wav(file("plain.wav"));
    EXPECT_FALSE(plain.left.empty());
    EXPECT_EQ(levelled.left, plain.left);
    EXPECT_EQ(levelled.right, plain.right);
    const auto report = nlohmann::json::parse(read_file(file("r.json")));
    EXPECT_TRUE(report["normalized_gain_db"].is_null());
    EXPECT_EQ(report["warnings"],
              nlohmann::json::array({"too short to measure its loudness (under 0.4 s): left at its own level"}));
}

TEST_F(RenderJob, LoadReportHasOneRecordPerBlock) {
    RenderArgs a = args(midi_file({{0, {0x99, 36, 100}}, {0, {0x99, 38, 100}}}));
    a.load_report = file("load.json");
    ASSERT_TRUE(run(std::move(a)).outcome);
    const std::string text = read_file(file("load.json"));
    EXPECT_TRUE(text.starts_with("{\"block_seconds\":0.021333333333333333,\"blocks\":[{\"load\":")) << text;
    EXPECT_TRUE(text.ends_with("]}"));
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
    const auto j = nlohmann::json::parse(text);
    // Both tones start in the first block and end after the second: then the engine is idle.
    ASSERT_EQ(j["blocks"].size(), 2u);
    EXPECT_EQ(j["blocks"][0]["note_ons"], 2);
    EXPECT_EQ(j["blocks"][0]["voices"], 2);
    EXPECT_EQ(j["blocks"][1]["note_ons"], 0);
    EXPECT_EQ(j["blocks"][1]["voices"], 0);
    EXPECT_GE(j["blocks"][0]["load"].get<double>(), 0.0);
}

TEST_F(RenderJob, ReportKeysValuesAndOrder) {
    RenderArgs a = args(TWO_NOTES);
    a.report = file("r.json");
    a.rate = 44100;
    a.sound.sets = {"gain=3"};
    a.sound.quality = rhombel::Quality::Draft;
    ASSERT_TRUE(run(std::move(a)).outcome);
    const std::string text = read_file(file("r.json"));
    EXPECT_FALSE(text.ends_with("\n"));
    const auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"input", "output", "preset", "quality", "sample_rate", "params", "stats",
                                              "render_seconds", "realtime_factor", "normalized_gain_db", "warnings"}));
    std::vector<std::string> stats;
    for (const auto& [k, v] : j["stats"].items()) stats.push_back(k);
    EXPECT_EQ(stats, (std::vector<std::string>{"notes", "oscillators", "duration_seconds", "peak_dbfs"}));
    EXPECT_EQ(j["input"], file("in.mid").string());
    EXPECT_EQ(j["preset"], "default");
    EXPECT_EQ(j["quality"], "draft");
    EXPECT_EQ(j["sample_rate"], 44100);
    ASSERT_EQ(j["params"].size(), rhombel_core::params::TABLE.size());
    for (std::size_t i = 0; i < rhombel_core::params::TABLE.size(); ++i) {
        const auto& row = rhombel_core::params::TABLE[i];
        EXPECT_EQ(j["params"][i][0], std::string(row.name));
        EXPECT_EQ(j["params"][i][1].get<double>(), row.name == "gain" ? 3.0 : row.default_);
    }
    EXPECT_EQ(j["stats"]["notes"], 2);
    EXPECT_EQ(j["stats"]["oscillators"], 0);
    EXPECT_TRUE(j["normalized_gain_db"].is_null());
    EXPECT_EQ(j["warnings"], nlohmann::json::array());
    EXPECT_NE(text.find("\n  \"warnings\": []\n}"), std::string::npos);
    EXPECT_GT(j["realtime_factor"].get<double>(), 0.0);
}

// The groove as the kit plays it (a preset, 48 kHz), written as the job writes a render
// with no level asked for.
class GrooveRender : public RenderJob {
protected:
    Wav render_of(const std::string& input, const std::string& preset = "default") {
        RenderArgs a;
        a.input = input;
        a.output = file("groove.wav");
        a.sound.preset = preset;
        std::ostringstream err;
        const auto outcome = rhombel::render_with(
            std::move(a),
            [](const rhombel::SoundChoice& sound, const rhombel_core::params::Params& params, double rate) {
                return sound.engine(params, rate);
            },
            err);
        EXPECT_TRUE(outcome) << err.str();
        return read_wav(file("groove.wav"));
    }
    Wav groove_render() { return render_of(RHOMBEL_FIXTURES "/groove.mid"); }
};

// A busy groove in sixteenths, `bars` bars of two seconds: the hi-hat on each, the kick on
// the eighths and three more, the snare on two and four with soft notes between, a tom
// run closing every fourth bar and a crash on every other; the velocities vary.
std::string busy_groove(int bars) {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> events;
    std::uint32_t wait = 0;
    for (int bar = 0; bar < bars; ++bar) {
        for (int i = 0; i < 16; ++i) {
            const int n = bar * 16 + i;
            std::vector<std::pair<int, int>> hits{{42, 70 + n * 37 % 41}};  // key, velocity
            if (i == 0 && bar % 2 == 0) hits.emplace_back(49, 110);
            if (i % 2 == 0 || i == 3 || i == 11 || i == 14) hits.emplace_back(36, 90 + n * 29 % 38);
            if (i == 4 || i == 12)
                hits.emplace_back(38, 120);
            else if (i % 2 == 1)
                hits.emplace_back(38, 30 + n * 13 % 31);
            if (bar % 4 == 3 && i >= 8) hits.emplace_back(std::array{48, 45, 41}[i % 3], 100 + n * 7 % 28);
            std::ranges::sort(hits);
            for (const auto& [key, velocity] : hits) {
                events.push_back({wait, {0x99, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)}});
                wait = 0;
            }
            wait += 24;  // a sixteenth at 96 ticks a quarter
        }
    }
    return midi_file(events);
}

THREADED_TEST_F(GrooveRender, MoreLimitingAllowedIsNeverQuieter) {
    // Past some gain the limiter takes more than it gives (its release holds the level
    // down after each hit), and the true peak moving from one hit to another makes the
    // loudness jagged along the gain, so the loudest result lies below the highest gain
    // allowed and a search can miss it: -14 LUFS, out of reach, must end no quieter as the
    // allowance grows, on the groove (a search that climbed to the highest gain went from
    // -15.8 LUFS with 12 dB to -21.2 with 100) and on a busy groove (a search that
    // steered by what each allowance kept ended at -15.32 LUFS with 12.5 dB and -15.43
    // with 13); -16 LUFS, reached on the groove with 12 dB, with any larger one.
    write_file(file("busy.mid"), busy_groove(8));
    struct Song {
        std::string name;
        Wav render;
        std::vector<double> allowances;
    };
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the render's threads are what is checked; the searches after
    // it run on this thread alone, and the other builds run them all.
    const std::vector<Song> songs = {{"groove", groove_render(), {12.0, 30.0}}};
    const std::vector<double> reaching = {30.0};
#else
    const std::vector<Song> songs = {
        {"groove", groove_render(), {0.0, 6.0, 12.0, 20.0, 30.0, 100.0}},
        {"busy groove", render_of(file("busy.mid").string(), "Radio Ready"), {12.0, 12.5, 13.0, 30.0}}};
    const std::vector<double> reaching = {12.0, 30.0, 100.0};
#endif
    for (const Song& song : songs) {
        ASSERT_GT(song.render.left.size(), 48000u) << song.name;
        double quietest_allowed = -std::numeric_limits<double>::infinity();
        for (const double most : song.allowances) {
            std::vector<float> left = song.render.left, right = song.render.right;
            const auto r = rhombel_core::loudness::level_to_trial(left, right, 48000, -14.0, most, 0.2);
            ASSERT_TRUE(r) << song.name << ", " << most;
            EXPECT_GE(r->after, quietest_allowed - 0.001) << song.name << ", " << most << " dB allowed: " << r->says();
            EXPECT_LE(r->peak, rhombel_core::loudness::HELD_PEAK_DB) << song.name << ", " << most;
            EXPECT_EQ(r->loud_as_it_goes, r->after < -14.05)
                << song.name << ", " << most << " dB allowed: " << r->says();
            quietest_allowed = std::max(quietest_allowed, r->after);
        }
    }
    for (const double most : reaching) {
        std::vector<float> left = songs[0].render.left, right = songs[0].render.right;
        const auto r = rhombel_core::loudness::level_to_trial(left, right, 48000, -16.0, most, 0.2);
        ASSERT_TRUE(r) << most;
        EXPECT_NEAR(r->after, -16.0, 0.05) << most << " dB allowed: " << r->says();
        EXPECT_FALSE(r->loud_as_it_goes) << most;
    }
}

TEST(BandLevel, QuietPassesLoudIsHeld) {
    rhombel_core::render::Rendered r;
    r.rate = 48000;
    for (int i = 0; i < 4800; ++i) {
        const float s = static_cast<float>(0.1 * std::sin(i * 0.05));
        r.left.push_back(s);
        r.right.push_back(-s);
    }
    const auto input = r.left;
    auto quiet = r;
    const float none = rhombel::band_level(quiet, 0.0f);
    EXPECT_EQ(none, 0.0f);
    EXPECT_FALSE(std::signbit(none));  // nothing taken is 0, not -0
    ASSERT_EQ(quiet.left.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(quiet.left[i], input[i], 1e-6) << i;
    EXPECT_NEAR(quiet.peak_db, 20 * std::log10(0.1), 0.01);

    auto loud = r;
    for (float& s : loud.left) s *= 5;
    for (float& s : loud.right) s *= 5;
    const float took = rhombel::band_level(loud, 12.0f);
    EXPECT_GT(took, 1.0f);
    for (float s : loud.left) ASSERT_LE(std::fabs(s), 0.891f * 0.5011872f + 1e-6f);
}

}  // namespace
