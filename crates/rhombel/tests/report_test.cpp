// The render report's and the load report's exact text, and the WAV files' bytes.
#include "rhombel/files/report.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "rhombel/files/write_wav.hpp"

namespace {

// Each field is set to a value whose printed form could go wrong: a quote and a backslash in the
// paths, whole numbers held as doubles, a tiny number and an infinite peak. Parameters print as a
// list of pairs, which keeps their order.
TEST(Report, PrettyTextWithKeysInOrder) {
    rhombel::Report r;
    r.input = "in \"x\".mid";
    r.output = "out\\y.flac";
    r.preset = "default";
    r.quality = "final";
    r.sample_rate = 48000;
    // 0.0 must keep its decimal point, and 1e-7 prints in exponent form without a padded exponent.
    r.params = {{"gain", 0.0}, {"tiny", 1e-7}};
    // JSON has no number for infinity, so the peak of minus infinity prints as null.
    r.stats = {3, 0, 2.5, -std::numeric_limits<double>::infinity()};
    r.render_seconds = 0.125;
    r.realtime_factor = 20.0;
    r.normalized_gain_db = -6.0;
    r.warnings = {"no notes in input", "tab\there"};
    EXPECT_EQ(r.json(),
              "{\n"
              "  \"input\": \"in \\\"x\\\".mid\",\n"
              "  \"output\": \"out\\\\y.flac\",\n"
              "  \"preset\": \"default\",\n"
              "  \"quality\": \"final\",\n"
              "  \"sample_rate\": 48000,\n"
              "  \"params\": [\n"
              "    [\n"
              "      \"gain\",\n"
              "      0.0\n"
              "    ],\n"
              "    [\n"
              "      \"tiny\",\n"
              "      1e-7\n"
              "    ]\n"
              "  ],\n"
              "  \"stats\": {\n"
              "    \"notes\": 3,\n"
              "    \"oscillators\": 0,\n"
              "    \"duration_seconds\": 2.5,\n"
              "    \"peak_dbfs\": null\n"
              "  },\n"
              "  \"render_seconds\": 0.125,\n"
              "  \"realtime_factor\": 20.0,\n"
              "  \"normalized_gain_db\": -6.0,\n"
              "  \"warnings\": [\n"
              "    \"no notes in input\",\n"
              "    \"tab\\there\"\n"
              "  ]\n"
              "}");
    // JSON demands escapes only below 0x20 and for the quote and backslash, so 0x7F passes through
    // raw. Control characters with a short form use it; the others take four hex digits.
    EXPECT_EQ(rhombel::json_string(std::string("\x01\x1f\b\f\n\r\x7f", 7)), "\"\\u0001\\u001f\\b\\f\\n\\r\x7f\"");
}

TEST(Report, LoadReportIsCompact) {
    // The load is a float printed as a double, so 0.1f shows its widened value
    // 0.10000000149011612; an infinite load becomes null.
    const rhombel_core::stream::BlockLoad blocks[] = {
        {0.1f, 3, 12}, {std::numeric_limits<float>::infinity(), 0, 65535}, {2.0f, 1, 0}};
    // The block length is 1024 frames over the rate: 1024 / 48000 = 0.021333 seconds.
    EXPECT_EQ(rhombel::load_report_json(48000, blocks),
              "{\"block_seconds\":0.021333333333333333,\"blocks\":["
              "{\"load\":0.10000000149011612,\"note_ons\":3,\"voices\":12},"
              "{\"load\":null,\"note_ons\":0,\"voices\":65535},"
              "{\"load\":2.0,\"note_ons\":1,\"voices\":0}]}");
    // The same 1024 frames last longer at 44100 and half as long at 96000 as at 48000; no blocks
    // still gives an empty list.
    EXPECT_EQ(rhombel::load_report_json(44100, {}), "{\"block_seconds\":0.023219954648526078,\"blocks\":[]}");
    EXPECT_EQ(rhombel::load_report_json(96000, {}), "{\"block_seconds\":0.010666666666666666,\"blocks\":[]}");
}

// Copies the bytes because an offset need not be aligned for the type. The value comes out in the
// host's byte order, so the checks on these little-endian fields need a little-endian host. The
// caller makes sure that four bytes exist at the offset.
std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

TEST(WavFile, HeadersAndSamples) {
    rhombel_core::render::Rendered r;
    r.rate = 44100;
    // Full scale both ways, a value over it, NaN, and halves and quarters that show the rounding.
    // The seventh sample has no partner on the right and must be dropped, leaving six frames.
    r.left = {1.0f, -1.0f, 1.5f, std::nanf(""), 0.5f, -0.25f, 0.1f};
    r.right = {0.0f, 0.0f, -3.0f, 0.0f, -0.5f, 0.0f};  // one frame shorter

    const auto s16 = rhombel::wav_bytes(r, rhombel::Format::S16);
    ASSERT_TRUE(s16);
    const std::string& a = *s16;
    // A 44-byte header and six frames of two 2-byte samples make 68 bytes. The size is asserted
    // first, since the reads below trust their offsets.
    ASSERT_EQ(a.size(), 44u + 6 * 4);
    EXPECT_EQ(a.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own eight bytes, the tag and the size field.
    EXPECT_EQ(u32(a, 4), a.size() - 8);
    EXPECT_EQ(a.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(a, 16), 16u);
    EXPECT_EQ(u16(a, 20), 1);
    EXPECT_EQ(u16(a, 22), 2);
    EXPECT_EQ(u32(a, 24), 44100u);
    EXPECT_EQ(u32(a, 28), 44100u * 4);
    EXPECT_EQ(u16(a, 32), 4);
    EXPECT_EQ(u16(a, 34), 16);
    EXPECT_EQ(a.substr(36, 4), "data");
    EXPECT_EQ(u32(a, 40), 24u);
    // Samples alternate left and right. The scale is 32767 both ways, so -1.0 gives -32767 and not
    // -32768; 1.5 and -3.0 are clamped and NaN becomes 0. 0.5 gives 16383.5, rounded to 16384.
    const std::int16_t want16[] = {32767, 0, -32767, 0, 32767, -32767, 0, 0, 16384, -16384, -8192, 0};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(static_cast<std::int16_t>(u16(a, 44 + 2 * i)), want16[i]) << i;

    for (const auto format : {rhombel::Format::S24, rhombel::Format::F32}) {
        const bool f32 = format == rhombel::Format::F32;
        const auto bytes = rhombel::wav_bytes(r, format);
        ASSERT_TRUE(bytes);
        const std::string& b = *bytes;
        const std::uint16_t depth = f32 ? 32 : 24;
        // The longer format chunk moves the samples to byte 68. Six stereo frames take 36 bytes at
        // 24 bits and 48 at 32.
        ASSERT_EQ(b.size(), 68u + 6 * 2 * depth / 8);
        EXPECT_EQ(u32(b, 4), b.size() - 8);
        EXPECT_EQ(u32(b, 16), 40u);
        EXPECT_EQ(u16(b, 20), 0xFFFE);
        EXPECT_EQ(u16(b, 22), 2);
        EXPECT_EQ(u32(b, 28), 44100u * 2 * depth / 8);
        EXPECT_EQ(u16(b, 32), 2 * depth / 8);
        EXPECT_EQ(u16(b, 34), depth);
        EXPECT_EQ(u16(b, 36), 22);
        EXPECT_EQ(u16(b, 38), depth);
        EXPECT_EQ(u32(b, 40), 3u);
        EXPECT_EQ(u16(b, 44), f32 ? 3 : 1);
        // The length is given because the text holds zero bytes, at which a plain C string would
        // end.
        EXPECT_EQ(b.substr(46, 14), std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14));
        EXPECT_EQ(b.substr(60, 4), "data");
        EXPECT_EQ(u32(b, 64), 6u * 2 * depth / 8);
        if (f32) {
            float third;
            // A float frame takes eight bytes, so this is the right sample of the third frame.
            std::memcpy(&third, b.data() + 68 + 8 * 2 + 4, 4);
            EXPECT_EQ(third, -3.0f);  // kept as it is
        } else {
            // Takes the index of a sample, left and right counted in turn, and extends its sign
            // from 24 bits: bytes worth 8388609 give 8388609 - 16777216 = -8388607.
            const auto at24 = [&](std::size_t i) {
                const auto* p = reinterpret_cast<const unsigned char*>(b.data() + 68 + 3 * i);
                std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
                return v >= 0x800000 ? v - 0x1000000 : v;
            };
            EXPECT_EQ(at24(0), 8388607);
            EXPECT_EQ(at24(2), -8388607);
            EXPECT_EQ(at24(5), -8388607);
            EXPECT_EQ(at24(6), 0);        // NaN
            EXPECT_EQ(at24(8), 4194304);  // 4194303.5 rounds away from zero
        }
    }
}

}  // namespace
