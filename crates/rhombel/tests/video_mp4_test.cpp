// The MP4 index move: boxes reordered with the chunk offsets raised, and every refusal
// from a table of damaged files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/video/mp4/index_first.hpp"

namespace {

using rhombel::video::mp4::index_first;
using test_support::ScratchDir;

std::string be32(std::uint64_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string be64(std::uint64_t v) { return be32(v >> 32) + be32(v & 0xFFFFFFFFu); }

std::string box(const std::string& type, const std::string& body) { return be32(8 + body.size()) + type + body; }

std::string stco(std::initializer_list<std::uint32_t> entries) {
    std::string b = std::string(4, '\0') + be32(entries.size());
    for (auto e : entries) b += be32(e);
    return box("stco", b);
}

std::string co64(std::initializer_list<std::uint64_t> entries) {
    std::string b = std::string(4, '\0') + be32(entries.size());
    for (auto e : entries) b += be64(e);
    return box("co64", b);
}

// moov > trak > mdia > minf > stbl > {the chunk-offset boxes}, plus an mvhd to skip.
std::string moov_with(const std::string& offsets, const std::string& extra = "") {
    return box("moov", box("mvhd", std::string(20, 'h')) +
                           box("trak", extra + box("mdia", box("minf", box("stbl", box("stsd", "xx") + offsets)))));
}

std::string ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2"); }

struct Moved {
    std::string bytes;
    std::string error;
};

// index_first between the files at two paths: `to` made anew.
rhombel_core::Status index_first_at(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    auto done = index_first(in, out);
    ::close(in);
    ::close(out);
    if (!done) return std::unexpected(done.error().why);
    return {};
}

Moved move_index(const std::string& source) {
    ScratchDir dir;
    const auto from = (dir.path() / "in.mp4").string();
    const auto to = (dir.path() / "out.mp4").string();
    test_support::write_file(from, source);
    auto done = index_first_at(from, to);
    EXPECT_EQ(test_support::read_file(from), source) << "the source must never change";
    return {done ? test_support::read_file(to) : std::string(), done ? std::string() : done.error()};
}

TEST(Mp4IndexMove, MovesTheIndexAheadOfTheMedia) {
    const std::string mdat = box("mdat", std::string(100, 'm'));
    const std::string free = box("free", "ff");
    const std::string moov = moov_with(stco({32, 40}) + co64({48}));
    const std::string moved_moov =
        moov_with(stco({32 + static_cast<std::uint32_t>(moov.size()), 40 + static_cast<std::uint32_t>(moov.size())}) +
                  co64({48 + moov.size()}));
    // ftyp, mdat, free, moov becomes ftyp, moov, mdat, free; three stray bytes are dropped.
    Moved m = move_index(ftyp() + mdat + free + moov + "abc");
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.bytes, ftyp() + moved_moov + mdat + free);
    // Already first: copied box for box, offsets unchanged.
    m = move_index(ftyp() + moov + mdat);
    EXPECT_EQ(m.bytes, ftyp() + moov + mdat);
    // An mdat with a 64-bit size, and a last box of size 0 that takes the rest.
    const std::string big_mdat = be32(1) + "mdat" + be64(16 + 5) + "12345";
    const std::string big_moov = moov_with(stco({7}));
    const std::string big_moved = moov_with(stco({7 + static_cast<std::uint32_t>(big_moov.size())}));
    m = move_index(ftyp() + big_mdat + big_moov);
    EXPECT_EQ(m.bytes, ftyp() + big_moved + big_mdat);
    const std::string rest = be32(0) + "udta" + "tail bytes";
    m = move_index(ftyp() + mdat + moov + rest);
    EXPECT_EQ(m.bytes, ftyp() + moved_moov + mdat + rest);
}

TEST(Mp4IndexMove, RefusesWhatItCannotMove) {
    const std::string mdat = box("mdat", "media");
    struct Case {
        std::string name;
        std::string file;
        std::string error;
    };
    const std::string moov64 = be32(1) + "moov" + be64(16 + 16) + stco({1});
    const Case cases[] = {
        {"no moov", ftyp() + mdat, "no index in the video"},
        {"no mdat", ftyp() + moov_with(stco({1})), "no pictures in the video"},
        {"empty file", "", "no index in the video"},
        {"box of size 7", ftyp() + be32(7) + "free" + mdat, "a damaged box"},
        {"box past the end", ftyp() + be32(100) + "mdat" + "xx", "a damaged box"},
        {"edit list", ftyp() + mdat + moov_with(stco({1}), box("edts", box("elst", "...."))),
         "the video has an edit list"},
        {"edit list, nothing to move", ftyp() + moov_with(stco({1}), box("edts", "")) + mdat,
         "the video has an edit list"},
        {"child below 8", ftyp() + mdat + box("moov", be32(4) + "trak"), "a damaged index"},
        {"child past its parent", ftyp() + mdat + box("moov", be32(50) + "trak" + "x"), "a damaged index"},
        {"stco too short", ftyp() + mdat + box("moov", box("stco", "abc")), "a damaged index"},
        {"stco entries past its end",
         ftyp() + mdat + box("moov", box("stco", std::string(4, '\0') + be32(3) + be32(1))), "a damaged index"},
        {"moov with a 64-bit size", ftyp() + mdat + moov64, "a damaged index"},
        {"offset too large", ftyp() + mdat + box("moov", box("free", std::string(1000, 0)) + stco({4294967000u})),
         "the video is too large for its index"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(move_index(c.file).error, c.error) << c.name;
    }
    // A destination that takes nothing: the system's reason.
    ScratchDir dir;
    const auto from = (dir.path() / "in.mp4").string();
    test_support::write_file(from, ftyp() + moov_with(stco({1})) + mdat);
    auto full = index_first_at(from, "/dev/full");
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), "No space left on device");
}

// Runs a command line of fixed words (no outside input reaches it); its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(Mp4IndexMove, AnEncodersFileDecodesTheSameAfterTheMove) {
    ScratchDir dir;
    const std::string from = (dir.path() / "made.mp4").string();
    const std::string to = (dir.path() / "moved.mp4").string();
    // One second of pictures and a tone, written by ffmpeg's own mp4 muxer with its index
    // last and no edit list, as the video job's encoder writes it.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000 -t 1 -c:v libx264 -preset ultrafast -c:a aac "
                           "-use_editlist 0 " +
                           from)
                              .c_str()),
              0);
    const std::string before = test_support::read_file(from);
    ASSERT_LT(before.find("moov"), std::string::npos);
    ASSERT_GT(before.find("moov"), before.find("mdat"));
    ASSERT_TRUE(index_first_at(from, to).has_value());
    const std::string after = test_support::read_file(to);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_LT(after.find("moov"), after.find("mdat"));
    const std::string md5_before = output_of("ffmpeg -v error -i " + from + " -map 0 -f framemd5 -");
    const std::string md5_after = output_of("ffmpeg -v error -i " + to + " -map 0 -f framemd5 -");
    EXPECT_GT(md5_before.size(), 1000u);
    EXPECT_EQ(md5_before, md5_after);
}

}  // namespace
