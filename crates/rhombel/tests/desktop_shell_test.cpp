// The desktop services start stand-in programs put first on PATH by each test: each
// records its argument vector (one argument a line, NUL-free) and answers as told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/threaded.hpp"
#include "rhombel/browse/browse.hpp"
#include "rhombel/desktop/shell.hpp"
#include "rhombel/threads/helpers.hpp"

namespace rhombel {
namespace {

namespace fs = std::filesystem;

// A temporary folder whose "bin" is put first on PATH (or is the whole PATH) for one test.
class FakeTools {
public:
    // The folder's name differs only by process id, so two of these in one process share one
    // folder: the first must be gone before the next is made, which is why some tests keep the
    // first in an inner block. PATH changes for the whole process, and programs started meanwhile
    // inherit it.
    explicit FakeTools(bool keep_system_path = true) {
        root_ = fs::temp_directory_path() / ("rhombel-desktop-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        const char* old = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv gave. An unset PATH is
        // kept as empty text.
        old_path_ = old ? old : "";
        const std::string path =
            keep_system_path ? (root_ / "bin").string() + ":" + old_path_ : (root_ / "bin").string();
        ::setenv("PATH", path.c_str(), 1);
    }
    ~FakeTools() {
        ::setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(root_);
    }
    // A tool that records its arguments to <name>.args, reads its input to <name>.in,
    // prints `answer` and exits with `code`.
    void tool(const std::string& name, const std::string& answer = "", int code = 0) const {
        const fs::path script = root_ / "bin" / name;
        // The arguments go to a .tmp file that is renamed at the end, so whoever waits for .args
        // sees it complete, with the .in file already written. The first redirection makes the
        // file even for a call without arguments. `answer` lands between single quotes, so it must
        // hold none itself. The stream is a temporary, closed at the end of the statement, before
        // the script can be started.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "out='" << (root_ / (name + ".args")).string() << "'\n"
                              << ": > \"$out.tmp\"\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                              << "cat > '" << (root_ / (name + ".in")).string() << "'\n"
                              << "mv \"$out.tmp\" \"$out\"\n"
                              << "printf '%s' '" << answer << "'\n"
                              << "exit " << code << "\n";
        // A file made by ofstream has no execute bit, and without it the script could not be
        // started from PATH.
        fs::permissions(script, fs::perms::owner_all);
    }
    // A tool that writes its process id to <name>.pid and sleeps for a minute.
    void sleeper(const std::string& name) const {
        const fs::path script = root_ / "bin" / name;
        // exec puts sleep in the shell's place under the same process id, so the number written by
        // echo is that of the program that goes on running, and a signal to it ends the sleep
        // itself.
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (root_ / (name + ".pid")).string() << "'\nexec sleep 60\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    // The process id a sleeper wrote, waiting up to 5 s for it.
    pid_t pid(const std::string& name) const {
        const fs::path file = root_ / (name + ".pid");
        pid_t pid = 0;
        // A file not there yet and one still empty both leave pid at 0, so either is tried again.
        // After 500 tries 0 is returned, which callers must refuse before they pass it to kill.
        for (int i = 0; i < 500 && pid <= 0; ++i) {
            std::ifstream(file) >> pid;
            if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid;
    }
    // The recorded arguments, waiting up to 5 s for a tool started on another thread.
    std::vector<std::string> args(const std::string& name) const {
        const fs::path file = root_ / (name + ".args");
        // Waits for the file to exist, not for a new call: a record left by an earlier run of the
        // same tool is returned at once. A tool that was not started gives an empty list after the
        // wait.
        for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file);
        std::vector<std::string> lines;
        // An empty argument was recorded as an empty line and comes back as an empty string. An
        // argument that holds a line break would come back as two.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Does not wait. After args() has found its record the input is complete, because the script
    // finishes reading before it renames that record.
    std::string input(const std::string& name) const {
        std::ifstream in(root_ / (name + ".in"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
    std::string old_path_;
};

// Polls a file box's answer every 10 ms and marks the test as failed when none comes, so the
// caller's own comparison is not the only sign of a timeout.
template <class T>
std::optional<T> wait_answer(browse::Asked<T>& rx) {
    for (int i = 0; i < 500; ++i) {
        if (auto a = rx.try_recv()) return *a;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no answer within 5 s";
    return std::nullopt;
}

// Each of these would change meaning if it went through a shell or were read as options: spaces,
// quotes, leading dashes, command substitution, and the separators ; | and &.
const char* const HOSTILE[] = {
    "/tmp/a song with spaces.mid", "it's \"quoted\".mid", "-rf", "--help", "$(touch pwned).mid", "`id`;rm x|y&z",
};

TEST(DesktopOpen, PassesTheTargetAsOneArgumentUnchanged) {
    FakeTools t;
    t.tool("xdg-open");
    for (const char* target : HOSTILE) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(desktop::open(target).has_value());
        // A leading dash gets "./" before it, so "-rf" arrives as "./-rf" and cannot be read as an
        // option. Other targets arrive byte for byte.
        const std::string expected = target[0] == '-' ? std::string("./") + target : std::string(target);
        EXPECT_EQ(t.args("xdg-open"), std::vector<std::string>{expected});
        // Without this the next turn's args() would find the old record and return before the new
        // one is there.
        fs::remove(t.root() / "xdg-open.args");
    }
    EXPECT_FALSE(fs::exists("pwned).mid"));
    EXPECT_TRUE(desktop::open("https://example.org/a?b=1&c=2").has_value());
    // The address stays one argument, & included, and gets no "./".
    EXPECT_EQ(t.args("xdg-open"), std::vector<std::string>{"https://example.org/a?b=1&c=2"});
}

TEST(DesktopOpen, FailuresNameTheTarget) {
    {
        // The inner block restores PATH and removes the folder before `missing` sets up the same
        // folder again.
        FakeTools t;
        t.tool("xdg-open", "", 2);  // xdg-open's "file not found"
        EXPECT_EQ(desktop::open("/no/such file").error(), "Linux could not open /no/such file");
    }
    FakeTools missing(false);  // no xdg-open anywhere on PATH
    // An opener that cannot be started gives the same message as one that exits with an error. An
    // empty target is reported the same way, with nothing after the last space.
    EXPECT_EQ(desktop::open("/x").error(), "Linux could not open /x");
    EXPECT_EQ(desktop::open("").error(), "Linux could not open ");
}

// The answer of a watched opener or a show-in-folder, waiting up to 5 s.
std::optional<rhombel_core::Status> answer(const std::shared_ptr<JobResult<rhombel_core::Status>>& result) {
    // Gives nullopt on a timeout without failing the test, so callers check for a value before
    // they read the status.
    for (int i = 0; i < 500; ++i) {
        if (auto look = result->look(); look.value) return std::optional(*look.value);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The watched opener answers with its exit, however long it runs; a missing opener at once.
THREADED_TEST(DesktopOpen, WatchedAnswersWithTheOpenersExit) {
    {
        FakeTools t;
        t.tool("xdg-open");
        const auto opened = answer(desktop::open_watched("-guide.html"));
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->has_value());
        EXPECT_EQ(t.args("xdg-open"), std::vector<std::string>{"./-guide.html"});
        // Rewrites the script in place, so the same name now refuses with exit 3.
        t.tool("xdg-open", "", 3);
        const auto refused = answer(desktop::open_watched("/a guide.html"));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error(), "Linux could not open /a guide.html");
    }
    FakeTools missing(false);
    auto result = desktop::open_watched("/x");
    // Looked at once, without polling: a failure to start must already be in the result when
    // open_watched returns.
    auto look = result->look();
    ASSERT_TRUE(look.value) << "told at once";
    EXPECT_EQ(look.value->error(), "Linux could not open /x");
}

THREADED_TEST(DesktopShowInFolder, AsksTheFileManagerWithAPercentEncodedAddress) {
    FakeTools t;
    t.tool("gdbus");
    t.tool("xdg-open");
    // The name holds characters that the address must encode. The single quote matters most, since
    // the address is itself put between single quotes in the ['...'] argument and would end it
    // early.
    const fs::path file = t.root() / "it's a $(song) -x.mid";
    std::ofstream(file) << "x";
    // An optional holding a default Status means success, which tells it apart from both an error
    // and a missing answer.
    EXPECT_EQ(answer(desktop::show_in_folder(file.string())), std::optional(rhombel_core::Status{}));
    // The quote becomes %27, a space %20, the dollar sign %24 and the brackets %28 and %29, while
    // the dash and the dot stay. The root is written as it is, so it must hold nothing that needs
    // encoding.
    const std::string uri = "file://" + t.root().string() + "/it%27s%20a%20%24%28song%29%20-x.mid";
    EXPECT_EQ(t.args("gdbus"),
              (std::vector<std::string>{"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                                        "/org/freedesktop/FileManager1", "--method",
                                        "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""}));
    // A fallback could start on another thread after the answer, so it gets 100 ms to leave its
    // record before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(t.root() / "xdg-open.args"));  // no fallback when ShowItems worked
}

THREADED_TEST(DesktopShowInFolder, OpensTheFolderWhenTheFileManagerFails) {
    FakeTools t;
    t.tool("gdbus", "", 1);
    t.tool("xdg-open");
    const fs::path file = t.root() / "-song.mid";
    std::ofstream(file) << "x";
    EXPECT_EQ(answer(desktop::show_in_folder(file.string())), std::optional(rhombel_core::Status{}));
    // The fallback gets the folder that holds the file, not the file, and as an absolute path it
    // needs no "./" despite the song's leading dash.
    EXPECT_EQ(t.args("xdg-open"), std::vector<std::string>{t.root().string()});
}

// When neither the file manager nor xdg-open shows the folder, the answer says why.
THREADED_TEST(DesktopShowInFolder, SaysWhyNothingShowedTheFolder) {
    const struct {
        bool xdg_open;
        const char* why;
    } cases[] = {
        {true, "No file manager answered, and xdg-open could not open the folder (exit 4)"},
        {false, "No file manager answered, and xdg-open is missing (sudo apt install xdg-utils)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // With only the test's bin on PATH a real xdg-open cannot be found. The scripts do not
        // find cat or mv either, but a failed command does not stop them, so they still reach
        // their exit line, and the exit code is all this test uses.
        FakeTools t(false);
        t.tool("gdbus", "", 1);
        if (c.xdg_open) t.tool("xdg-open", "", 4);
        const fs::path file = t.root() / "take 1.flac";
        std::ofstream(file) << "x";
        const auto shown = answer(desktop::show_in_folder(file.string()));
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, rhombel_core::Status(std::unexpected(c.why)));
    }
}

TEST(DesktopShowInFolder, RefusesEmptyAndMissingPathsAtOnce) {
    // Looks once and does not poll, so an answer that comes later shows up as "no answer yet"
    // instead of passing.
    const auto at_once = [](const std::string& path) {
        auto look = desktop::show_in_folder(path)->look();
        return look.value ? look.value->error() : std::string("no answer yet");
    };
    // The text before the colon is the path given, here empty.
    EXPECT_EQ(at_once(""), ": cannot make an empty path absolute");
    // The relative name is looked up from the current folder, and the message shows the full path.
    const fs::path gone = fs::current_path() / "rhombel-no-such-file.mid";
    EXPECT_EQ(at_once("rhombel-no-such-file.mid"), gone.string() + " isn't there any more.");
}

// The helper threads belong to the process; stop_helpers (the plug-in's ModuleExit) takes
// them down: an opener's reaper stops waiting and leaves the opener running (here the
// test reaps it), an open file box is closed and answers none.
THREADED_TEST(DesktopHelpers, StopTakesDownReapersAndBoxes) {
    stop_helpers();  // none left by earlier tests
    FakeTools t;
    t.sleeper("xdg-open");
    t.sleeper("rhombel-box");
    browse::set_box_program(t.root() / "bin" / "rhombel-box");
    ASSERT_TRUE(desktop::open("https://example.org/guide").has_value());  // still running after two seconds
    auto box = browse::open_box(browse::Kind{});
    // Waiting for both process ids proves that both programs have started before the helpers are
    // counted.
    const pid_t opener = t.pid("xdg-open"), shown = t.pid("rhombel-box");
    // Zero would make the kill calls below signal the test's whole process group.
    ASSERT_GT(opener, 0);
    ASSERT_GT(shown, 0);
    // One helper waits for the opener and one serves the box.
    EXPECT_EQ(helpers_running(), 2u);
    stop_helpers();
    EXPECT_EQ(helpers_running(), 0u);
    EXPECT_EQ(wait_answer(box), std::make_optional(browse::FileAnswer{})) << "one answer: none";
    // -1 means there is no such child left to wait for. 0 would mean that it still runs, and its
    // own id that nobody had reaped it.
    EXPECT_EQ(::waitpid(shown, nullptr, WNOHANG), -1) << "the box's program was ended and reaped";
    // Signal 0 sends nothing and just tests that the process exists.
    ASSERT_EQ(::kill(opener, 0), 0) << "the opener still runs";
    ::kill(opener, SIGTERM);
    EXPECT_EQ(::waitpid(opener, nullptr, 0), opener) << "nobody else reaps the opener";
}

// A helper started while the helpers are being stopped starts stopped, and is waited for
// too; helpers that end by themselves are joined on the way.
THREADED_TEST(DesktopHelpers, StopWaitsForHelpersStartedMeanwhile) {
    stop_helpers();
    std::atomic<int> stopped{0};
    for (int i = 0; i < 2; ++i)
        start_helper("waiter", [&](const std::stop_token& stop) {
            // A wait that runs its full time returns true and goes round again, so the count rises
            // only after a stop.
            while (wait_unless_stopped(stop, std::chrono::seconds(10))) {
            }
            ++stopped;
        });
    start_helper("starter", [&](const std::stop_token& stop) {
        while (wait_unless_stopped(stop, std::chrono::seconds(10))) {
        }
        // Started after the starter has seen its own stop, while stop_helpers is at work. The
        // count rises only if the new token is already stopped when the body first looks at it.
        // The captured locals outlive every helper because stop_helpers waits for them.
        start_helper("late", [&](const std::stop_token& late) {
            if (late.stop_requested()) ++stopped;
        });
    });
    std::atomic<bool> quick{false};
    start_helper("quick", [&](const std::stop_token&) { quick = true; });
    // Four helpers were started. The loop ends once the quick one has run and left the count,
    // leaving two waiters and the starter.
    for (int i = 0; i < 500 && !(quick && helpers_running() == 3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(helpers_running(), 3u);
    stop_helpers();
    // Two waiters and the late helper make three, as the starter adds nothing itself.
    EXPECT_EQ(stopped.load(), 3);
    EXPECT_EQ(helpers_running(), 0u);
}

TEST(DesktopCopy, LineEndsBecomeLf) {
    // Only a \r directly before a \n is dropped. The text is gone through once, so "a\r\r\nb"
    // keeps its first \r and still holds a \r\n afterwards.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},         {"a\nb", "a\nb"},       {"a\r\nb", "a\nb"},           {"\n\n", "\n\n"},
        {"a\rb", "a\rb"}, {"a\r\r\nb", "a\r\nb"}, {"x\n\r\ny\r\n", "x\n\ny\n"}, {"ends\r", "ends\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::clipboard_text(c.in), c.out) << c.in;
}

TEST(DesktopCopy, HandsTheTextToXclip) {
    {
        FakeTools t;
        t.tool("xclip");
        ASSERT_TRUE(desktop::copy("line one\nline two\r\n$(x)").has_value());
        EXPECT_EQ(t.args("xclip"), (std::vector<std::string>{"-selection", "clipboard", "-in"}));
        // The text goes through standard input and not the argument list, with its line ends
        // already turned to \n, and $(x) arrives as written.
        EXPECT_EQ(t.input("xclip"), "line one\nline two\n$(x)");
        t.tool("xclip", "", 1);
        EXPECT_EQ(desktop::copy("x").error(), "the clipboard: xclip failed (exit 1)");
    }
    FakeTools missing(false);
    EXPECT_EQ(desktop::copy("x").error(), "the clipboard: could not start xclip: No such file or directory");
}

TEST(DesktopVersion, ComposesOsReleaseAndKernel) {
    const fs::path dir = fs::temp_directory_path() / ("rhombel-osr-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // VERSION wins over VERSION_ID, so Debian reads "12 (bookworm)" and not "12", while Fedora,
    // which has just VERSION_ID here, reads "40". Without a NAME the line says "Linux". Single
    // quotes keep their content as it is, and in double quotes a backslash before a quote is
    // removed.
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40, kernel 6.1.0-18-amd64"},
        {"ID=arch\n", "Linux, kernel 6.1.0-18-amd64"},
        {"NAME='Odd \"One\"'\nVERSION=\"a \\\"b\\\"\"\n", "Odd \"One\" a \"b\", kernel 6.1.0-18-amd64"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "os-release") << c.file;
        EXPECT_EQ(desktop::system_line(dir / "os-release", "6.1.0-18-amd64"), c.line);
    }
    // A missing file reads like one without a name, and an empty kernel text becomes "unknown".
    EXPECT_EQ(desktop::system_line(dir / "missing", ""), "Linux, kernel unknown");
    fs::remove_all(dir);
    // This asks the real machine, so just the fixed part between the system and the kernel can be
    // checked.
    EXPECT_NE(desktop::windows_version().find(", kernel "), std::string::npos);
}

}  // namespace
}  // namespace rhombel
