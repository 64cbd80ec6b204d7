#pragma once
// Small helpers for the tests that write files: a scratch folder, whole-file reads, a
// child process without root's right to write anywhere, and programs run by argument
// vector.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
// It can be entered by every user, so an unprivileged child can reach files inside.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "rhombel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~ScratchDir() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// One scratch folder for the whole test program, removed when the program ends.
inline const fs::path& scratch_root() {
    static const ScratchDir root;
    return root.path();
}

// The folder `name` inside the program's scratch folder, made anew and empty.
inline fs::path fresh_dir(const std::string& name) {
    const fs::path dir = scratch_root() / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Names in `dir` that a writer's temporary could have: the program's own hidden form
// (".rhombel-tmp-..."), and names that end in ".part", ".part2" or ".sound".
inline std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".rhombel-tmp-") || name.ends_with(".part") || name.ends_with(".part2") ||
            name.ends_with(".sound"))
            found.push_back(name);
    }
    return found;
}

// Names of a user's own files that look like a writer's temporaries, every form that an
// earlier sweep took for its own: a browser's or a camera's downloads, names with numbers
// where a writer put its process id (`gone`, a process id no process has), a video's, and
// names close to the program's own hidden form. No writer may remove any of them.
inline std::vector<std::string> look_alikes(const std::string& gone) {
    return {"holiday.2024.1.part",
            "notes.1234567.3.part",
            "song.flac." + gone + ".0.part",
            "out.wav." + gone + ".7.part",
            "settings.json.17.31.part",
            "song.flac." + gone + ".0.sound",
            "rhombel-render." + gone + ".0.sound",
            "Tiny_2025-01-31.mp4." + gone + "-1.part",
            "Tiny_2025-01-31.mp4." + gone + "-1.part2",
            "movie.mp4.part",
            "download.flac.part",
            ".part",
            ".rhombel-tmp-notes",
            ".rhombel-tmp-" + std::string(32, '0') + "-" + gone + "-1-2.part",
            "rhombel-tmp-" + std::string(32, '0') + "-" + gone + "-1-2"};
}

// The leftovers in `dir` that are not look-alikes put there.
inline std::vector<std::string> leftovers_besides(const fs::path& dir, const std::string& gone) {
    const std::vector<std::string> mine = look_alikes(gone);
    std::vector<std::string> found;
    for (const auto& name : leftovers(dir))
        if (std::find(mine.begin(), mine.end(), name) == mine.end()) found.push_back(name);
    return found;
}

// A name of the program's own form for a temporary whose writer is gone: it ran in
// another boot (a boot id of all "f", which no boot has).
inline std::string stale_temporary_name(int n = 0) {
    return ".rhombel-tmp-" + std::string(32, 'f') + "-1-1-" + std::to_string(n);
}

// Writes every look-alike name into `dir` with its own name as its bytes.
inline void put_look_alikes(const fs::path& dir, const std::string& gone) {
    for (const auto& name : look_alikes(gone)) {
        std::ofstream out(dir / name, std::ios::binary);
        out << "the user's " << name;
    }
}

// The look-alike names in `dir` whose bytes are not what put_look_alikes wrote.
inline std::vector<std::string> look_alikes_lost(const fs::path& dir, const std::string& gone) {
    std::vector<std::string> lost;
    for (const auto& name : look_alikes(gone)) {
        std::ifstream in(dir / name, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes != "the user's " + name) lost.push_back(name);
    }
    return lost;
}

// The id of a process that has ended: free until the system hands it out again, which
// it does only after going round the whole range of ids.
inline pid_t gone_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Runs `body` in a child process that has no right to write into a folder of mode 0555:
// when the tests run as root the child becomes the unprivileged user 65534 first.
// Returns the child's exit code (what `body` returned), or -1 when it did not exit.
inline int in_unprivileged_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child process whose files may grow to at most `bytes`; writing past
// that fails with "File too large". Returns the child's exit code, or -1.
inline int in_child_with_file_limit(rlim_t bytes, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Ran {
    int exit_code = -1;
    std::string out;  // standard output
};

// Runs a program with an argument vector (no shell), capturing its standard output;
// standard error goes to /dev/null.
inline Ran run(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(pipe_fds[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    Ran r;
    char buf[4096];
    for (::ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace test_support
