// The FLAC reader and `decode` on streams encoded in the test: every bit depth and channel
// count, streams that break off, damaged frames, every metadata refusal, the second run
// for odd block-size bounds and the path in every message.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio_files.hpp"
#include "rhombel_core/audio/decode.hpp"
#include "rhombel_core/audio/flac.hpp"
#include "rhombel_core/audio/stereo.hpp"
#include "rhombel_core/audio/wav.hpp"

namespace {

namespace fs = std::filesystem;
using namespace audio_files;
using rhombel_core::audio::decode;
using rhombel_core::audio::flac;

// A test signal in the range of `bits`: a sine per channel with both extremes of the
// range at its start.
std::vector<std::int32_t> signal(unsigned channels, unsigned bits, std::size_t frames) {
    const double top = std::ldexp(1.0, static_cast<int>(bits) - 1);
    std::vector<std::int32_t> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<std::int32_t>(
                std::lround(0.7 * (top - 1) * std::sin(0.05 * static_cast<double>(i) * (c + 1))));
    s[0] = static_cast<std::int32_t>(-top);
    s[channels > 1 ? 1 : channels] = static_cast<std::int32_t>(top - 1);
    return s;
}

std::vector<float> expected(const std::vector<std::int32_t>& s, unsigned channels, unsigned bits) {
    const float scale = std::ldexp(1.0f, -static_cast<int>(bits - 1));
    std::vector<float> f(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) f[i] = static_cast<float>(s[i]) * scale;
    return rhombel_core::audio::stereo(f, channels);
}

Bytes part(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void put_be(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes streaminfo(std::uint16_t min_block, std::uint16_t max_block, std::uint32_t min_frame, std::uint32_t max_frame,
                 std::uint32_t rate, unsigned channels = 2, unsigned bits = 16, std::uint64_t total = 0) {
    Bytes b;
    put_be(b, min_block, 2);
    put_be(b, max_block, 2);
    put_be(b, min_frame, 3);
    put_be(b, max_frame, 3);
    const std::uint64_t packed = (std::uint64_t{rate} << 44) | (std::uint64_t{channels - 1} << 41) |
                                 (std::uint64_t{bits - 1} << 36) | (total & 0xFFFFFFFFFull);
    put_be(b, packed, 8);
    b.resize(34, 0);  // MD5 zeros
    return b;
}

Bytes block(std::uint8_t type, bool last, const Bytes& body, std::uint32_t stated = UINT32_MAX) {
    Bytes b{static_cast<std::uint8_t>(type | (last ? 0x80 : 0))};
    put_be(b, stated == UINT32_MAX ? body.size() : stated, 3);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes fla(std::initializer_list<Bytes> blocks) {
    Bytes b{'f', 'L', 'a', 'C'};
    for (const auto& x : blocks) b.insert(b.end(), x.begin(), x.end());
    return b;
}

// A Vorbis comment body: vendor, stated count, entries (each with its own length), extra.
Bytes comment(const std::string& vendor, std::uint32_t count, const std::vector<std::string>& entries,
              const Bytes& extra = {}) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(vendor.size()));
    put_text(b, vendor);
    put32(b, count);
    for (const auto& e : entries) {
        put32(b, static_cast<std::uint32_t>(e.size()));
        put_text(b, e);
    }
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

const Bytes INFO = streaminfo(256, 256, 0, 0, 48000);

class TempFiles {
public:
    TempFiles() {
        dir_ = fs::temp_directory_path() / ("rhombel-audio-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    ~TempFiles() { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const Bytes& bytes) const {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

TEST(FlacDecode, DepthsAndChannelCountsGiveTheirSamples) {
    struct Case {
        unsigned channels, bits, rate;
    };
    const Case cases[] = {{2, 16, 44100}, {2, 8, 8000}, {2, 24, 96000}, {2, 32, 48000}, {1, 16, 22050}, {6, 24, 48000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        const auto s = signal(c.channels, c.bits, 1000);
        const Flac f = encode_flac(s, c.channels, c.bits, c.rate);
        const auto got = flac(f.bytes);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->rate, c.rate);
        EXPECT_EQ(got->samples, expected(s, c.channels, c.bits));
    }
}

TEST(FlacDecode, StreamsThatBreakOffOrAreDamaged) {
    const auto s = signal(2, 16, 1000);
    const Flac f = encode_flac(s, 2, 16, 48000);
    ASSERT_GE(f.frame_ends.size(), 3u);
    const std::vector<float> all = expected(s, 2, 16);
    const std::vector<float> first(all.begin(), all.begin() + std::ptrdiff_t{2} * 256);
    const std::string ill = "Ill-formed FLAC stream: ";

    Bytes crc_first = f.bytes;
    crc_first[f.frame_ends[0] - 1] ^= 0x5A;
    Bytes crc_second = f.bytes;
    crc_second[f.frame_ends[1] - 1] ^= 0x5A;
    const Bytes junk =
        cat({part(f.bytes, 0, f.metadata_end), Bytes(64, 0x00), part(f.bytes, f.metadata_end, f.bytes.size())});
    // Two seek tables, the second empty, and an empty block of a reserved type: libFLAC
    // alone takes the second table for a failed allocation.
    Bytes head = part(f.bytes, 0, 42);
    head[4] &= 0x7F;
    Bytes point(18, 0);
    point[17] = 0x10;
    const Bytes odd_blocks = cat({head, block(3, false, point), block(3, false, {}), block(125, true, {}),
                                  part(f.bytes, f.metadata_end, f.bytes.size())});

    struct Good {
        const char* name;
        Bytes file;
        std::vector<float> want;
    };
    const Good good[] = {
        {"cut inside the second frame", part(f.bytes, 0, f.frame_ends[0] + 5), first},
        {"cut at a frame's end", part(f.bytes, 0, f.frame_ends[0]), first},
        {"second frame damaged", crc_second, first},
        {"no frames at all", part(f.bytes, 0, f.metadata_end), {}},
        {"two seek tables and a reserved block", odd_blocks, all},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.name);
        const auto got = flac(c.file);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->samples, c.want);
    }

    struct Bad {
        const char* name;
        Bytes file;
        std::string want;
    };
    const Bad bad[] = {
        {"cut inside the first frame", part(f.bytes, 0, f.frame_ends[0] - 3), "Expected more bytes."},
        {"first frame's checksum wrong", crc_first, ill + "frame CRC mismatch"},
        {"junk before the first frame", junk, ill + "frame sync code missing"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const auto got = flac(c.file);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
}

TEST(FlacDecode, MetadataRefusalsNameTheReason) {
    const std::string ill = "Ill-formed FLAC stream: ";
    const std::string unsupported = "A currently unsupported feature of the FLAC format was encountered: ";
    const Bytes info = block(0, false, INFO);
    const Bytes big_header = {0x02, 0xA0, 0x00, 0x01};  // application block, 10 MiB + 1
    struct Case {
        const char* name;
        Bytes file;
        std::string want;
    };
    const Case cases[] = {
        {"ID3 first", {'I', 'D', '3', 4, 0, 0, 0, 0}, ill + "stream starts with ID3 header rather than FLAC header"},
        {"not fLaC", {'f', 'L', 'a', 'X', 0, 0, 0, 0}, ill + "invalid stream header"},
        {"padding first", fla({block(1, false, Bytes(4, 0)), block(0, true, INFO)}), ill + "streaminfo block missing"},
        {"two stream infos", fla({info, block(0, true, INFO)}), ill + "encountered second streaminfo block"},
        {"two comments", fla({info, block(4, false, comment("v", 0, {})), block(4, true, comment("v", 0, {}))}),
         ill + "encountered second Vorbis comment block"},
        {"stream info of 33 bytes", fla({block(0, true, part(INFO, 0, 33))}),
         ill + "invalid streaminfo metadata block length"},
        {"block type 127", fla({info, block(127, true, {})}), ill + "invalid metadata block type"},
        {"rate 0", fla({block(0, true, streaminfo(256, 256, 0, 0, 0))}), ill + "invalid sample rate"},
        {"rate above 655350", fla({block(0, true, streaminfo(256, 256, 0, 0, 700000))}), ill + "invalid sample rate"},
        {"min frame above max frame", fla({block(0, true, streaminfo(256, 256, 100, 50, 48000))}),
         ill + "inconsistent bounds, min frame size > max frame size"},
        {"block size 8", fla({block(0, true, streaminfo(8, 256, 0, 0, 48000))}),
         ill + "invalid block size, must be at least 16"},
        {"min block above max block", fla({block(0, true, streaminfo(300, 256, 0, 0, 48000))}),
         ill + "inconsistent bounds, min block size > max block size"},
        {"application block over 10 MiB", cat({fla({info}), big_header}),
         unsupported + "application blocks larger than 10 MiB are not supported"},
        {"application block of 2 bytes", fla({info, block(2, true, {1, 2})}),
         ill + "application block length must be at least 4 bytes"},
        {"comment count too high", fla({info, block(4, true, comment("v", 2, {"A=b"}))}),
         ill + "Vorbis comment block contains wrong number of entries"},
        {"comment with bytes left over", fla({info, block(4, true, comment("v", 1, {"A=b"}, {0, 0, 0}))}),
         ill + "Vorbis comment block has excess data"},
        {"comment name with a control byte", fla({info, block(4, true, comment("v", 1, {"A\x01=b"}))}),
         ill + "Vorbis comment field name contains invalid byte"},
        {"comment without =", fla({info, block(4, true, comment("v", 1, {"AB"}))}),
         ill + "Vorbis comment does not contain '='"},
        {"comment longer than its block",
         [] {
             Bytes body = comment("v", 1, {"A=bcd"});
             body[9] = 50;  // the entry's length
             return fla({block(0, false, INFO), block(4, true, body)});
         }(),
         ill + "Vorbis comment too long for Vorbis comment block"},
        {"too many entries", fla({info, block(4, true, comment("v", 1000, {"A=b"}))}),
         ill + "too many entries for Vorbis comment block"},
        {"vendor too long",
         [] {
             Bytes body = comment("vendor", 0, {});
             body[0] = 40;
             return fla({block(0, false, INFO), block(4, true, body)});
         }(),
         ill + "vendor string too long"},
        {"comment block over 10 MiB", cat({fla({info}), Bytes{0x04, 0xA0, 0x00, 0x01}}),
         unsupported + "Vorbis comment blocks larger than 10 MiB are not supported"},
        {"comment block of 4 bytes", fla({info, block(4, true, {0, 0, 0, 0})}), ill + "Vorbis comment block is too short"},
        {"vendor not UTF-8", fla({info, block(4, true, comment("\xC0\xAF", 0, {}))}),
         ill + "Vorbis comment or vendor string is not valid UTF-8"},
        {"comment value not UTF-8", fla({info, block(4, true, comment("v", 1, {"A=\xED\xA0\x80"}))}),
         ill + "Vorbis comment or vendor string is not valid UTF-8"},
        {"marker only", {'f', 'L', 'a', 'C'}, "Expected one more byte."},
        {"block header cut", {'f', 'L', 'a', 'C', 0}, "Expected more bytes."},
        {"one byte short", part(fla({block(0, true, INFO)}), 0, 4 + 4 + 33), "Expected one more byte."},
        {"last block runs past the end", fla({info, block(1, true, Bytes(4, 0), 400)}), "Expected more bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = flac(c.file);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
}

TEST(AudioDecode, ReadsByContentAndNamesThePathOnce) {
    TempFiles files;
    const auto s = signal(2, 16, 600);
    const Flac f = encode_flac(s, 2, 16, 44100);
    const auto want = expected(s, 2, 16);

    // Block-size bounds some writers get wrong: the second run reads the stream.
    Bytes min_above_max = f.bytes;
    min_above_max[8] = 0x01;  // minimum 300 > maximum 256
    min_above_max[9] = 0x2C;
    Bytes min_below_16 = f.bytes;
    min_below_16[8] = 0;
    min_below_16[9] = 8;
    ASSERT_EQ(flac(min_above_max).error(),
              "Ill-formed FLAC stream: inconsistent bounds, min block size > max block size");
    ASSERT_EQ(flac(min_below_16).error(), "Ill-formed FLAC stream: invalid block size, must be at least 16");

    struct Good {
        const char* name;
        Bytes file;
    };
    const Good good[] = {
        {"song.wav", f.bytes},
        {"min-above-max.flac", min_above_max},
        {"min-below-16.flac", min_below_16},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.name);
        const auto got = decode(files.write(c.name, c.file));
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->rate, 44100u);
        EXPECT_EQ(got->samples, want);
    }
    const Bytes wav_file = simple_wav(1, 2, 48000, 2, 16, le_samples({16384, -16384}, 2));
    const auto w = decode(files.write("sound.flac", wav_file));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->samples, (std::vector<float>{0.5f, -0.5f}));

    Bytes broken_first = min_above_max;
    broken_first[f.frame_ends[0] - 1] ^= 0x5A;
    Bytes not_wave = wav_file;
    not_wave[8] = 'X';
    struct Bad {
        const char* name;
        Bytes file;
        std::string reason;
    };
    const Bad bad[] = {
        {"empty.wav", {}, "neither a FLAC nor a WAV file"},
        {"three.flac", {'f', 'L', 'a'}, "neither a FLAC nor a WAV file"},
        {"song.mp3", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}, "neither a FLAC nor a WAV file"},
        {"song.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0}, "neither a FLAC nor a WAV file"},
        {"not-wave.wav", not_wave, "Ill-formed WAVE file: no WAVE tag found"},
        {"broken.flac", broken_first, "Ill-formed FLAC stream: inconsistent bounds, min block size > max block size"},
        {"cut.flac", part(f.bytes, 0, f.frame_ends[0] - 1), "Expected more bytes."},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const fs::path p = files.write(c.name, c.file);
        const auto got = decode(p);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), p.string() + ": " + c.reason);
    }

    const fs::path missing = files.dir() / "missing.wav";
    EXPECT_EQ(decode(missing).error(), missing.string() + ": No such file or directory");
    EXPECT_EQ(decode(files.dir()).error(), files.dir().string() + ": Is a directory");
    // Only regular files are read: an endless device or a pipe without a writer is
    // neither read nor waited on.
    EXPECT_EQ(decode("/dev/zero").error(), "/dev/zero: a device, not a regular file");
    const fs::path pipe = files.dir() / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(decode(pipe).error(), pipe.string() + ": a pipe, not a regular file");
}

}  // namespace
