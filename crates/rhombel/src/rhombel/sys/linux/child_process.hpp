#pragma once
// Starting helper programs (xdg-open, gdbus, the box program, xclip). A program gets its
// argument vector as it stands and is looked up on PATH; no text ever passes through a shell.
#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel::sys::linux {

// How a finished child ended and what it wrote to its standard output.
struct Finished {
    int exit_code = -1;  // -1 when it was ended by a signal
    std::string out;
};

// A child that `run` started, for other threads to signal while it runs. Shared by the
// thread in `run` and those others; any thread.
class RunningChild {
public:
    // Sends `signal_number` to the child; false before it has started and once it has
    // ended (it is forgotten before it is reaped, so the signal can never reach another
    // process that took its id). Never blocks beyond the short lock `run` shares.
    bool signal(int signal_number);

private:
    friend class RunningChildAccess;
    std::mutex lock_;
    int pid_ = 0;
};

// Runs argv[0] (looked up on PATH) with `argv`, writes `input` to its standard input and
// closes it, reads its standard output when `read_out` (else it goes to /dev/null), and
// waits for it to end. Its standard error is the caller's. An empty argv or a program
// that cannot be started gives "could not start {}: {}" with the program and the reason.
// When `stop` is asked for before the child ends, the child gets SIGTERM (SIGKILL a
// second later), is waited for, and the run fails with "{} was stopped". `running`, when
// given, names the child while it runs. Blocks until the child ends or the stop; any
// thread.
[[nodiscard]] rhombel_core::Result<Finished> run(const std::vector<std::string>& argv, const std::string& input = {},
                                                 bool read_out = true, const std::stop_token& stop = {},
                                                 RunningChild* running = nullptr);

// Starts argv[0] like `run` (standard input and output on /dev/null) and waits at most
// `wait` for it to end. Gives its exit code, or 0 when it is still running then (a
// handler that stays open is taken as opened): a helper thread (threads/helpers.hpp)
// then reaps it when it ends. A helper stopped before that leaves the child running
// and unreaped. Any thread.
[[nodiscard]] rhombel_core::Result<int> start(const std::vector<std::string>& argv, std::chrono::milliseconds wait);

// Starts argv[0] like `start` and waits for it on a helper thread (threads/helpers.hpp)
// without a time limit, handing its exit code (-1 when a signal ended it) to `on_end` there
// once it has ended. A program that cannot be started fails at once, and `on_end` is never
// called. A helper stopped first leaves the child running and unreaped and calls nothing.
// Any thread; never waits for the child.
[[nodiscard]] rhombel_core::Status start_watched(const std::vector<std::string>& argv, std::function<void(int)> on_end);

}  // namespace rhombel::sys::linux
