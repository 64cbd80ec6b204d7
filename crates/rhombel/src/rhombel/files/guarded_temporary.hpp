#pragma once
// Temporaries that a signal to end the program removes: a writer names the file it is
// writing for as long as it writes it, and SIGINT, SIGTERM or an abort unlinks every named
// file before the process ends as the signal would.
#include <filesystem>
#include <string_view>

namespace rhombel {

// For a program's start, before any write: SIGINT, SIGTERM and SIGABRT (abort, terminate)
// remove the temporaries being written, then end the process as the signal would; SIGXFSZ
// is ignored, so that a write beyond the file-size limit fails ("File too large") and the
// old file stays. The signal handler only unlinks and re-raises, which is safe in a signal
// handler.
void guard_temporaries();

// While one lives, the first SIGINT or SIGTERM after guard_temporaries is only noted, for
// ending_asked: a program that keeps some work before it ends (the desktop program writes
// the take being recorded) then ends in its own time with end_as_signalled. A second
// signal ends the process at once, as without it. When it goes with a signal noted, the
// process ends as that signal asks. One at a time; the thread that runs the program.
class SignalsAsk {
public:
    SignalsAsk() noexcept;
    ~SignalsAsk();
    SignalsAsk(const SignalsAsk&) = delete;
    SignalsAsk& operator=(const SignalsAsk&) = delete;
};

// The signal (SIGINT or SIGTERM) noted while a SignalsAsk lives, or 0. Any thread; never
// blocks.
[[nodiscard]] int ending_asked() noexcept;

// Removes the temporaries being written and ends the process as `signal_number` would.
[[noreturn]] void end_as_signalled(int signal_number) noexcept;

// Names `path` for the signal handler of guard_temporaries while this object lives: a
// writer makes one once it has created its temporary and drops it when the file has been
// renamed into place or removed. Removing the file on the ordinary ways out stays the
// writer's task. At most 16 files are named at once; past that (or for a path longer
// than PATH_MAX) a temporary is not removed on a signal. Any thread; allocates nothing
// and never blocks.
class GuardedTemporary {
public:
    explicit GuardedTemporary(const std::filesystem::path& path) noexcept;
    // Names the file `name` in the folder open at `folder`, which must stay open while
    // this lives.
    GuardedTemporary(int folder, std::string_view name) noexcept;
    ~GuardedTemporary();
    GuardedTemporary(const GuardedTemporary&) = delete;
    GuardedTemporary& operator=(const GuardedTemporary&) = delete;

private:
    int slot_ = -1;  // the slot in the handler's table; -1 when none was free
};

}  // namespace rhombel
