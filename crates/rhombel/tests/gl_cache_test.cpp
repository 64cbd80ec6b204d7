// The GL library's shader cache is kept only in a cache home of the caller's own, as the
// judged walk reaches it; elsewhere the library is told to keep none.
#include "rhombel/live/window/gl_cache.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"

namespace {

using namespace test_support;
using rhombel::live::window::gl_cache_home;
using rhombel::live::window::gl_cache_home_ours;
using rhombel::live::window::keep_gl_cache_ours;

constexpr uid_t NOBODY = 65534;

// The variables the GL library reads, cleared for one test and put back afterwards.
class GlEnvironment {
public:
    GlEnvironment() {
        for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME",
                                 "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"}) {
            const char* v = std::getenv(name);
            kept_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~GlEnvironment() {
        for (const auto& [name, value] : kept_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    GlEnvironment(const GlEnvironment&) = delete;
    GlEnvironment& operator=(const GlEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> kept_;
};

TEST(GlCache, TheHomeIsTheLibrarysOwnChoice) {
    const GlEnvironment env;
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(gl_cache_home(), std::optional<fs::path>("/x/cache"));
    ::setenv("MESA_GLSL_CACHE_DIR", "/x/glsl", 1);
    EXPECT_EQ(gl_cache_home(), std::optional<fs::path>("/x/glsl"));
    ::setenv("MESA_SHADER_CACHE_DIR", "/x/shader", 1);
    EXPECT_EQ(gl_cache_home(), std::optional<fs::path>("/x/shader"));
    // Without any, the account's home folder from the password database, not HOME.
    for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME"}) ::unsetenv(name);
    const auto home = gl_cache_home();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->filename(), ".cache");
}

TEST(GlCache, KeptOnlyInAHomeOfTheCallersOwn) {
    const bool root = ::geteuid() == 0;
    ScratchDir dir;
    const fs::path mine = dir.path() / "mine";
    fs::create_directory(mine);
    struct Case {
        const char* what;
        fs::path home;
        bool ours;
        bool others = false;  // needs another account's files: root only
    };
    const fs::path theirs = dir.path() / "theirs";
    const fs::path roots = dir.path() / "roots";
    if (root) {
        fs::create_directories(theirs);
        fs::create_directory(roots);
        ASSERT_EQ(::chown(theirs.c_str(), NOBODY, NOBODY), 0);
        fs::create_symlink(roots, theirs / "link");
        ASSERT_EQ(::lchown((theirs / "link").c_str(), NOBODY, NOBODY), 0);
    }
    const Case cases[] = {
        {"a folder of the caller's", mine, true},
        {"missing, in a folder of the caller's: the library makes it", mine / "cache", true},
        {"missing two deep", mine / "a" / "cache", false},
        {"a file", dir.path() / "file", false},
        {"another account's folder", theirs, false, true},
        {"missing, in another account's folder", theirs / "cache", false, true},
        {"another account's link to the caller's folder", theirs / "link", false, true},
    };
    write_file(dir.path() / "file", "not a folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.others && !root) continue;
        EXPECT_EQ(gl_cache_home_ours(c.home), c.ours);
        // The library is told to keep no cache exactly where the home is not ours.
        const GlEnvironment env;
        ::setenv("XDG_CACHE_HOME", c.home.c_str(), 1);
        EXPECT_EQ(keep_gl_cache_ours(), !c.ours);
        for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"}) {
            const char* v = std::getenv(name);
            EXPECT_EQ(v ? std::string(v) : std::string(), c.ours ? "" : "true") << name;
        }
    }
    EXPECT_FALSE(fs::exists(mine / "cache"));
}

}  // namespace
