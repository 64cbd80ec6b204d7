// WAV files of float samples built in memory: the header, padding of short channels and
// the refusal of data beyond the header's 32-bit lengths.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel/files/write_wav.hpp"

namespace {

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v;
    // Copying avoids a misaligned read. The bytes are taken in the host's order, so the checks
    // expect a little-endian machine.
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(FloatWav, HeaderFramesAndPadding) {
    const std::vector<float> a = {1.0f, 2.0f, 3.0f}, b = {4.0f};
    const auto bytes = rhombel::float_wav({&a, &b}, 44100);
    ASSERT_TRUE(bytes);
    const std::string& w = *bytes;
    // The longer channel sets 3 frames, each with 2 samples of 4 bytes: 68 + 24 = 92 bytes, and
    // the RIFF length below is 84.
    ASSERT_EQ(w.size(), 68u + 3 * 2 * 4);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(w, 4), w.size() - 8);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    // The explicit length keeps the zero bytes, at which the literal would otherwise end. The rate
    // in bytes is 44100 * 2 * 4 = 352800.
    EXPECT_EQ(w.substr(16, 28),
              std::string("\x28\0\0\0\xFE\xFF\x02\0\x44\xAC\0\0\x20\x62\x05\0\x08\0\x20\0\x16\0\x20\0\x03\0\0\0", 28));
    EXPECT_EQ(w.substr(44, 16), std::string("\x03\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16));
    EXPECT_EQ(w.substr(60, 4), "data");
    EXPECT_EQ(u32(w, 64), 24u);
    std::vector<float> frames(6);
    std::memcpy(frames.data(), w.data() + 68, 24);
    EXPECT_EQ(frames, (std::vector<float>{1.0f, 4.0f, 2.0f, 0.0f, 3.0f, 0.0f}));
}

TEST(FloatWav, RefusesWhatTheHeaderCannotHold) {
    const std::vector<float> a = {1.0f};
    const std::vector<const std::vector<float>*> eight(8, &a);
    // One frame is 8 * 4 = 32 bytes, so the data itself is tiny; 268435455 * 32 = 8589934560 is
    // what exceeds 4294967295.
    const auto refused = rhombel::float_wav(eight, 0xFFFFFFFFu / 16);  // bytes per second beyond 32 bits
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "too much sound for a WAV file (1 frames of 8 channels at 268435455 Hz)");
}

}  // namespace
