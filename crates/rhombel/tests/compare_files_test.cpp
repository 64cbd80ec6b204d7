// The compare tool's files and pieces, loading with loudness matching, the time texts
// and the --list lines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "file_test_support.hpp"
#include "rhombel/compare/load.hpp"
#include "rhombel/compare/run.hpp"
#include "rhombel/compare/set.hpp"
#include "rhombel/compare/time_text.hpp"
#include "rhombel/files/write_wav.hpp"
#include "rhombel/midiout/parse_time.hpp"

namespace {

namespace fs = std::filesystem;
using rhombel::compare::Set;
using test_support::ScratchDir;
using test_support::write_file;

// A stereo 32-bit float WAV file of `frames` frames of a sine.
void sine_wav(const fs::path& p, double amplitude, std::size_t frames, std::uint32_t rate = 48000, double hz = 440.0) {
    // Both channels carry the same signal, so the amplitude holds for left and right alike.
    std::vector<float> l(frames), r(frames);
    for (std::size_t i = 0; i < frames; ++i)
        l[i] = r[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    // A fatal assertion leaves only this helper, not the test that called it. The test then goes
    // on without the file and fails later, at the load.
    auto bytes = rhombel::float_wav({&l, &r}, rate);
    ASSERT_TRUE(bytes) << bytes.error();
    write_file(p, *bytes);
}

// Writes the grouping as one string, so that a case compares names, order and membership at once.
// Paths and the MIDI file are left out, and tests that need them check them separately.
std::string describe(const std::vector<Set>& sets) {
    std::string out;
    for (const auto& s : sets) {
        out += s.name + ":";
        for (const auto& v : s.versions) out += " [" + v.name + "]";
        out += ";";
    }
    return out;
}

// Checks the split of a stem into piece, number and the rest, and the fallback to one set called
// "files" when the stems do not form pieces.
TEST(CompareFiles, GroupsStemsIntoPiecesAndVersions) {
    struct Case {
        std::vector<const char*> stems;
        const char* want;
    };
    // The first five split: the number stays as typed ("01"), an empty rest leaves "01 " with its
    // space, and in "2024_song_1_x" the leading 2024 belongs to the piece name. The last four fall
    // back: piece b would have a single version, "mix_a" has no number, "take_1" has nothing after
    // its number, and "Song" and "song" differ in case, so each would stand alone.
    const Case cases[] = {
        {{"song_1_dry", "song_2_room"}, "song: [1 dry] [2 room];"},
        {{"a_1_x", "b_1_x", "a_2_x", "b_2_x"}, "a: [1 x] [2 x];b: [1 x] [2 x];"},
        {{"my_song_3_final_v2", "my_song_4_final_v2"}, "my_song: [3 final_v2] [4 final_v2];"},
        {{"2024_song_1_x", "2024_song_2_x"}, "2024_song: [1 x] [2 x];"},
        {{"song_01_", "song_02_"}, "song: [01 ] [02 ];"},
        {{"a_1_x", "a_2_x", "b_1_x"}, "files: [a_1_x] [a_2_x] [b_1_x];"},
        {{"mix_a", "mix_b"}, "files: [mix_a] [mix_b];"},
        {{"take_1", "take_2"}, "files: [take_1] [take_2];"},
        {{"Song_1_x", "song_2_x"}, "files: [Song_1_x] [song_2_x];"},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> files;
        files.reserve(c.stems.size());
        // None of these files is created, so the grouping has to work from the names alone.
        for (const char* s : c.stems) files.push_back(fs::path("d") / (std::string(s) + ".wav"));
        EXPECT_EQ(describe(rhombel::compare::group(files)), c.want) << c.stems.front();
    }
    // The version keeps the path as given.
    const auto sets = rhombel::compare::group({"x/a.flac", "b.WAV", "b.WAV"});
    // A path given twice stays as two versions, and the extension is dropped whatever its case.
    ASSERT_EQ(describe(sets), "files: [a] [b] [b];");
    EXPECT_EQ(sets[0].versions[0].path, fs::path("x/a.flac"));
}

// A folder gives its audio files in sorted order, while a file named directly keeps its place in
// the arguments.
TEST(CompareFiles, CollectsFoldersSortedAndFilesAsTyped) {
    ScratchDir dir;
    const auto d = dir.path() / "renders";
    fs::create_directory(d);
    // The extension matches in any case, so a_2_x.WAV is taken. The name ".wav" is a stem without
    // an extension to std::filesystem and is left out, as is the text file.
    for (const char* n : {"a_2_x.WAV", "B_1_x.wav", "a_1_x.flac", "notes.txt", ".wav"}) write_file(d / n, "x");
    // A folder whose name ends like an audio file must not be listed as one.
    fs::create_directory(d / "sub.wav");
    write_file(dir.path() / "other.mp3", "x");
    auto files = rhombel::compare::collect({d, dir.path() / "other.mp3"});
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> names;
    for (const auto& f : *files) names.push_back(f.filename().string());
    // Capitals sort before small letters, so B_1_x comes ahead of a_1_x. The mp3 follows because
    // its argument came second.
    EXPECT_EQ(names, (std::vector<std::string>{"B_1_x.wav", "a_1_x.flac", "a_2_x.WAV", "other.mp3"}));
    EXPECT_EQ((*files)[0], d / "B_1_x.wav");
    // B would have a single version and "other" has no number, so the whole list falls back to one
    // set.
    EXPECT_EQ(describe(rhombel::compare::group(*files)), "files: [B_1_x] [a_1_x] [a_2_x] [other];");

    // An empty message marks input that has to be accepted.
    struct Bad {
        std::vector<fs::path> paths;
        std::string message;
    };
    const std::string two = "give at least two audio files (or a folder holding them)";
    // A missing file is reported by its path even though the count of two is met. The same file
    // given twice counts as two files.
    const Bad bad[] = {
        {{}, two},
        {{dir.path() / "other.mp3"}, two},
        {{dir.path() / "other.mp3", dir.path() / "gone.wav"}, (dir.path() / "gone.wav").string() + ": not found"},
        {{dir.path() / "other.mp3", dir.path() / "other.mp3"}, ""},
    };
    for (const auto& b : bad) {
        auto got = rhombel::compare::collect(b.paths);
        if (b.message.empty()) {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), b.message);
        }
    }
}

// The lookup goes by the folder of the versions and the piece name. The WAV files named here are
// never written, so it cannot depend on them.
TEST(CompareFiles, FindsTheMidiFileBesideThePieceAndAddsMidiOut) {
    ScratchDir dir;
    const auto& d = dir.path();
    auto piece = [&](const char* name) {
        return Set{name, {{"1 x", d / "Song_1_x.wav"}, {"2 x", d / "Song_2_x.wav"}}, std::nullopt};
    };
    EXPECT_EQ(rhombel::compare::find_midi(piece("Song")), std::nullopt);
    // A lone MIDI file is taken whatever its name.
    write_file(d / "other.mid", "x");
    EXPECT_EQ(rhombel::compare::find_midi(piece("Song")), d / "other.mid");
    // With two MIDI files the name has to decide, and case is ignored: "song.MID" serves the piece
    // "Song".
    write_file(d / "song.MID", "x");
    EXPECT_EQ(rhombel::compare::find_midi(piece("Song")), d / "song.MID");
    EXPECT_EQ(rhombel::compare::find_midi(piece("Tune")), std::nullopt);  // two, neither named so

    // Only the piece with a MIDI file gets the extra version. It is numbered after the existing
    // ones, so two versions make it "3 MIDI out".
    std::vector<Set> sets{piece("Song"), piece("Tune")};
    // The port is found by part of its name in any case: "LoopBe" matches "loopbe internal". An
    // empty return means there is nothing to report.
    EXPECT_EQ(rhombel::compare::add_midi_out(sets, "LoopBe", {"Midi Through:0", "loopbe internal"}), "");
    EXPECT_EQ(describe(sets), "Song: [1 x] [2 x] [3 MIDI out];Tune: [1 x] [2 x];");
    EXPECT_EQ(sets[0].midi_file, d / "song.MID");
    EXPECT_EQ(sets[0].versions.back().path, d / "song.MID");
    EXPECT_EQ(sets[1].midi_file, std::nullopt);

    // Without a matching port the message lists the ports there are, and the sets stay unchanged.
    std::vector<Set> none{piece("Song")};
    EXPECT_EQ(rhombel::compare::add_midi_out(none, "loopbe", {"A", "B"}),
              "no MIDI out: there is no MIDI output port matching 'loopbe' (A, B)");
    EXPECT_EQ(describe(none), "Song: [1 x] [2 x];");
    // No piece here has a MIDI file, so the empty port list is no cause for a message.
    std::vector<Set> without{piece("Tune")};
    EXPECT_EQ(rhombel::compare::add_midi_out(without, "loopbe", {}), "");
}

// Loads the same sine at two levels and checks the shared length, the gains and the overviews,
// first with matching and then without.
TEST(CompareLoad, MatchesLoudnessAndPeaksAtMinusOneDb) {
    ScratchDir dir;
    const auto& d = dir.path();
    sine_wav(d / "a.wav", 0.5, 48000);
    sine_wav(d / "b.wav", 0.25, 52000);  // 6 dB quieter and longer
    sine_wav(d / "c.wav", 0.5, 48000);   // as a
    const Set set{"files", {{"a", d / "a.wav"}, {"b", d / "b.wav"}, {"c", d / "c.wav"}}, std::nullopt};
    auto piece = rhombel::compare::load(set, 48000.0, true);
    ASSERT_TRUE(piece) << piece.error();
    // The shortest version sets the length for all, so the 52000 frames of b are cut to 48000.
    EXPECT_EQ(piece->control.len, 48000u);
    // The gap is half a second: 24000 frames at 48000 Hz.
    EXPECT_EQ(piece->control.gap, 24000u);
    ASSERT_EQ(piece->gains_db.size(), 3u);
    // Half the amplitude needs 20 × log10(0.5 / 0.25) = 6.02 dB more gain. The tolerance leaves
    // room for b being measured over a different length.
    EXPECT_NEAR(piece->gains_db[1] - piece->gains_db[0], 6.02, 0.05);
    EXPECT_DOUBLE_EQ(piece->gains_db[0], piece->gains_db[2]);
    // All three now peak at -1 dBFS (the same level, the same peak).
    EXPECT_NEAR(piece->gains_db[0], 20.0 * std::log10(0.8912509381337456 / 0.5), 0.01);
    ASSERT_EQ(piece->overviews.size(), 3u);
    // 48000 frames over 600 columns are 80 frames each, while a 440 Hz cycle takes about 109. A
    // column therefore holds an RMS close to peak / √2, here about 0.63, but not exactly that.
    EXPECT_EQ(piece->overviews[0].size(), 600u);
    EXPECT_NEAR(piece->overviews[0][300], 0.8912509 / std::sqrt(2.0), 0.03);  // 80 frames: part of a cycle
    EXPECT_NEAR(piece->overviews[1][300], piece->overviews[0][300], 0.01);

    // Without matching every gain is 0 dB and the overview shows the file's own level, so b reads
    // about 0.25 / √2 = 0.18.
    auto own = rhombel::compare::load(set, 48000.0, false);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->gains_db, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_NEAR(own->overviews[1][300], 0.25 / std::sqrt(2.0), 0.01);
}

// Covers a file at another rate, a silent file, a version without audio, and the inputs that load
// must refuse.
TEST(CompareLoad, ResamplesSilencesAndRefuses) {
    ScratchDir dir;
    const auto& d = dir.path();
    sine_wav(d / "a.wav", 0.5, 44100, 44100);
    sine_wav(d / "b.wav", 0.0, 48000);
    // With two frames the length formula below gives (2 - 2) / r = 0 output frames, which is the
    // "too short" case. A file with no frames at all has its own message.
    sine_wav(d / "two.wav", 0.5, 2, 44100);
    sine_wav(d / "none.wav", 0.5, 0, 48000);
    // The text is no MIDI data, so the load succeeds only as long as it leaves the MIDI file
    // unread.
    write_file(d / "song.mid", "not read here");
    write_file(d / "bad.wav", "RIFF");

    // 44100 Hz at 48000: min(floor((F - 2) / r), floor(48000 × F / 44100)) frames.
    Set set{"song", {{"1 a", d / "a.wav"}, {"2 b", d / "b.wav"}, {"3 MIDI out", d / "song.mid"}}, d / "song.mid"};
    auto piece = rhombel::compare::load(set, 48000.0, true);
    ASSERT_TRUE(piece) << piece.error();
    // The silent file already runs at 48000 Hz and keeps its 48000 frames, so the resampled one is
    // shorter and sets the length.
    EXPECT_EQ(piece->control.len, 47997u);  // (44100 - 2) × 48000 / 44100 = 47997.8
    EXPECT_EQ(piece->gains_db.size(), 3u);
    EXPECT_EQ(piece->gains_db[1], 0.0);  // silence stays silence
    EXPECT_EQ(piece->gains_db[2], 0.0);
    // Version b is silent, so the mean square of the two is half that of a alone: sqrt((x² + 0) /
    // 2) = x / √2.
    ASSERT_EQ(piece->overviews.size(), 3u);
    // The MIDI-out version's overview is that of both audio versions together.
    EXPECT_NEAR(piece->overviews[2][100], piece->overviews[0][100] / std::sqrt(2.0), 1e-4);

    // The resampler reproduces a slow sine between its samples.
    const auto clip = rhombel::compare::resample(
        [] {
            std::vector<float> v;
            // Each value goes in twice, as left and right, because resample takes interleaved
            // stereo.
            for (int i = 0; i < 200; ++i) v.insert(v.end(), 2, static_cast<float>(std::sin(i * 0.05)));
            return v;
        }(),
        44100, 48000);
    // Output frame j reads the input at j × 0.91875. Frame 10 falls at 9.1875 and frame 101 at
    // about 92.79, so the expected values lie between input samples.
    for (std::size_t j : {std::size_t{10}, std::size_t{101}, std::size_t{150}})
        EXPECT_NEAR(clip.left[j], std::sin(static_cast<double>(j) * 44100.0 / 48000.0 * 0.05), 1e-4) << j;

    struct Bad {
        Set set;
        std::string message;
    };
    // The empty message stands for an error whose wording comes from the file reader. For that one
    // only the leading path is checked.
    const Bad bad[] = {
        {Set{"p", {{"a", d / "a.wav"}, {"b", d / "two.wav"}}, std::nullopt},
         (d / "two.wav").string() + ": the audio file is too short to compare"},
        {Set{"s", {{"a", d / "a.wav"}, {"b", d / "none.wav"}}, std::nullopt},
         (d / "none.wav").string() + ": the audio file is empty"},
        {Set{"q", {{"a", d / "a.wav"}, {"b", d / "bad.wav"}}, std::nullopt}, ""},
        {Set{"r", {{"m", d / "song.mid"}}, d / "song.mid"}, "r: no audio file to compare"},
    };
    for (const auto& b : bad) {
        auto got = rhombel::compare::load(b.set, 48000.0, true);
        ASSERT_FALSE(got);
        if (!b.message.empty())
            EXPECT_EQ(got.error(), b.message);
        else
            EXPECT_TRUE(got.error().starts_with((d / "bad.wav").string() + ": ")) << got.error();
    }
}

// A file at an absurd rate would be stretched past any memory (a 4 MB file at 1 Hz makes
// 48 billion frames at 48 kHz): refused, naming the file. So is a pipe, which is never
// waited on.
TEST(CompareLoad, RefusesAbsurdRatesAndPipesNamingTheFile) {
    ScratchDir dir;
    const auto& d = dir.path();
    sine_wav(d / "ok.wav", 0.5, 4800);
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((d / "pipe.wav").c_str(), 0600), 0);
    const struct {
        std::uint32_t rate;
        bool taken;
    } rates[] = {{1, false}, {7999, false}, {8000, true}, {768000, true}, {768001, false}, {100000000, false}};
    // Both limits are inclusive, and the rates one step outside them are refused. At 768000 Hz the
    // 4096 frames shrink to 4094 / 16 = 255, still enough to compare.
    for (const auto& r : rates) {
        const auto file = d / fmt::format("at_{}.wav", r.rate);
        sine_wav(file, 0.5, 4096, r.rate);
        auto got = rhombel::compare::load(Set{"p", {{"a", d / "ok.wav"}, {"b", file}}, std::nullopt}, 48000.0, true);
        if (r.taken) {
            EXPECT_TRUE(got) << r.rate << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << r.rate;
            EXPECT_EQ(got.error(),
                      fmt::format("{}: the sample rate is {} Hz; files of 8000 to 768000 Hz can be compared",
                                  file.string(), r.rate));
        }
    }
    auto piped =
        rhombel::compare::load(Set{"p", {{"a", d / "ok.wav"}, {"b", d / "pipe.wav"}}, std::nullopt}, 48000.0, true);
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error(), (d / "pipe.wav").string() + ": a pipe, not a regular file");
}

// Checks the display of times to a tenth and the reading of typed times, which accepts more forms
// than the display writes.
TEST(CompareTime, WritesTenthsAndReadsTypedTimes) {
    struct Out {
        double seconds;
        const char* text;
    };
    // Rounding comes before the split into minutes, so 59.96 gives "1:00.0" and not "0:60.0".
    // Negative times show as zero.
    for (const Out& o : {Out{0, "0:00.0"}, Out{5, "0:05.0"}, Out{127.5, "2:07.5"}, Out{720, "12:00.0"},
                         Out{59.96, "1:00.0"}, Out{119.95, "2:00.0"}, Out{59.94, "0:59.9"}, Out{-3, "0:00.0"}})
        EXPECT_EQ(rhombel::compare::time_text(o.seconds), o.text) << o.seconds;
    // 3624000 frames / 48000 = 75.5 s.
    EXPECT_EQ(rhombel::compare::frames_text(48000 * 75 + 24000, 48000.0), "1:15.5");

    struct In {
        const char* text;
        std::optional<double> seconds;
    };
    // Minutes may have a fraction (1.5 × 60 = 90), and spaces around a part are ignored. In
    // "1e308:0" the number itself fits, but 60 times it overflows to infinity, so the result has
    // to be checked as well as the parts.
    for (const In& i : {In{"1:04.2", 64.2}, In{"0:35.8", 35.8}, In{" 12 ", 12.0}, In{"1.5:00", 90.0}, In{"-3", -3.0},
                        In{"1:2:3", std::nullopt}, In{"1:", std::nullopt}, In{":30", std::nullopt},
                        In{"", std::nullopt}, In{"abc", std::nullopt}, In{" 1 : 30 ", 90.0},
                        // Finite times only, however far: no start or seek at NaN or infinity.
                        In{"1e308", 1e308}, In{"-1e308", -1e308}, In{"nan", std::nullopt}, In{"inf", std::nullopt},
                        In{"-Infinity", std::nullopt}, In{"1e400", std::nullopt}, In{"1e308:0", std::nullopt},
                        In{"0:nan", std::nullopt}}) {
        const auto got = rhombel::midiout::parse_time(i.text);
        // Both sides must agree on whether there is a time before the value is read below.
        ASSERT_EQ(got.has_value(), i.seconds.has_value()) << i.text;
        if (got) {
            EXPECT_NEAR(*got, *i.seconds, 1e-9) << i.text;
        }
    }
}

// Compares the whole text, so spacing and order count too.
TEST(CompareList, PrintsEachPieceWithItsVersions) {
    ScratchDir dir;
    const auto& d = dir.path();
    // 168000 frames are 3.5 s and the other file lasts 4 s. The heading shows the shorter, shared
    // length.
    sine_wav(d / "a.wav", 0.5, 48000 * 7 / 2);
    sine_wav(d / "b.wav", 0.25, std::size_t{48000} * 4);
    const Set set{"files", {{"a", d / "a.wav"}, {"a_much_longer_version_name_here", d / "b.wav"}}, std::nullopt};
    auto piece = rhombel::compare::load(set, 48000.0, false);
    ASSERT_TRUE(piece);
    // A short name is padded to a column. A longer one is printed in full and pushes the gain to
    // the right.
    EXPECT_EQ(rhombel::compare::list_lines(set, *piece, 48000.0),
              "files  (0:03.5)\n"
              "  1  a                         +0.0 dB  " +
                  (d / "a.wav").string() +
                  "\n"
                  "  2  a_much_longer_version_name_here  +0.0 dB  " +
                  (d / "b.wav").string() + "\n");
}

}  // namespace
