// The calibration cache's names, check values and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "kit_cache_home.hpp"
#include "rhombel_core/stream/drums/span_file.hpp"

namespace {

using namespace rhombel_core::stream::drums;
namespace fs = std::filesystem;
using kit_test::CacheHome;
using kit_test::plant;
using kit_test::span_bytes;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(KitSpanFile, SipHash13WithZeroKeyMatchesReferenceValues) {
    // Reference values from CPython's siphash13 with a zero key (PYTHONHASHSEED=0).
    std::vector<std::uint8_t> ramp;
    ramp.reserve(64);
    for (int i = 0; i < 64; ++i) ramp.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(siphash13(bytes_of("a")), 0x407448d2b89b1813ull);
    EXPECT_EQ(siphash13(bytes_of("abcdefgh")), 0x3f7b849c0b8e35eaull);
    EXPECT_EQ(siphash13(bytes_of("hello, world!")), 0x5592ee19cc36fcd2ull);
    EXPECT_EQ(siphash13(ramp), 0x75e05fd5bbc870c6ull);
    EXPECT_EQ(siphash13(bytes_of("Piece { kind: Kick }|24|48000")), 0x54063cb19e573ad1ull);
}

TEST(KitSpanFile, CheckValueIsLengthXorFnv1a) {
    EXPECT_EQ(span_check("Piece { kind: Kick }|24|48000"), 0x25e702927494a1d4ull);
    EXPECT_EQ(span_check(""), 0xCBF29CE484222325ull);
}

TEST(KitSpanFile, NameHashCoversKeyProgramAndVersion) {
    const std::uint64_t h = span_name_hash("k", 100, 200);
    EXPECT_NE(h, span_name_hash("k2", 100, 200));
    EXPECT_NE(h, span_name_hash("k", 101, 200));
    EXPECT_NE(h, span_name_hash("k", 100, 201));
    // The hashed bytes: key, 0xFF, size and time little-endian, version, 0xFF.
    std::vector<std::uint8_t> b = bytes_of("k");
    b.push_back(0xFF);
    for (std::uint64_t v : {std::uint64_t{100}, std::uint64_t{200}})
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (char c : SPAN_VERSION) b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0xFF);
    EXPECT_EQ(h, siphash13(b));
}

TEST(KitSpanFile, NoFileWhileTheDiskIsOff) {
    CacheHome home;
    SPANS_ON_DISK.store(false);
    EXPECT_FALSE(span_file("key"));
}

TEST(KitSpanFile, FileLivesInThePrivateCacheFolder) {
    CacheHome home;
    const auto f = span_file("key");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path.parent_path(), home.folder());
    const std::string name = f->path.filename().string();
    ASSERT_EQ(name.size(), 16u + 5u);
    EXPECT_EQ(name.substr(16), ".span");
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
    EXPECT_EQ(f->check, span_check("key"));
}

TEST(KitSpanFile, StoreThenReadAndTheFolderIsPrivate) {
    CacheHome home;
    const auto f = span_file("key");
    ASSERT_TRUE(f);
    EXPECT_FALSE(read_span(*f));  // nothing stored yet
    store_span(*f, 27.25);
    EXPECT_EQ(read_span(*f), std::optional<double>(27.25));
    struct stat st {};
    ASSERT_EQ(::stat(home.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the span file is left: no temporary behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(home.folder())) {
        ++files;
        EXPECT_EQ(e.path(), f->path);
    }
    EXPECT_EQ(files, 1);
    // A second store replaces the file whole.
    store_span(*f, 31.5);
    EXPECT_EQ(read_span(*f), std::optional<double>(31.5));
}

TEST(KitSpanFile, BadFilesAreIgnored) {
    CacheHome home;
    const auto f = span_file("key");
    ASSERT_TRUE(f);
    fs::create_directories(home.folder());
    fs::permissions(home.folder(), fs::perms::owner_all, fs::perm_options::replace);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto good = span_bytes(f->check, 20.0);
    auto longer = good;
    longer.push_back(0);
    const std::vector<std::vector<std::uint8_t>> bad = {
        {good.begin(), good.end() - 1},  // 15 bytes
        longer,                          // 17 bytes
        span_bytes(f->check ^ 1, 20.0),  // another key's check value
        span_bytes(f->check, nan),
        span_bytes(f->check, std::numeric_limits<double>::infinity()),
        span_bytes(f->check, 2.5),   // below what calibration gives
        span_bytes(f->check, 90.5),  // above it
        {},
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        plant(f->path, bad[i]);
        EXPECT_FALSE(read_span(*f)) << i;
    }
    plant(f->path, good);
    EXPECT_EQ(read_span(*f), std::optional<double>(20.0));
    // A link in place of the file is not followed.
    fs::remove(f->path);
    const fs::path elsewhere = home.folder().parent_path() / "elsewhere";
    plant(elsewhere, good);
    fs::create_symlink(elsewhere, f->path);
    EXPECT_FALSE(read_span(*f));
}

// The cache folder is reached by the writers' walk: the caller's own link is followed and
// the folder it leads to made private; another user's link is not followed in a sticky
// folder that everyone may write, and elsewhere leads only to that user's own folder,
// which is not the caller's and is not used: the folder of the caller's behind it keeps
// its mode and gets nothing, private or not.
TEST(KitSpanFile, AFolderThatIsALinkIsJudgedAsEveryWriterJudgesIt) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool others;     // the link is another user's (root only)
        bool sticky;     // it stands in a sticky folder everyone may write
        unsigned mode;   // the mode of the folder it leads to
        bool used;       // the span is stored and read there
        unsigned after;  // that folder's mode afterwards
    };
    const Case cases[] = {
        {"the caller's own link", false, false, 0755, true, 0700},
        {"the caller's own link in a sticky folder", false, true, 0755, true, 0700},
        {"another user's link in a sticky folder", true, true, 0700, false, 0700},
        {"another user's link to a folder others may read", true, false, 0755, false, 0755},
        {"another user's link to a private folder", true, false, 0700, false, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.others && !root) continue;
        CacheHome home;
        const auto f = span_file("key");
        ASSERT_TRUE(f);
        const fs::path cache = home.folder().parent_path();
        const fs::path real = cache.parent_path() / "real";
        fs::create_directories(real);
        ::chmod(real.c_str(), c.mode);
        fs::create_directories(cache);
        if (c.sticky) ::chmod(cache.c_str(), 01777);
        fs::create_symlink(real, home.folder());
        if (c.others) {
            ASSERT_EQ(::lchown(home.folder().c_str(), 65534, 65534), 0);
        }
        store_span(*f, 20.0);
        EXPECT_EQ(read_span(*f), c.used ? std::optional<double>(20.0) : std::nullopt);
        EXPECT_EQ(fs::is_empty(real), !c.used);
        struct stat st {};
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.after);
    }
}

TEST(KitSpanFile, APipePlantedInTheCacheIsPassedOverWithoutWaiting) {
    CacheHome home;
    const auto f = span_file("key");
    ASSERT_TRUE(f);
    fs::create_directories(home.folder());
    fs::permissions(home.folder(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::mkfifo(f->path.c_str(), 0600), 0);
    EXPECT_FALSE(read_span(*f));  // returns at once: no writer ever opens the pipe
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(f->path)));
}

TEST(KitSpanFile, AMissingHomeFolderIsNotMade) {
    CacheHome home;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const std::string kept_xdg = xdg ? xdg : "";
    const char* old_home = std::getenv("HOME");
    const std::string kept_home = old_home ? old_home : "";
    ::unsetenv("XDG_CACHE_HOME");
    const fs::path missing = home.folder().parent_path().parent_path() / "no-such-home";
    ::setenv("HOME", missing.c_str(), 1);
    const auto f = span_file("key");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path.parent_path(), missing / ".cache" / "rhombel-spans");
    store_span(*f, 10.0);
    EXPECT_FALSE(fs::exists(missing));
    // With the home folder there, .cache and the cache folder are made.
    fs::create_directory(missing);
    store_span(*f, 10.0);
    EXPECT_TRUE(read_span(*f));
    ::setenv("HOME", kept_home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", kept_xdg.c_str(), 1);
}

}  // namespace
