// The clipboard on a real X server: Xvfb started and stopped by pid here, the text read
// back with xclip.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rhombel/desktop/shell.hpp"
#include "rhombel/sys/linux/child_process.hpp"

extern char** environ;

namespace rhombel {
namespace {

namespace os = rhombel::sys::linux;

bool have(const char* tool) {
    auto r = os::run({"sh", "-c", "command -v \"$0\"", tool});
    return r && r->exit_code == 0;
}

class Xvfb {
public:
    Xvfb() {
        const int number = 40 + ::getpid() % 500;
        display_ = ":" + std::to_string(number);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const char* argv[] = {"Xvfb", display_.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
        if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        ::setenv("DISPLAY", display_.c_str(), 1);
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            if (::access(socket.c_str(), F_OK) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool up() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(DesktopX11, ClipboardReadsBackUnderXvfb) {
    for (const char* tool : {"Xvfb", "xclip"}) {
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    Xvfb x;
    ASSERT_TRUE(x.up());

    ASSERT_TRUE(desktop::copy("one\ntwo\r\nthree").has_value());
    auto back = os::run({"xclip", "-selection", "clipboard", "-out"});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->out, "one\r\ntwo\r\nthree");
}

}  // namespace
}  // namespace rhombel
