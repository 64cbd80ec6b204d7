#include "rhombel/sys/linux/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "rhombel/threads/helpers.hpp"
#include "rhombel_core/descriptor.hpp"

namespace rhombel::sys::linux {
namespace {

using rhombel_core::fail;

// Spawns argv with the given descriptors as standard input and output (-1: /dev/null).
rhombel_core::Result<pid_t> spawn(const std::vector<std::string>& argv, int in_fd, int out_fd) {
    if (argv.empty() || argv[0].empty()) return fail("could not start a program: no program named");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t dfl;
    sigemptyset(&dfl);
    sigaddset(&dfl, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dfl);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail("could not start {}: {}", argv[0], std::strerror(rc));
    return pid;
}

int code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

// What `run` tells a RunningChild: the child's id from its start to its end.
class RunningChildAccess {
public:
    static void set(RunningChild* running, pid_t pid) {
        if (running == nullptr) return;
        const std::lock_guard held(running->lock_);
        running->pid_ = pid;
    }
};

namespace {

// Whether the child has ended, leaving it to be reaped; waits for its end when `block`.
// True also when it cannot be waited for.
bool has_ended(pid_t pid, bool block) {
    siginfo_t info{};
    int r = 0;
    do {
        info.si_pid = 0;
        r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (r < 0 && errno == EINTR);
    return r < 0 || info.si_pid == pid;
}

// The code of a child that has ended, reaped now; `running` forgets it first.
int reap_ended(pid_t pid, RunningChild* running) {
    RunningChildAccess::set(running, 0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return code_of(status);
}

// The child's code once it has ended, or none while it runs; -1 when it cannot be waited for.
std::optional<int> ended(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return code_of(status);
    if (r < 0 && errno != EINTR) return -1;
    return std::nullopt;
}

// Ends a child that is no longer wanted: SIGTERM, then SIGKILL when it is still there a
// second later; reaped either way.
void end_child(pid_t pid, RunningChild* running) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (has_ended(pid, false)) {
            (void)reap_ended(pid, running);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    (void)has_ended(pid, true);
    (void)reap_ended(pid, running);
}

// Waits for the child to end: its code, or none when `stop` came first (the child is then
// ended). Checks at growing steps of up to 200 ms, at once on a stop.
std::optional<int> wait_or_stop(pid_t pid, const std::stop_token& stop, RunningChild* running) {
    if (!stop.stop_possible()) {
        (void)has_ended(pid, true);
        return reap_ended(pid, running);
    }
    for (auto step = std::chrono::milliseconds(5);; step = std::min(step * 2, std::chrono::milliseconds(200))) {
        if (has_ended(pid, false)) return reap_ended(pid, running);
        if (!wait_unless_stopped(stop, step)) {
            end_child(pid, running);
            return std::nullopt;
        }
    }
}

// Reaps a child that outlived start's wait, once it ends; gives up on a stop, leaving it
// running. Checks at growing steps of up to a second.
void reap(pid_t pid, const std::stop_token& stop) {
    for (auto step = std::chrono::milliseconds(50);; step = std::min(step * 2, std::chrono::milliseconds(1000))) {
        if (ended(pid)) return;
        if (!wait_unless_stopped(stop, step)) return;
    }
}

}  // namespace

bool RunningChild::signal(int signal_number) {
    const std::lock_guard held(lock_);
    return pid_ > 0 && ::kill(pid_, signal_number) == 0;
}

rhombel_core::Result<Finished> run(const std::vector<std::string>& argv, const std::string& input, bool read_out,
                                   const std::stop_token& stop, RunningChild* running) {
    // The input goes over a socket pair so that a child that closes its input early ends
    // the write with an error instead of a SIGPIPE for the whole program.
    int in_pipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pipe) != 0)
        return fail("could not start {}: {}", argv.empty() ? "" : argv[0], std::strerror(errno));
    rhombel_core::Descriptor in_read(in_pipe[0]);
    rhombel_core::Descriptor in_write(in_pipe[1]);
    rhombel_core::Descriptor out_read;
    rhombel_core::Descriptor out_write;
    if (read_out) {
        int out_pipe[2];
        if (::pipe2(out_pipe, O_CLOEXEC) != 0)
            return fail("could not start {}: {}", argv.empty() ? "" : argv[0], std::strerror(errno));
        out_read.reset(out_pipe[0]);
        out_write.reset(out_pipe[1]);
    }
    auto pid = spawn(argv, in_read.get(), out_write.get());
    if (!pid) return std::unexpected(pid.error());
    RunningChildAccess::set(running, *pid);
    in_read.reset();
    out_write.reset();

    // Feed the input and drain the output together so that neither side can fill a pipe
    // and wait for the other.
    Finished done;
    std::size_t written = 0;
    if (input.empty()) in_write.reset();
    char buf[4096];
    // With a stop to mind, the descriptors are looked at every 100 ms at the longest.
    const int timeout = stop.stop_possible() ? 100 : -1;
    while (in_write.get() >= 0 || out_read.get() >= 0) {
        if (stop.stop_requested()) break;
        pollfd fds[2];
        int n = 0;
        if (in_write.get() >= 0) fds[n++] = {in_write.get(), POLLOUT, 0};
        if (out_read.get() >= 0) fds[n++] = {out_read.get(), POLLIN, 0};
        if (::poll(fds, n, timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_write.get()) {
                const ssize_t k = ::send(in_write.get(), input.data() + written, input.size() - written, MSG_NOSIGNAL);
                if (k < 0 && errno == EINTR) continue;
                if (k <= 0) {
                    in_write.reset();  // the child closed its input: the rest is not wanted
                    continue;
                }
                written += static_cast<std::size_t>(k);
                if (written == input.size()) in_write.reset();
            } else {
                const ssize_t k = ::read(out_read.get(), buf, sizeof buf);
                if (k < 0 && errno == EINTR) continue;
                if (k <= 0) {
                    out_read.reset();
                    continue;
                }
                done.out.append(buf, static_cast<std::size_t>(k));
            }
        }
    }
    in_write.reset();
    out_read.reset();
    const auto code = wait_or_stop(*pid, stop, running);
    if (!code) return fail("{} was stopped", argv[0]);
    done.exit_code = *code;
    return done;
}

rhombel_core::Result<int> start(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
    auto pid = spawn(argv, -1, -1);
    if (!pid) return std::unexpected(pid.error());
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (const auto code = ended(*pid)) return *code;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    start_helper("child reaper", [p = *pid](const std::stop_token& stop) { reap(p, stop); });
    return 0;
}

rhombel_core::Status start_watched(const std::vector<std::string>& argv, std::function<void(int)> on_end) {
    auto pid = spawn(argv, -1, -1);
    if (!pid) return std::unexpected(pid.error());
    start_helper("child watch", [p = *pid, on_end = std::move(on_end)](const std::stop_token& stop) {
        for (auto step = std::chrono::milliseconds(5);; step = std::min(step * 2, std::chrono::milliseconds(100))) {
            if (const auto code = ended(p)) {
                on_end(*code);
                return;
            }
            if (!wait_unless_stopped(stop, step)) return;
        }
    });
    return {};
}

}  // namespace rhombel::sys::linux
