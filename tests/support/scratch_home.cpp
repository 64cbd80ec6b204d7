// Linked into every unit-test program: before any test runs, the process gets a home of its
// own (HOME, the XDG folders and RHOMBEL_HOME inside a fresh folder under the temporary
// folder), removed when the process ends, so that no test reads or writes the real user's
// settings, presets, recordings or caches. The test runner starts one process per test, so
// each test has its own.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class ScratchHome {
public:
    ScratchHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/rhombel-test-home-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("the test's own home folder");
            std::abort();
        }
        root_ = pattern;
        const fs::path home = root_ / "home";
        const std::pair<const char*, fs::path> vars[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home / ".config"},
            {"XDG_DATA_HOME", home / ".local" / "share"},
            {"XDG_STATE_HOME", home / ".local" / "state"},
            {"XDG_CACHE_HOME", home / ".cache"},
            {"RHOMBEL_HOME", home / "Documents" / "Rhombel"},
        };
        std::error_code ec;
        fs::create_directories(home, ec);
        for (const auto& [name, value] : vars) ::setenv(name, value.c_str(), 1);
    }
    ~ScratchHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    fs::path root_;
};

// Constructed before main and destroyed after it returns or calls exit.
const ScratchHome scratch_home;

}  // namespace
