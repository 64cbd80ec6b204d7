/*
 * Checks write_flac by writing stereo float renders into scratch folders and reading the files
 * back, through libFLAC's decoder and, in one test, through the flac and metaflac tools. render_of
 * builds the input; decode gathers the samples, frame sizes and STREAMINFO values that the tests
 * compare. Some tests pin the stream itself: sample codes at 24 and 16 bits, block layout, length
 * and MD5. The others make the write fail through a refused rate, an unusable path, missing rights
 * or a file size limit, and expect an error, whatever stood there before intact and no temporary
 * left. Tests share no files, so their order does not matter.
 */
#include "rhombel/files/write_flac.hpp"

#include <sys/stat.h>

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"

namespace {

using namespace test_support;
using rhombel::write_flac;
using rhombel_core::render::Rendered;

// The two lists may differ in length: nothing is checked or padded here, which lets a test hand
// write_flac uneven channels.
Rendered render_of(std::vector<float> left, std::vector<float> right, std::uint32_t rate = 48000) {
    Rendered r;
    r.left = std::move(left);
    r.right = std::move(right);
    r.rate = rate;
    return r;
}

// What a conforming decoder reads back from a file.
struct Decoded {
    bool md5_ok = false;  // the decoder's own MD5 check of the decoded samples
    std::uint32_t rate = 0, channels = 0, bits = 0, min_block = 0, max_block = 0;
    std::uint64_t total = 0;
    // True once some byte of the stored MD5 is not zero. FLAC uses sixteen zero bytes for "no MD5
    // stored", and libFLAC then has nothing to compare, so md5_ok alone would not show that the
    // writer stored one.
    bool md5_set = false;
    std::vector<std::uint32_t> frame_sizes;
    std::vector<std::int32_t> left, right;
};

// Collects the whole file through libFLAC's callbacks. If the file cannot be opened as FLAC, the
// result keeps its defaults, so md5_ok is false and the lists are empty.
Decoded decode(const fs::path& path) {
    Decoded d;
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    // Has to come before init: libFLAC leaves MD5 checking off by default and refuses the setting
    // once the decoder is initialised.
    FLAC__stream_decoder_set_md5_checking(dec, true);
    // The callbacks capture nothing, so that they convert to the plain function pointers libFLAC
    // takes; the Decoded being filled reaches them through the data pointer.
    const auto on_write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                             void* data) {
        auto* d = static_cast<Decoded*>(data);
        d->frame_sizes.push_back(frame->header.blocksize);
        for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
            // Both channels are read without looking at the frame's channel count, so decode is
            // for files with at least two channels.
            d->left.push_back(buffer[0][i]);
            d->right.push_back(buffer[1][i]);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto on_meta = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        auto* d = static_cast<Decoded*>(data);
        const auto& si = m->data.stream_info;
        d->rate = si.sample_rate;
        d->channels = si.channels;
        d->bits = si.bits_per_sample;
        d->min_block = si.min_blocksize;
        d->max_block = si.max_blocksize;
        d->total = si.total_samples;
        for (const auto b : si.md5sum) d->md5_set = d->md5_set || b != 0;
    };
    // Decoder errors are not recorded here. Samples lost or altered by a damaged frame show up as
    // an MD5 mismatch instead.
    const auto on_error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file(dec, path.c_str(), on_write, on_meta, on_error, &d) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        const bool read = FLAC__stream_decoder_process_until_end_of_stream(dec);
        // finish is what reports the MD5 mismatch. It stands before && so that it runs even when
        // reading failed.
        d.md5_ok = FLAC__stream_decoder_finish(dec) && read;
    }
    FLAC__stream_decoder_delete(dec);
    return d;
}

TEST(WriteFlac, SampleCodesRoundTripExactly) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float sample;
        std::int32_t code;
    };
    // Full scale is 8388607 (2^23 - 1) on both sides, so -1.0 gives -8388607 and the code -8388608
    // is not reached. 0.25 gives 2097151.75, which rounds to 2097152; 0.9999999f is stored as 1 -
    // 2^-23 and gives just over 8388606, which rounds down.
    const Case cases[] = {
        {1.0f, 8388607},       {-1.0f, -8388607}, {1.5f, 8388607},
        {-3.0f, -8388607},     {nan, 0},          {inf, 8388607},
        {-inf, -8388607},      {0.0f, 0},         {-0.0f, 0},
        {0.5f, 4194304},       {-0.5f, -4194304},                          // 4194303.5: halves away from zero
        {0.25f, 2097152},      {1e-9f, 0},        {0.99999994f, 8388607},  // 8388606.5 in float arithmetic
        {0.9999999f, 8388606},
    };
    std::vector<float> left, right;
    for (const auto& c : cases) {
        left.push_back(c.sample);
        // The right channel carries the negated samples, so each row also tests the mirrored clamp
        // and rounding, and a swap of the channels would show.
        right.push_back(-c.sample);
    }
    ScratchDir dir;
    const auto path = dir.path() / "codes.flac";
    ASSERT_TRUE(write_flac(path, render_of(left, right)));
    const Decoded d = decode(path);
    ASSERT_TRUE(d.md5_ok);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the row count.
    ASSERT_EQ(d.left.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(d.left[i], cases[i].code) << cases[i].sample;
        EXPECT_EQ(d.right[i], std::isnan(cases[i].sample) ? 0 : -cases[i].code) << cases[i].sample;
    }
}

TEST(WriteFlac, StreamHasFixedBlocksTotalSamplesAndMd5) {
    struct Case {
        std::size_t left, right;
        std::uint32_t rate;
        std::vector<std::uint32_t> frames;
    };
    // The expected frames are the length cut into 4096s plus the rest: 10000 = 4096 + 4096 + 1808.
    // 96000 Hz is the highest rate accepted, as 96001 is refused further down.
    const Case cases[] = {
        {4097, 4097, 48000, {4096, 1}},
        {1000, 900, 44100, {900}},  // the shorter list sets the length
        {10000, 10000, 96000, {4096, 4096, 1808}},
        {0, 0, 48000, {}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        std::vector<float> left(c.left), right(c.right);
        for (std::size_t i = 0; i < c.left; ++i) left[i] = static_cast<float>(std::sin(0.01 * i) * 0.8);
        for (std::size_t i = 0; i < c.right; ++i) right[i] = static_cast<float>(std::cos(0.03 * i) * 0.5);
        // The left lengths all differ, so each case gets a file of its own.
        const auto path = dir.path() / ("song-" + std::to_string(c.left) + ".flac");
        ASSERT_TRUE(write_flac(path, render_of(left, right, c.rate))) << c.left;
        const Decoded d = decode(path);
        EXPECT_TRUE(d.md5_ok) << c.left;
        // Holds for the empty stream too: the MD5 of no data is not all zeros.
        EXPECT_TRUE(d.md5_set) << c.left;
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.channels, 2u);
        EXPECT_EQ(d.bits, 24u);
        // STREAMINFO states 4096 as the smallest block even when the last or sole frame is
        // shorter, as the 900-sample case shows; the format leaves the last block out of that
        // minimum.
        EXPECT_EQ(d.min_block, 4096u) << c.left;
        EXPECT_EQ(d.max_block, 4096u) << c.left;
        const std::size_t n = std::min(c.left, c.right);
        EXPECT_EQ(d.total, n);
        EXPECT_EQ(d.frame_sizes, c.frames);
        ASSERT_EQ(d.left.size(), n);
        // Spot checks are enough here because the MD5 covers the rest. The peak of 0.8 stays clear
        // of the clamp, so plain scaling and rounding gives the expected code.
        for (std::size_t i = 0; i < n; i += 97)
            EXPECT_EQ(d.left[i], static_cast<std::int32_t>(std::round(left[i] * 8388607.0f)));
    }
}

TEST(WriteFlac, ReferenceToolsAcceptTheFile) {
    // `flac -t` checks the stream and its MD5; the MD5 in STREAMINFO (`metaflac`) equals
    // the MD5 of the samples `flac` decodes as raw 24-bit little-endian.
    ScratchDir dir;
    const auto path = dir.path() / "take.flac";
    std::vector<float> left(30000), right(30000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // A full-scale sweep: the phase is 0.00002 * i * i, so the step per sample grows from 0 to
        // about 1.2 radians, roughly 9.2 kHz at 48000 Hz.
        left[i] = static_cast<float>(std::sin(0.002 * i * i / 100.0));
        right[i] = static_cast<float>(0.3 * std::sin(0.05 * i));
    }
    ASSERT_TRUE(write_flac(path, render_of(left, right)));
    EXPECT_EQ(run({"flac", "-t", "-s", path.string()}).exit_code, 0);
    const auto raw = dir.path() / "take.raw";
    ASSERT_EQ(run({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
                   raw.string(), path.string()})
                  .exit_code,
              0);
    const Ran md5 = run({"md5sum", raw.string()});
    const Ran stored = run({"metaflac", "--show-md5sum", path.string()});
    ASSERT_EQ(md5.exit_code, 0);
    ASSERT_EQ(stored.exit_code, 0);
    // Both outputs begin with the 32 hex digits; md5sum adds the file name after them, so the rest
    // is cut off.
    EXPECT_EQ(md5.out.substr(0, 32), stored.out.substr(0, 32));
    EXPECT_NE(stored.out.substr(0, 32), std::string(32, '0'));
}

TEST(WriteFlac, RefusedRatesWriteNothing) {
    ScratchDir dir;
    const auto path = dir.path() / "song.flac";
    write_file(path, "old");
    const std::vector<float> x(5000, 0.1f);
    for (const std::uint32_t rate : {96001u, 192000u, 0u}) {
        const auto r = write_flac(path, render_of(x, x, rate));
        ASSERT_FALSE(r) << rate;
        // rfind with position 0 can match at the start alone, so this tests for the prefix; the
        // next check asks for a reason after it.
        EXPECT_EQ(r.error().rfind("FLAC encoding failed: ", 0), 0u) << r.error();
        EXPECT_GT(r.error().size(), std::string("FLAC encoding failed: ").size());
    }
    EXPECT_EQ(write_flac(path, render_of(x, x, 192000)).error(),
              "FLAC encoding failed: the sample rate 192000 Hz is above 96000 Hz");
    EXPECT_EQ(read_file(path), "old");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(WriteFlac, FailedWritesLeaveTheOldFileAndNoTemporary) {
    const std::vector<float> x(5000, 0.1f);
    const Rendered render = render_of(x, x);
    // A folder in the way of the file.
    {
        ScratchDir dir;
        const auto path = dir.path() / "song.flac";
        fs::create_directory(path);
        const auto r = write_flac(path, render);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Is a directory");
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
    // A read-only folder holding the previous take.
    {
        ScratchDir dir;
        const auto folder = dir.path() / "takes";
        fs::create_directory(folder);
        const auto path = folder / "song.flac";
        write_file(path, "previous take");
        ::chmod(path.c_str(), 0644);
        ::chmod(folder.c_str(), 0555);
        // Root is not held back by the folder's mode, so the write runs in a child without those
        // rights. The child reports by exit code: 0 for the expected error, 1 for a write that
        // succeeded, 2 for another error.
        const int code = in_unprivileged_child([&] {
            const auto r = write_flac(path, render);
            if (r) return 1;
            return r.error() == "Permission denied" ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file(path), "previous take");
        EXPECT_TRUE(leftovers(folder).empty());
    }
    // A missing folder is not created.
    {
        ScratchDir dir;
        const auto r = write_flac(dir.path() / "missing" / "song.flac", render);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "No such file or directory");
        EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    }
    // The disk refuses the stream part way through the encoding: the old take stays and
    // the partial temporary is removed.
    {
        ScratchDir dir;
        const auto path = dir.path() / "song.flac";
        write_file(path, "previous take");
        std::vector<float> noise(200000);
        std::uint32_t seed = 1;
        for (float& v : noise) {
            // Unsigned arithmetic wraps, so the sequence is the same on each run. The top 24 bits
            // divided by 2^24 and shifted by 0.5 lie in [-0.5, 0.5). Such noise hardly compresses:
            // even with the equal channels coded as one, 200000 samples of about 23 bits need some
            // 575 kB, far over the limit set below.
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        const Rendered loud = render_of(noise, noise);
        const int code = in_child_with_file_limit(65536, [&] {
            const auto r = write_flac(path, loud);
            if (r) return 1;
            return r.error() == "File too large" ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file(path), "previous take");
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
    // A replaced file is whole: the new take, never a truncated old one.
    {
        ScratchDir dir;
        const auto path = dir.path() / "song.flac";
        // Much longer than the new take, whose 5000 stereo samples fill 30000 bytes even
        // uncompressed.
        write_file(path, std::string(1000000, 'o'));
        ASSERT_TRUE(write_flac(path, render));
        EXPECT_TRUE(decode(path).md5_ok);
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
}

}  // namespace

namespace {

// At 16 bits the samples scale by 32767 with the same clamp and rounding.
TEST(WriteFlac, SixteenBitCodes) {
    const float nan = std::nanf("");
    // Halves go away from zero here too: 0.5 * 32767 = 16383.5 becomes 16384, and -0.5 becomes
    // -16384. The lowest code is -32767, not -32768.
    const std::pair<float, std::int32_t> cases[] = {
        {1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {0.5f, 16384}, {-0.5f, -16384}, {nan, 0}, {0.0f, 0},
    };
    std::vector<float> left, right;
    for (const auto& c : cases) {
        left.push_back(c.first);
        right.push_back(-c.first);
    }
    ScratchDir dir;
    const auto path = dir.path() / "codes16.flac";
    // The third argument sets the bit depth; the calls without it give 24 bits.
    ASSERT_TRUE(write_flac(path, render_of(left, right), 16));
    const Decoded d = decode(path);
    ASSERT_TRUE(d.md5_ok);
    EXPECT_EQ(d.bits, 16u);
    ASSERT_EQ(d.left.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(d.left[i], cases[i].second) << cases[i].first;
        EXPECT_EQ(d.right[i], std::isnan(cases[i].first) ? 0 : -cases[i].second) << cases[i].first;
    }
}

}  // namespace
