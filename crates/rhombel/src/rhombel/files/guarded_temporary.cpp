#include "rhombel/files/guarded_temporary.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace rhombel {
namespace {

// The temporaries being written now, for the signal handler to remove. A slot is taken
// (state 1), filled, published (state 2), and given back (state 0) once its file is renamed
// or removed. The handler reads only published slots, through lock-free atomics.
struct PendingTemporary {
    std::atomic<int> state{0};
    int folder = AT_FDCWD;  // what `path` is relative to
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
std::array<PendingTemporary, 16> pending;

// Whether a signal to end is only noted (a SignalsAsk lives), and the one noted (0: none).
std::atomic<bool> asking{false};
std::atomic<int> asked{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void remove_temporaries_and_end(int signal_number) {
    for (auto& p : pending)
        if (p.state.load(std::memory_order_acquire) == 2) ::unlinkat(p.folder, p.path, 0);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

extern "C" void note_or_end(int signal_number) {
    int none = 0;
    if (asking.load() && asked.compare_exchange_strong(none, signal_number)) return;
    remove_temporaries_and_end(signal_number);
}

}  // namespace

void guard_temporaries() {
    struct sigaction action {};
    action.sa_handler = note_or_end;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM}) ::sigaction(s, &action, nullptr);
    // An abort (a broken invariant, std::terminate) ends at once, but not with half a file
    // left beside the user's.
    action.sa_handler = remove_temporaries_and_end;
    ::sigaction(SIGABRT, &action, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalsAsk::SignalsAsk() noexcept { asking.store(true); }

SignalsAsk::~SignalsAsk() {
    asking.store(false);
    if (const int signalled = asked.load()) end_as_signalled(signalled);
}

int ending_asked() noexcept { return asked.load(); }

void end_as_signalled(int signal_number) noexcept {
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    remove_temporaries_and_end(signal_number);
    std::_Exit(128 + signal_number);
}

GuardedTemporary::GuardedTemporary(const std::filesystem::path& path) noexcept
    : GuardedTemporary(AT_FDCWD, path.native()) {}

GuardedTemporary::GuardedTemporary(int folder, std::string_view name) noexcept {
    if (name.size() >= PATH_MAX) return;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        PendingTemporary& p = pending[i];
        int free = 0;
        if (!p.state.compare_exchange_strong(free, 1, std::memory_order_acquire)) continue;
        p.folder = folder;
        std::memcpy(p.path, name.data(), name.size());
        p.path[name.size()] = '\0';
        p.state.store(2, std::memory_order_release);
        slot_ = static_cast<int>(i);
        return;
    }
}

GuardedTemporary::~GuardedTemporary() {
    if (slot_ >= 0) pending[static_cast<std::size_t>(slot_)].state.store(0, std::memory_order_release);
}

}  // namespace rhombel
