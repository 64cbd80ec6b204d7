// The encoder's arithmetic and the job's names: frame counts, RGB to NV12, the saved
// video's name, and which temporaries the sweep may delete.
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/video/make/encode.hpp"
#include "rhombel/video/make/make.hpp"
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
