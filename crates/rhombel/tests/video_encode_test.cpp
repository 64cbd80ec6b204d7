// The encoder's arithmetic and the job's names: frame counts, RGB to NV12, the saved
// video's name, and which temporaries the sweep may delete.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/video/make/encode.hpp"
#include "rhombel/video/make/make.hpp"
#include "rhombel/video/make/pace.hpp"
#include "rhombel/video/make/progress.hpp"
#include "rhombel/video/make/sound.hpp"

namespace {

using namespace rhombel::video;

TEST(VideoEncode, FrameAndSoundCounts) {
    EXPECT_EQ(make::frame_count(60.0, true), 1905u);
    EXPECT_EQ(make::frame_count(60.0, false), 1860u);
    EXPECT_EQ(make::frame_count(0.02, false), 61u);  // 2.02 s
    EXPECT_EQ(make::sound_frames(2.02), 96960u);
    EXPECT_EQ(make::frame_count(-10.0, false), 0u);
    const make::Progress fresh;
    EXPECT_EQ(fresh.permille.load(), 0u);
    EXPECT_EQ(fresh.seconds_left.load(), 0xFFFFFFFFu);
    EXPECT_FALSE(fresh.cancelled());
}

TEST(VideoEncode, Nv12FromRgb) {
    struct Case {
        std::uint8_t r, g, b;
        std::uint8_t y, u, v;
    };
    const Case cases[] = {
        {255, 0, 0, 63, 102, 240},
        {255, 255, 255, 235, 128, 128},
        {0, 0, 0, 16, 128, 128},
        {0, 0, 255, 32, 240, 118},
    };
    for (const Case& c : cases) {
        draw::Picture p(2, 2, draw::rgb(c.r, c.g, c.b));
        std::vector<std::uint8_t> nv12;
        make::to_nv12(p, nv12);
        ASSERT_EQ(nv12.size(), 6u);
        EXPECT_EQ(nv12[0], c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(nv12[3], c.y);
        EXPECT_EQ(nv12[4], c.u);
        EXPECT_EQ(nv12[5], c.v);
    }
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
    return buf;
}

// The frames' time left from an encoder that holds `delay` frames and then gives one back
// for each it takes at `rate` frames a second (libx264 holds some forty): the encode's
// ticks every 30 frames handed over, as its loop makes them.
struct Encoder {
    double rate;
    std::uint64_t delay;
    double busy_from = 1e300;  // from this many frames handed over, half as fast
    std::uint64_t handed = 0;
    double seconds = 0.0;
    std::uint64_t done = 0;

    void take() {
        ++handed;
        if (handed > delay) {
            seconds += (static_cast<double>(handed) > busy_from ? 2.0 : 1.0) / rate;
            ++done;
        }
    }
    // The true time left: the frames not given back, the last `delay` drained at the end.
    [[nodiscard]] double left(std::uint64_t frames) const {
        double t = 0.0;
        for (std::uint64_t f = done + delay + 1; f <= frames + delay; ++f)
            t += (static_cast<double>(f) > busy_from ? 2.0 : 1.0) / rate;
        return t;
    }
};

TEST(VideoEncode, TimeLeftFallsWithTheWork) {
    constexpr std::uint64_t frames = 1800;
    // A steady encoder: the estimate is the true time left at every tick once frames come
    // back, never rising. Timing the frames handed over instead (the estimate before) said
    // 0:00 left at the first tick, with 36 s to go, and rose to 0:26 by frame 300.
    {
        Encoder enc{50.0, 40};
        make::Pace pace(frames);
        std::optional<double> last;
        for (std::uint64_t j = 0; j < frames; ++j) {
            enc.take();
            if (j == 0 || j % 30 != 0) continue;
            const auto left = pace.left(enc.seconds, enc.done);
            if (enc.done < make::Pace::MIN_SPAN) {
                EXPECT_FALSE(left) << j;
                continue;
            }
            if (!left) continue;
            EXPECT_NEAR(*left, enc.left(frames), 1e-6) << j;
            if (last) {
                EXPECT_LE(*left, *last) << j;
            }
            last = left;
        }
        EXPECT_TRUE(last);
    }
    // A machine that becomes busier halfway: within the window of ticks the estimate has
    // the new pace, and from then on the true time left again.
    {
        Encoder enc{50.0, 40, 900.0};
        make::Pace pace(frames);
        for (std::uint64_t j = 0; j < frames; ++j) {
            enc.take();
            if (j == 0 || j % 30 != 0) continue;
            const auto left = pace.left(enc.seconds, enc.done);
            if (j >= 960 + 30 * make::Pace::MARKS) {
                ASSERT_TRUE(left) << j;
                EXPECT_NEAR(*left, enc.left(frames), 1e-6) << j;
            }
        }
    }
}

// The end card's fade-in through its table gives each byte of the blend's plain
// arithmetic, for every pair of bytes, at weights between 0 and 1 and at 1 (the card).
TEST(VideoEncode, FadeInIsThePlainBlend) {
    draw::Picture frame(256, 256, 0), card(256, 256, 0);
    for (std::size_t i = 0; i < frame.bytes.size(); i += 3) {
        const std::size_t pair = i / 3;
        frame.bytes[i] = frame.bytes[i + 1] = frame.bytes[i + 2] = static_cast<std::uint8_t>(pair / 256);
        card.bytes[i] = card.bytes[i + 1] = card.bytes[i + 2] = static_cast<std::uint8_t>(pair % 256);
    }
    std::vector<std::uint8_t> table;
    for (const double a : {0.0, 1.0 / 18.0, 0.5, 17.0 / 18.0, 1.0}) {
        draw::Picture blended = frame;
        make::fade_in(blended, card, a, table);
        for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
            const double f = frame.bytes[i];
            const double want = std::clamp(std::round((card.bytes[i] - f) * a + f), 0.0, 255.0);
            ASSERT_EQ(blended.bytes[i], static_cast<std::uint8_t>(want)) << "a " << a << ", byte " << i;
        }
    }
}

TEST(VideoJob, SavedNamesNeverCollide) {
    test_support::ScratchDir dir;
    const auto& d = dir.path();
    const std::string date = today();
    EXPECT_EQ(make::unused(d, "My Song"), d / ("My_Song_" + date + ".mp4"));
    EXPECT_EQ(make::unused(d, "F\u00FCr Elise 2"), d / ("F\u00FCr_Elise_2_" + date + ".mp4"));
    EXPECT_EQ(make::unused(d, "a\tb"), d / ("ab_" + date + ".mp4"));
    EXPECT_EQ(make::unused(d, "?!."), d / ("video_" + date + ".mp4"));
    // Long titles are cut to 160 bytes on a character's boundary, whatever the script.
    const std::string kanji = "\u95A2\u6570\u578B";  // three characters of three bytes each
    std::string japanese, accented = "a";
    for (int i = 0; i < 67; ++i) japanese += kanji;      // 201 characters
    for (int i = 0; i < 199; ++i) accented += "\u00E9";  // 200 characters, 399 bytes
    EXPECT_EQ(make::unused(d, japanese), d / (japanese.substr(0, 159) + "_" + date + ".mp4"));  // 53 of them
    EXPECT_EQ(make::unused(d, accented), d / (accented.substr(0, 159) + "_" + date + ".mp4"));  // "a" and 79
    EXPECT_EQ(make::unused(d, std::string(300, 'x')), d / (std::string(160, 'x') + "_" + date + ".mp4"));
    test_support::write_file(d / ("x_" + date + ".mp4"), "");
    EXPECT_EQ(make::unused(d, "x"), d / ("x_" + date + "_2.mp4"));
    // A dangling link counts as taken too: the file system reports on it.
    std::filesystem::create_symlink(d / "nowhere", d / ("x_" + date + "_2.mp4"));
    EXPECT_EQ(make::unused(d, "x"), d / ("x_" + date + "_3.mp4"));
}

}  // namespace
