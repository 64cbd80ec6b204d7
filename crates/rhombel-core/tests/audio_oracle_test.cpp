// `decode` against sox: files that sox and the flac tool write in every common layout
// (8/16/24/32-bit integers, floats, mono, six channels, cut short) must decode to the
// samples sox itself reads from them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "rhombel_core/audio/decode.hpp"

namespace {

namespace fs = std::filesystem;
using rhombel_core::audio::decode;

// A file that cannot be opened reads as an empty vector, with no error here.
std::vector<char> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASSERT_EQ needs a function that returns void. When it fails it marks the test as failed and
// leaves only this helper, so the caller goes on. The tool's own error output is dropped; the
// failure shows the command line instead.
void run(const std::string& command) { ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command; }

// Sox's reading of a file as interleaved floats of all its channels.
std::vector<float> sox_floats(const fs::path& file) {
    // The raw file lies beside its source, so it goes away with the test's directory.
    const fs::path raw = file.string() + ".f32";
    run("sox '" + file.string() + "' -t f32 '" + raw.string() + "'");
    const auto bytes = read_bytes(raw);
    // The f32 output has no header: four bytes per sample, and the division drops an incomplete
    // last one.
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Reduces interleaved samples to the stereo layout that `decode` returns. With six channels it
// takes indices 0, 1, 6, 7 and so on; a mono sample is taken twice. An incomplete last frame is
// left out.
std::vector<float> first_two(const std::vector<float>& all, std::size_t channels) {
    std::vector<float> out;
    for (std::size_t i = 0; i + channels <= all.size(); i += channels) {
        out.push_back(all[i]);
        out.push_back(all[i + (channels > 1 ? 1 : 0)]);
    }
    return out;
}

TEST(AudioOracle, FilesFromSoxAndFlacDecodeAsSoxReadsThem) {
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("rhombel-oracle-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* sox_format;  // sox output options
        std::size_t channels;
        // False for floats, since FLAC stores integer samples only.
        bool flac_too;
    };
    const Case cases[] = {
        {"u8", "-b 8 -e unsigned-integer", 2, true},  {"s16", "-b 16 -e signed-integer", 2, true},
        {"s24", "-b 24 -e signed-integer", 2, true},  {"s32", "-b 32 -e signed-integer", 2, true},
        {"f32", "-b 32 -e floating-point", 2, false}, {"mono", "-b 16 -e signed-integer", 1, true},
        {"six", "-b 24 -e signed-integer", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path w = dir / (std::string(c.name) + ".wav");
        std::string tones;
        // Each channel gets its own pitch, 220 Hz, 440 Hz, 660 Hz and so on, so swapped or mixed
        // channels cannot match.
        for (std::size_t k = 0; k < c.channels; ++k) tones += " sine " + std::to_string(220 * (k + 1));
        run("sox -R -n -r 44100 -c " + std::to_string(c.channels) + " " + c.sox_format + " '" + w.string() +
            "' synth 0.1" + tones + " gain -1");
        const std::vector<float> want = first_two(sox_floats(w), c.channels);
        // 0.1 s at 44100 Hz is 4410 frames, or 8820 samples in stereo. Without this check an empty
        // reading by sox could be compared with nothing and pass.
        ASSERT_GT(want.size(), 8000u);

        std::vector<fs::path> files = {w};
        if (c.flac_too) {
            const fs::path f = dir / (std::string(c.name) + ".flac");
            // With blocks of 1024 samples the 4410 frames fill four blocks and part of a fifth, so
            // a file cut short still has whole blocks to decode.
            run("flac -s -f --no-padding --blocksize=1024 -o '" + f.string() + "' '" + w.string() + "'");
            files.push_back(f);
        }
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            const auto got = decode(file);
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->rate, 44100u);
            ASSERT_EQ(got->samples.size(), want.size());
            // The tolerance is below one 24-bit step, which is about 1.19e-7.
            for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got->samples[i], want[i], 1e-7) << i;

            // Cut at two thirds: the whole frames before the cut, no failure.
            const auto bytes = read_bytes(file);
            const fs::path cut = dir / ("cut-" + file.filename().string());
            // The temporary stream closes at the end of this statement, so the cut file is
            // complete on disk before `decode` opens it.
            std::ofstream(cut, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 2 / 3));
            const auto part = decode(cut);
            ASSERT_TRUE(part) << part.error();
            EXPECT_GT(part->samples.size(), want.size() / 3);
            EXPECT_LT(part->samples.size(), want.size());
            // Exact equality, unlike the comparison with sox: the same decoder reads the same
            // leading bytes.
            for (std::size_t i = 0; i < part->samples.size(); ++i) ASSERT_EQ(part->samples[i], got->samples[i]) << i;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
