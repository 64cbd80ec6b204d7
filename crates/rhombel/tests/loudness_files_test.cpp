// The loudness subcommand's body on files written by the test: EBU Tech 3341 tones, the
// levelling trial, silent and short files, the text and JSON forms, and the first
// failure, which names the path once and ends the run.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "../../rhombel-core/tests/audio_files.hpp"
#include "rhombel/jobs/loudness_files.hpp"
#include "rhombel/files/write_wav.hpp"
#include "rhombel_core/loudness/true_peak.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using rhombel::measure_loudness;

// A 1 kHz stereo sine (its loudness lies a few thousandths of a dB under its peak, so the
// peak over loudness rounds to 0.0, written without a sign) at `dbfs` (peak) for
// `seconds` at 48 kHz, both channels alike.
std::vector<float> tone(double dbfs, double seconds) {
    const double a = std::pow(10.0, dbfs / 20.0);
    std::vector<float> s(static_cast<std::size_t>(seconds * 48000));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(a * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
    return s;
}

class Files {
public:
    Files() : dir_(fs::temp_directory_path() / ("rhombel-loudness-test-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Files() { fs::remove_all(dir_); }
    fs::path wav(const std::string& name, const std::vector<float>& left, const std::vector<float>& right) const {
        const auto bytes = rhombel::float_wav({&left, &right}, 48000);
        return write(name, std::string_view(*bytes));
    }
    fs::path write(const std::string& name, std::string_view bytes) const {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

// What the files give on the output; with `errors`, the error stream and the failure
// that ended the run (without it, every file must be measured without a word).
struct Errors {
    std::string text;
    std::optional<rhombel::LoudnessFailure> failure;
};
std::string run(const std::vector<fs::path>& files, std::optional<double> to, bool as_json, Errors* errors = nullptr) {
    std::ostringstream out, err;
    const auto s = measure_loudness(files, to, as_json, out, err);
    if (errors) {
        *errors = {err.str(), s ? std::nullopt : std::optional(s.error())};
    } else {
        EXPECT_TRUE(s) << s.error().message;
        EXPECT_EQ(err.str(), "");
    }
    return out.str();
}

std::string pad44(const std::string& name) { return name + std::string(44 - name.size(), ' '); }

TEST(LoudnessFiles, TonesOfTech3341AsTextAndJson) {
    Files files;
    const auto a = tone(-23, 3), b = tone(-33, 3);
    const fs::path p23 = files.wav("tone-23.wav", a, a);
    const fs::path p33 = files.wav("tone-33.wav", b, b);
    // The same tone as 24-bit FLAC reads the same.
    std::vector<std::int32_t> ints(2 * a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ints[2 * i] = ints[2 * i + 1] = static_cast<std::int32_t>(std::lround(a[i] * 8388608.0));
    const auto flac = audio_files::encode_flac(ints, 2, 24, 48000, 4096);
    const fs::path pf = files.write(
        "tone-23.flac", std::string_view(reinterpret_cast<const char*>(flac.bytes.data()), flac.bytes.size()));

    EXPECT_EQ(run({p23, p33, pf}, std::nullopt, false),
              pad44("tone-23.wav") + "  -23.0 LUFS   true peak -23.0 dB   peak over loudness  0.0 dB\n" +
                  pad44("tone-33.wav") + "  -33.0 LUFS   true peak -33.0 dB   peak over loudness  0.0 dB\n" +
                  pad44("tone-23.flac") + "  -23.0 LUFS   true peak -23.0 dB   peak over loudness  0.0 dB\n");

    const std::string text = run({p23, p33}, std::nullopt, true);
    const json parsed = json::parse(text);
    ASSERT_EQ(parsed.size(), 2u);
    const double want[] = {-23.0, -33.0};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(parsed[i]["lufs"].get<double>(), want[i], 0.1);
        EXPECT_NEAR(parsed[i]["true_peak"].get<double>(), want[i], 0.05);
        EXPECT_EQ(parsed[i]["seconds"], 3.0);
        EXPECT_TRUE(parsed[i]["levelled"].is_null());
    }
    EXPECT_EQ(parsed[0]["file"], p23.string());
    EXPECT_TRUE(
        text.starts_with("[\n  {\n    \"file\": \"" + p23.string() + "\",\n    \"levelled\": null,\n    \"lufs\": -2"));
    EXPECT_TRUE(text.ends_with("\n  }\n]\n"));
}

TEST(LoudnessFiles, TrialLineAndLevelledObject) {
    Files files;
    const auto a = tone(-23, 3);
    const fs::path p = files.wav("tone.wav", a, a);
    const std::string text = run({p}, -14.0, false);
    EXPECT_EQ(text, pad44("tone.wav") + "  -23.0 LUFS   true peak -23.0 dB   peak over loudness  0.0 dB\n" +
                        std::string(45, ' ') +
                        "-14.0 LUFS, true peak -14.0 dB (+9.0 dB from -23.0 LUFS; no limiting)\n");

    const json parsed = json::parse(run({p}, -14.0, true));
    const json& l = parsed[0]["levelled"];
    ASSERT_TRUE(l.is_object());
    EXPECT_EQ(l.size(), 5u);
    EXPECT_NEAR(l["gain"].get<double>(), 9.0, 0.05);
    EXPECT_NEAR(l["lufs"].get<double>(), -14.0, 0.05);
    EXPECT_NEAR(l["true_peak"].get<double>(), -14.0, 0.05);
    EXPECT_EQ(l["limited"], 0.0);
    EXPECT_EQ(l["limited_share"], 0.0);

    // A target above the ceiling, on the tone with a 5 ms burst 17 dB over it each second
    // (limiting a steady tone buys no loudness, so the trial would not limit it): the
    // limiter works and the peak is held to -1 dB.
    std::vector<float> bursts = a;
    for (std::size_t i = 0; i < bursts.size(); ++i)
        if (i % 48000 < 240) bursts[i] *= 7.0f;
    const fs::path b = files.wav("bursts.wav", bursts, bursts);
    const json loud = json::parse(run({b}, 0.0, true))[0]["levelled"];
    EXPECT_GT(loud["limited"].get<double>(), 0.05);
    EXPECT_LE(loud["true_peak"].get<double>(), -1.0 + 1e-9);
}

TEST(LoudnessFiles, TruePeakIsTheFineMetersBetweenSamples) {
    // A band-limited crest of 0.5 between two samples over a quiet tone, as a drum's
    // attack has: the four-times measure reads it well under its height, a meter that
    // reads a peak low says a file is under -1 dB when it is over.
    Files files;
    std::vector<float> left = tone(-30, 3), right = left;
    for (std::size_t n = 0; n < left.size(); ++n) {
        const double t = static_cast<double>(n) - 48000.5;
        if (std::abs(t) >= 400) continue;
        const double pt = std::numbers::pi * 0.9 * t;
        left[n] += static_cast<float>(0.5 * std::sin(pt) / pt * (0.5 + 0.5 * std::cos(std::numbers::pi * t / 400)));
    }
    const double fine = rhombel_core::loudness::fine_true_peak_db(left, right);
    ASSERT_GT(fine - rhombel_core::loudness::true_peak_db(left, right), 0.1) << "the fixture shows no fault";
    const fs::path p = files.wav("crest.wav", left, right);
    const json parsed = json::parse(run({p}, std::nullopt, true));
    EXPECT_EQ(parsed[0]["true_peak"].get<double>(), fine);
    EXPECT_NE(run({p}, std::nullopt, false).find(fmt::format("true peak {:+5.1f} dB", fine)), std::string::npos);
}

TEST(LoudnessFiles, SilentShortAndNoFiles) {
    Files files;
    const std::vector<float> silence(48000, 0.0f);
    const auto short_tone = tone(-20, 0.2);
    const auto faint = tone(-80, 1);
    const fs::path ps = files.wav("silence.wav", silence, silence);
    const fs::path pt = files.wav("short.wav", short_tone, short_tone);
    const fs::path pf = files.wav("faint.wav", faint, faint);
    // What has no loudness keeps the line's layout: -inf LUFS, and a peak over loudness
    // of inf, or NaN where the true peak is -inf too. The trial gives it no second line.
    EXPECT_EQ(run({ps, pt, pf}, -14.0, false),
              pad44("silence.wav") + "   -inf LUFS   true peak  -inf dB   peak over loudness  NaN dB\n" +
                  pad44("short.wav") + "   -inf LUFS   true peak -20.0 dB   peak over loudness  inf dB\n" +
                  pad44("faint.wav") + "   -inf LUFS   true peak -80.0 dB   peak over loudness  inf dB\n");
    const json parsed = json::parse(run({ps, pt}, -14.0, true));
    EXPECT_TRUE(parsed[0]["lufs"].is_null());
    EXPECT_TRUE(parsed[0]["true_peak"].is_null());
    EXPECT_TRUE(parsed[0]["levelled"].is_null());
    EXPECT_EQ(parsed[0]["seconds"], 1.0);
    EXPECT_TRUE(parsed[1]["lufs"].is_null());
    EXPECT_TRUE(parsed[1]["levelled"].is_null());
    EXPECT_NEAR(parsed[1]["true_peak"].get<double>(), -20.0, 0.05);

    EXPECT_EQ(run({}, std::nullopt, false), "");
}

TEST(LoudnessFiles, NamesLongAndIllFormed) {
    Files files;
    const auto a = tone(-23, 0.5);
    const std::string long_name(50, 'x');
    const fs::path pl = files.wav(long_name + ".wav", a, a);
    const fs::path pb = files.wav("b\xFF\xFE.wav", a, a);
    const std::string text = run({pl, pb}, std::nullopt, false);
    EXPECT_TRUE(text.starts_with(long_name + ".wav  -23.0 LUFS")) << text;
    EXPECT_NE(text.find("\nb\xEF\xBF\xBD\xEF\xBF\xBD.wav" + std::string(44 - 7, ' ') + "  -23.0 LUFS"),
              std::string::npos)
        << text;
    const json parsed = json::parse(run({pb}, std::nullopt, true));
    EXPECT_EQ(parsed[0]["file"], files.dir().string() + "/b\xEF\xBF\xBD\xEF\xBF\xBD.wav");
}

TEST(LoudnessFiles, TheFirstFileThatCannotBeReadEndsTheRun) {
    Files files;
    const auto a = tone(-23, 0.5);
    const fs::path good = files.wav("good.wav", a, a);
    const fs::path bad = files.write("bad.wav", "RIFF....WAVX");
    const fs::path missing = files.dir() / "missing.flac";
    const std::string line = pad44("good.wav") + "  -23.0 LUFS   true peak -23.0 dB   peak over loudness  0.0 dB\n";

    // The failure names the path once; the files after it are not measured, the lines
    // before it stay. With --json nothing is printed at all.
    const struct {
        std::vector<fs::path> files;
        bool json;
        std::string out, failure;
    } cases[] = {
        {{good, bad, good}, false, line, bad.string() + ": Ill-formed WAVE file: no WAVE tag found"},
        {{good, missing, good}, false, line, missing.string() + ": No such file or directory"},
        {{missing, good}, false, "", missing.string() + ": No such file or directory"},
        {{good, missing, good}, true, "", missing.string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        Errors errors;
        EXPECT_EQ(run(c.files, std::nullopt, c.json, &errors), c.out);
        EXPECT_EQ(errors.text, "");
        ASSERT_TRUE(errors.failure);
        EXPECT_EQ(errors.failure->code, 1);
        EXPECT_EQ(errors.failure->message, c.failure);
    }
}

TEST(LoudnessFiles, AFileReadInPartIsMeasuredWithAWarning) {
    Files files;
    const auto a = tone(-23, 2);
    const auto whole = rhombel::float_wav({&a, &a}, 48000);
    // Cut a quarter of the way into the data: half a second of the two stays.
    const std::size_t cut = 68 + 48000 * 8 / 2;
    const fs::path p = files.write("cut.wav", std::string_view(*whole).substr(0, cut));
    Errors errors;
    const std::string text = run({p}, std::nullopt, false, &errors);
    EXPECT_FALSE(errors.failure);
    EXPECT_EQ(errors.text, "warning: " + p.string() +
                               ": read only the first 0.50 s: the file ends 192000 bytes into its data chunk of "
                               "768000 bytes\n");
    EXPECT_TRUE(text.starts_with(pad44("cut.wav") + "  -23.0 LUFS")) << text;
    const json parsed = json::parse(run({p}, std::nullopt, true, &errors));
    EXPECT_EQ(parsed[0]["seconds"], 0.5);
    EXPECT_EQ(parsed[0]["warning"], errors.text.substr(9, errors.text.size() - 10));
}

TEST(LoudnessFiles, ShownNames) {
    const std::pair<const char*, const char*> names[] = {
        {"a/b.wav", "b.wav"},
        {"b.wav/", "b.wav"},
        {"a/.", "a"},
        {"./x.flac", "x.flac"},
        {".", ""},
        {"..", ""},
        {"/", ""},
        {"a/..", ""},
        {"", ""},
        {"a//b.wav", "b.wav"},
        {"a/ev\nil\x1b[2J.wav", "ev\\nil\\u{1b}[2J.wav"},
    };
    for (const auto& [path, want] : names) EXPECT_EQ(rhombel::shown_file_name(path), want) << path;
}

}  // namespace
