// The frame painter allocates nothing per frame, in both shapes, with notes falling,
// keys lit and the progress bar running.
#include <gtest/gtest.h>

#include "rhombel/video/draw/painter.hpp"
#include "support/counting_new.hpp"

namespace {

using namespace rhombel::video;

TEST(VideoNoAlloc, SceneAllocatesNothing) {
    song::Song s;
    for (int i = 0; i < 400; ++i) {
        // A note lasts 0.4 s and the next starts 0.05 s later, so about eight overlap at a time.
        const double start = i * 0.05;
        s.notes.push_back({start, start + 0.4, static_cast<std::uint8_t>(21 + i % 88),
                           static_cast<std::uint8_t>(i % 12), static_cast<std::uint8_t>(1 + i % 127)});
    }
    // The last note (i = 399) runs from 19.95 to 20.35, just inside this length.
    s.length = 20.5;
    s.high_channels = true;
    for (const bool landscape : {false, true}) {
        draw::Look look;
        look.title = "No allocation";
        look.second_line = "per frame";
        look.tag = "Made with Rhombel";
        look.landscape = landscape;
        auto painter = draw::Painter::make(s, look);
        ASSERT_TRUE(painter.has_value()) << painter.error();
        draw::Picture frame(painter->layout.width, painter->layout.height, 0);
        // Counting starts only once the painter and picture exist, so their set-up is left out.
        g_news = 0;
        g_counting = true;
        // Quarter-second steps reach 22.25, so the last seven frames lie past the song's end.
        for (int f = 0; f < 90; ++f) {
            painter->scene(f / 4.0, frame);
        }
        // Switched off before the check, so nothing the assertion allocates is counted.
        g_counting = false;
        EXPECT_EQ(g_news.load(), 0u) << (landscape ? "landscape" : "vertical");
    }
}

}  // namespace
