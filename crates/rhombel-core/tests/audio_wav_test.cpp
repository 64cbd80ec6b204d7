// The WAV reader on files written byte by byte: every sample layout, files that break
// off or state huge lengths, skipped chunks, and every refusal.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_files.hpp"
#include "rhombel_core/audio/stereo.hpp"
#include "rhombel_core/audio/wav.hpp"

namespace {

using namespace audio_files;
using rhombel_core::audio::stereo;
using rhombel_core::audio::wav;

// The size of one 16-bit step and, below, of one 24-bit step. Both are powers of two, so products
// such as 32767 * k15 are exact in a float and the tests can compare with EXPECT_EQ rather than a
// tolerance.
constexpr float k15 = 1.0f / 32768.0f;
constexpr float k23 = 1.0f / 8388608.0f;

// Takes `a` by value and appends to that copy, so the caller's bytes stay as they were.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Stereo, ChannelCountsGiveTheirFrames) {
    struct Case {
        const char* name;
        std::vector<float> in;
        std::size_t channels;
        std::vector<float> want;
    };
    // An incomplete last group counts as a frame as soon as it holds the two samples that are
    // kept. With six channels, eight samples leave 7 and 8 over, which form a frame; seven samples
    // leave only 7, which is dropped. Zero channels must give an empty result, not a division by
    // zero or an endless loop.
    const Case cases[] = {
        {"mono doubles", {1, 2, 3}, 1, {1, 1, 2, 2, 3, 3}},
        {"stereo as it is", {1, 2, 3, 4}, 2, {1, 2, 3, 4}},
        {"stereo, odd sample dropped", {1, 2, 3}, 2, {1, 2}},
        {"three keeps two", {1, 2, 3, 4, 5, 6}, 3, {1, 2, 4, 5}},
        {"incomplete group of two still a frame", {1, 2, 3, 4, 5, 6, 7, 8}, 6, {1, 2, 7, 8}},
        {"incomplete group of one dropped", {1, 2, 3, 4, 5, 6, 7}, 6, {1, 2}},
        {"no channels", {1, 2, 3}, 0, {}},
        {"nothing", {}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stereo(c.in, c.channels), c.want);
    }
}

TEST(WavDecode, LayoutsGiveTheirSamples) {
    // The 16 common bytes followed by a two-byte extension length of 0.
    const Bytes pcm18 = concat(fmt_common(1, 2, 48000, 4, 16), {0, 0});
    // An extension length of 22 accounts for the rest of a 40-byte header: 16 + 2 + 22. The format
    // tag stays 1, so the file must read as plain 16-bit PCM although the extension behind it is
    // filled with zeros.
    Bytes pcm40 = concat(fmt_common(1, 2, 48000, 4, 16), {22, 0});
    pcm40.resize(40, 0);
    struct Case {
        const char* name;
        Bytes file;
        std::vector<float> want;
        std::uint32_t rate;
    };
    // Where 24 bits sit in a 4-byte container depends on the header. With the extensible one they
    // are at the top: 0x12400000 / 2^31 = 0.142578125. With a plain header they are the low three
    // bytes: 0x00C00000 is -4194304 as a signed 24-bit number, and divided by 8388608 gives -0.5.
    // Eight-bit samples are unsigned, so 255 gives (255 - 128) / 128.
    const Case cases[] = {
        {"16-bit, -32768 is -1", simple_wav(1, 2, 44100, 2, 16, le_samples({-32768, 32767, 0, 1}, 2)),
         {-1.0f, 32767 * k15, 0.0f, k15}, 44100},
        {"24-bit in 3 bytes", simple_wav(1, 2, 48000, 3, 24, le_samples({8388607, -8388608}, 3)),
         {8388607 * k23, -1.0f}, 48000},
        {"24 valid bits in 4 bytes sit at the top",
         riff({chunk("fmt ", fmt_extensible(2, 48000, 4, 32, 24, PCM_GUID)),
               chunk("data", le_samples({0x7FFFFF00, 0x12400000}, 4))}),
         {8388607 * k23, 0.142578125f}, 48000},
        {"24 bits in 4 bytes, plain header", simple_wav(1, 2, 48000, 4, 24, le_samples({0x00C00000, 0x00400000}, 4)),
         {-0.5f, 0.5f}, 48000},
        {"32-bit integers", simple_wav(1, 2, 96000, 4, 32, le_samples({INT32_MIN, 1 << 30}, 4)), {-1.0f, 0.5f}, 96000},
        {"8-bit: 128 is 0, 0 is -1", simple_wav(1, 2, 8000, 1, 8, {128, 0, 255, 192}), {0.0f, -1.0f, 127.0f / 128, 0.5f},
         8000},
        {"float keeps values beyond full scale", simple_wav(3, 2, 48000, 4, 32, float_samples({1.5f, -2.25f})),
         {1.5f, -2.25f}, 48000},
        {"extensible float",
         riff({chunk("fmt ", fmt_extensible(2, 48000, 4, 32, 32, FLOAT_GUID)),
               chunk("data", float_samples({0.25f, -0.75f}))}),
         {0.25f, -0.75f}, 48000},
        {"extensible, valid bits 0 means the container's",
         riff({chunk("fmt ", fmt_extensible(2, 48000, 2, 16, 0, PCM_GUID)), chunk("data", le_samples({16384, -16384}, 2))}),
         {0.5f, -0.5f}, 48000},
        {"mono doubled", simple_wav(1, 1, 22050, 2, 16, le_samples({16384, -16384}, 2)), {0.5f, 0.5f, -0.5f, -0.5f},
         22050},
        {"six channels keep the first two",
         simple_wav(1, 6, 48000, 2, 16, le_samples({4096, 8192, 1, 2, 3, 4, -4096, -8192, 5, 6, 7, 8}, 2)),
         {0.125f, 0.25f, -0.125f, -0.25f}, 48000},
        // Fewer valid bits than the container sit at its top: the samples read at its width.
        {"20 valid bits in 3 bytes",
         riff({chunk("fmt ", fmt_extensible(2, 48000, 3, 24, 20, PCM_GUID)),
               chunk("data", le_samples({std::int64_t{16} * 4096, std::int64_t{-16} * 8192}, 3))}),
         {0.0078125f, -0.015625f}, 48000},
        {"12 valid bits in 2 bytes",
         riff({chunk("fmt ", fmt_extensible(2, 48000, 2, 16, 12, PCM_GUID)),
               chunk("data", le_samples({std::int64_t{16} * 1024, std::int64_t{-16} * 512}, 2))}),
         {0.5f, -0.25f}, 48000},
        {"data breaks off inside a sample",
         [] {
             // The chunk states 16 bytes but holds seven: three whole samples and one byte of a
             // fourth. Only 1000 and 2000 make a full stereo frame; 3000 has no partner and is
             // dropped.
             Bytes b = riff({chunk("fmt ", fmt_common(1, 2, 48000, 4, 16)),
                             chunk("data", concat(le_samples({1000, 2000, 3000}, 2), {7}), 16)});
             b.pop_back();  // no pad byte: the file ends inside the fourth sample
             return b;
         }(),
         {1000 * k15, 2000 * k15}, 48000},
        {"six channels broken off after three samples of a frame",
         riff({chunk("fmt ", fmt_common(1, 6, 48000, 12, 16)),
               chunk("data", le_samples({8192, 16384, 0, 0, 0, 0, -8192, -16384, 0}, 2), 24)}),
         {0.25f, 0.5f, -0.25f, -0.5f}, 48000},
        {"huge stated data length reads what is there",
         riff({chunk("fmt ", fmt_common(1, 2, 48000, 4, 16)), chunk("data", le_samples({16384, 8192}, 2), 0xFFFFFFFC)}),
         {0.5f, 0.25f}, 48000},
        {"data breaks off after one byte",
         [] {
             // One byte is less than a sample, so the result is empty. It is still a success with
             // the header's rate, not a refusal, because the data chunk was reached.
             Bytes b = riff({chunk("fmt ", fmt_common(1, 2, 48000, 4, 16)), chunk("data", {7}, 4)});
             // Removes the pad byte that follows a chunk of odd length, so that the file ends one
             // byte into the data.
             b.pop_back();
             return b;
         }(),
         {}, 48000},
        {"other chunks skipped, odd lengths padded; nothing after data read",
         riff({chunk("LIST", {1, 2, 3}), chunk("fmt ", fmt_common(1, 2, 48000, 4, 16)), chunk("fact", {4, 0, 0, 0}),
               chunk("data", le_samples({16384, 8192}, 2)), chunk("junk", {9})}),
         {0.5f, 0.25f}, 48000},
        {"PCM with an 18-byte header", riff({chunk("fmt ", pcm18), chunk("data", le_samples({16384, 8192}, 2))}),
         {0.5f, 0.25f}, 48000},
        {"PCM with a 40-byte header", riff({chunk("fmt ", pcm40), chunk("data", le_samples({16384, 8192}, 2))}),
         {0.5f, 0.25f}, 48000},
        {"empty data chunk", simple_wav(1, 2, 48000, 2, 16, {}), {}, 48000},
    };
    // The wanted samples are compared exactly, so they already include what happens to the
    // channels: mono is doubled, and of six channels two remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = wav(c.file);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->samples, c.want);
        // Only a file that ends before its data chunk does says it was read in part, and where.
        const std::string name = c.name;
        // The expected message is picked by the case's name, since `Case` has no field for it.
        // Renaming one of these four cases means changing its text here as well. The first number
        // is the count of data bytes present, the second the stated length: nine samples of two
        // bytes give 18 of 24, and 0xFFFFFFFC is written out as 4294967292.
        const std::string stopped =
            name == "data breaks off inside a sample"  ? "the file ends 7 bytes into its data chunk of 16 bytes"
            : name == "data breaks off after one byte" ? "the file ends 1 byte into its data chunk of 4 bytes"
            : name.starts_with("six channels broken")  ? "the file ends 18 bytes into its data chunk of 24 bytes"
            : name.starts_with("huge stated")          ? "the file ends 4 bytes into its data chunk of 4294967292 bytes"
                                                       : "";
        EXPECT_EQ(got->stopped, stopped);
        // The rate comes from the fmt chunk, so it must be right even where no samples were read.
        EXPECT_EQ(got->rate, c.rate);
    }
}

TEST(WavDecode, RefusalsNameTheReason) {
    // The three kinds of refusal: a header that contradicts itself or the format's rules, a
    // consistent file in a sample format the reader does not take, and a file that ends before its
    // data chunk begins.
    const std::string ill = "Ill-formed WAVE file: ";
    const std::string unsupported = "not supported: ";
    const std::string shortage = "Failed to read enough bytes.";
    // One stereo frame of 16-bit samples, enough to follow any header under test.
    const Bytes data = chunk("data", le_samples({1, 2}, 2));
    // Only the fmt body differs between the cases built with this, so the refusal must come from
    // the header.
    auto with_fmt = [&](const Bytes& body) { return riff({chunk("fmt ", body), data}); };
    Bytes not_riff = riff({});
    // Byte 3 is the last letter of the RIFF tag. The WAVE tag follows the four length bytes, so
    // byte 11 below is its last letter.
    not_riff[3] = 'X';
    Bytes not_wave = riff({});
    not_wave[11] = 'X';
    Bytes fmt_cut = riff({chunk("fmt ", fmt_common(1, 2, 48000, 4, 16))});
    // The fmt chunk still states its full length but its last three bytes are gone. Such a chunk
    // is a refusal, whereas a data chunk that breaks off is read as far as it goes.
    fmt_cut.resize(fmt_cut.size() - 3);
    // Matches neither the PCM nor the float sub-format, in its first byte or in those after it.
    std::uint8_t guid[16] = {9};

    struct Case {
        const char* name;
        Bytes file;
        std::string want;
    };
    // Each file should break one rule only, or the message would depend on the order of the
    // reader's checks. The container width is the block size divided by the channels: a block of 4
    // in stereo is 2 bytes per sample, so 24 bits are too many and 8 bits too few. The right byte
    // rate there is 48000 * 4 = 192000, not 1000. Data chunks that are present in full but hold 5
    // bytes, or three samples for two channels, are refused; only a file that ends early has its
    // remainder dropped.
    const Case cases[] = {
        {"not RIFF", not_riff, ill + "no RIFF tag found"},
        {"not WAVE", not_wave, ill + "no WAVE tag found"},
        {"data before fmt", riff({data, chunk("fmt ", fmt_common(1, 2, 48000, 4, 16))}), ill + "missing fmt chunk"},
        {"fmt of 14 bytes", with_fmt(Bytes(14, 0)), ill + "invalid fmt chunk size"},
        {"PCM fmt of 20 bytes", with_fmt(concat(fmt_common(1, 2, 48000, 4, 16), {0, 0, 0, 0})),
         ill + "unexpected fmt chunk size"},
        {"float fmt of 40 bytes", with_fmt(concat(fmt_common(3, 2, 48000, 8, 32), Bytes(24, 0))),
         ill + "unexpected fmt chunk size"},
        {"extensible fmt of 18 bytes", with_fmt(concat(fmt_common(0xFFFE, 2, 48000, 4, 16), {22, 0})),
         ill + "unexpected fmt chunk size"},
        {"float extension of 2", with_fmt(concat(fmt_common(3, 2, 48000, 8, 32), {2, 0})),
         ill + "unexpected WAVEFORMATEX size"},
        {"extensible extension of 20",
         [] {
             Bytes b = fmt_extensible(2, 48000, 2, 16, 16, PCM_GUID);
             // The extension length follows the 16 common bytes, so this is its low byte; an
             // extensible header needs 22 here. The length of the chunk itself stays right, which
             // leaves this field as the only thing wrong.
             b[16] = 20;
             return riff({chunk("fmt ", b), chunk("data", {})});
         }(),
         ill + "unexpected WAVEFORMATEXTENSIBLE size"},
        {"0 bits", with_fmt(fmt_common(1, 2, 48000, 4, 0)), ill + "bits per sample is 0"},
        {"32 bits in an 18-byte PCM header", with_fmt(concat(fmt_common(1, 2, 48000, 8, 32), {0, 0})),
         ill + "bits per sample is not 8 or 16"},
        {"16-bit float", with_fmt(fmt_common(3, 2, 48000, 4, 16)), unsupported + "16-bit float samples"},
        {"64-bit float", with_fmt(fmt_common(3, 2, 48000, 16, 64)), unsupported + "64-bit float samples"},
        {"12 bits", with_fmt(fmt_common(1, 2, 48000, 4, 12)), ill + "bits per sample is not a multiple of 8"},
        {"24 bits in 2 bytes", with_fmt(fmt_common(1, 2, 48000, 4, 24)), ill + "sample bits exceeds size of sample"},
        {"valid bits above the container", riff({chunk("fmt ", fmt_extensible(2, 48000, 2, 16, 24, PCM_GUID)), data}),
         ill + "sample bits exceeds size of sample"},
        {"wrong byte rate", with_fmt(fmt_common(1, 2, 48000, 4, 16, 1000)), ill + "inconsistent fmt chunk"},
        {"zero channels", with_fmt(fmt_common(1, 0, 48000, 4, 16)), ill + "file contains zero channels"},
        {"odd sample count in stereo",
         riff({chunk("fmt ", fmt_common(1, 2, 48000, 4, 16)), chunk("data", Bytes(6, 0))}),
         ill + "invalid data chunk length"},
        {"data of 5 bytes in 16 bits",
         riff({chunk("fmt ", fmt_common(1, 2, 48000, 4, 16)), chunk("data", Bytes(5, 0))}),
         ill + "data chunk length is not a multiple of sample size"},
        {"ADPCM", with_fmt(fmt_common(2, 2, 48000, 4, 16)), unsupported + "ADPCM samples (WAVE format 0x0002)"},
        // IMA ADPCM as sox writes it: 4 bits, blocks of 1024 bytes, a byte rate of its own.
        {"IMA ADPCM", with_fmt(concat(fmt_common(0x11, 2, 44100, 1024, 4, 44202), {2, 0, 0xF9, 0x03})),
         unsupported + "ADPCM samples (WAVE format 0x0011)"},
        {"A-law", with_fmt(fmt_common(6, 2, 8000, 2, 8)), unsupported + "A-law samples (WAVE format 0x0006)"},
        {"another tag", with_fmt(fmt_common(0x1234, 2, 48000, 4, 16)), unsupported + "samples of WAVE format 0x1234"},
        {"64-bit extensible float", riff({chunk("fmt ", fmt_extensible(2, 48000, 8, 64, 64, FLOAT_GUID)), data}),
         unsupported + "64-bit float samples"},
        {"extensible ADPCM",
         [&] {
             std::uint8_t adpcm[16];
             std::copy(std::begin(PCM_GUID), std::end(PCM_GUID), adpcm);
             // The rest of the identifier stays that of PCM, so its first bytes are read as an
             // ordinary format tag and the refusal can name ADPCM. The made-up `guid` above has a
             // different tail and is therefore reported as an unknown sub-format.
             adpcm[0] = 0x02;
             return riff({chunk("fmt ", fmt_extensible(2, 48000, 2, 16, 16, adpcm)), data});
         }(),
         unsupported + "ADPCM samples (WAVE format 0x0002)"},
        {"8 bits in 2 bytes", with_fmt(fmt_common(1, 2, 48000, 4, 8)),
         unsupported + "8-bit integer samples in 2-byte containers"},
        {"rate 0", with_fmt(fmt_common(1, 2, 0, 4, 16, 0)), ill + "sample rate is 0"},
        {"extensible of an unknown kind", riff({chunk("fmt ", fmt_extensible(2, 48000, 2, 16, 16, guid)), data}),
         unsupported + "samples of an unknown WAVE sub-format"},
        {"three bytes", {'R', 'I', 'F'}, shortage},
        {"no data chunk", riff({chunk("fmt ", fmt_common(1, 2, 48000, 4, 16))}), shortage},
        {"fmt cut short", fmt_cut, shortage},
        {"chunk longer than the file", riff({chunk("LIST", {1, 2}, 0xFFFFFFF0)}), shortage},
    };
    // The whole message is compared, not just its prefix, so a change of wording in the reader has
    // to be made here too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = wav(c.file);
        // Must be fatal: `error()` on the next line may only be asked of a result that holds no
        // value.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
}

}  // namespace
