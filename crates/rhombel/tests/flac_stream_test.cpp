/*
 * Checks that sound handed over piece by piece ends as the same FLAC bytes that write_flac makes
 * from the whole, and that a stream dropped or failed leaves the target as it was. Samples come
 * from sound_of, and stream_into takes them through start, add for each piece and then finish. The
 * failure cases drive the stream by hand, because start succeeds even for a missing folder or a
 * refused rate, so finish is where the error must show.
 */
#include "support/threaded.hpp"
#include "rhombel/files/flac_stream.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/files/write_flac.hpp"

namespace {

using namespace test_support;
using rhombel::FlacStream;

struct Sound {
    std::vector<float> left, right;
};

Sound sound_of(std::size_t frames) {
    Sound s{std::vector<float>(frames), std::vector<float>(frames)};
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same noise on every run.
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = static_cast<float>(0.6 * std::sin(0.013 * static_cast<double>(i)));
        // The upper 24 bits fit a float exactly; dividing by 2^24 and taking off 0.5 gives values
        // from -0.5 to just below 0.5.
        s.right[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return s;
}

// The frames handed in pieces of `piece` frames (the last one shorter).
rhombel_core::Status stream_into(const fs::path& path, const Sound& s, std::size_t piece, unsigned bits) {
    auto stream = FlacStream::start(path, 48000, bits);
    if (!stream) return std::unexpected(stream.error());
    // With no frames the loop is skipped and finish follows start directly. `piece` must not be 0,
    // or `at` would never advance.
    for (std::size_t at = 0; at < s.left.size(); at += piece) {
        // 200003 frames in pieces of 70001 go in as 70001, 70001 and 60001.
        const std::size_t n = std::min(piece, s.left.size() - at);
        if (auto added = (*stream)->add(std::span(s.left).subspan(at, n), std::span(s.right).subspan(at, n)); !added)
            return added;
    }
    return (*stream)->finish();
}

THREADED_TEST(FlacStream, SameBytesAsTheWholeSoundWritten) {
    struct Case {
        std::size_t frames, piece;
        unsigned bits;
    };
    const Case cases[] = {
        {0, 1, 24},           // nothing at all
        {4097, 4097, 24},     // one piece, a one-frame last block
        {300000, 256, 24},    // many small pieces past the queue's length
        {200003, 70001, 16},  // pieces larger than the encoder's chunk, 16 bits
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const Sound s = sound_of(c.frames);
        rhombel_core::render::Rendered whole;
        whole.left = s.left;
        whole.right = s.right;
        whole.rate = 48000;
        // Both names are used again by each case, so later cases also replace files that already
        // exist.
        const auto want = dir.path() / "whole.flac";
        const auto got = dir.path() / "streamed.flac";
        ASSERT_TRUE(rhombel::write_flac(want, whole, c.bits)) << c.frames;
        ASSERT_TRUE(stream_into(got, s, c.piece, c.bits)) << c.frames;
        EXPECT_EQ(read_file(got), read_file(want)) << c.frames << " frames in pieces of " << c.piece;
    }
    EXPECT_EQ(leftovers(dir.path()).size(), 0u);
}

THREADED_TEST(FlacStream, AbandonedOrFailedLeavesTheOldFileAndNoTemporary) {
    const Sound s = sound_of(100000);
    // Dropped part way without finish: the old take stays.
    {
        ScratchDir dir;
        const auto path = dir.path() / "song.flac";
        write_file(path, "previous take");
        {
            // The inner block destroys the stream before the checks below read the folder.
            auto stream = FlacStream::start(path, 48000, 24);
            ASSERT_TRUE(stream);
            ASSERT_TRUE((*stream)->add(s.left, s.right));
        }
        EXPECT_EQ(read_file(path), "previous take");
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
    // A folder that is missing: the system's text, from add or at the latest from finish.
    {
        ScratchDir dir;
        auto stream = FlacStream::start(dir.path() / "missing" / "song.flac", 48000, 24);
        ASSERT_TRUE(stream);
        rhombel_core::Status r = (*stream)->add(s.left, s.right);
        // The first add may succeed before the failure is known, so a second one gives it another
        // chance to show; neither has to fail.
        if (r) r = (*stream)->add(s.left, s.right);
        const rhombel_core::Status finished = (*stream)->finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error(), "No such file or directory");
        if (!r) {
            EXPECT_EQ(r.error(), "No such file or directory");
        }
        EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    }
    // A rate the writer refuses.
    {
        ScratchDir dir;
        const auto path = dir.path() / "song.flac";
        write_file(path, "old");
        auto stream = FlacStream::start(path, 192000, 24);
        ASSERT_TRUE(stream);
        (void)(*stream)->add(s.left, s.right);
        // The result of add is ignored above, since only finish is required to report the refusal.
        const rhombel_core::Status finished = (*stream)->finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error(), "FLAC encoding failed: the sample rate 192000 Hz is above 96000 Hz");
        EXPECT_EQ(read_file(path), "old");
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
}

}  // namespace
