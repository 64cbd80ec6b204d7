#include "rhombel/sys/linux/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rhombel::sys::linux {

namespace {
void fifo(int below_top) noexcept {
    const int top = sched_get_priority_max(SCHED_FIFO);
    if (top < 0) return;
    sched_param p{};
    p.sched_priority = top - below_top;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}
}  // namespace

// Moderate priorities: above ordinary real-time helpers, below the kernel's own.
void raise_pro_audio() noexcept { fifo(29); }
void raise_time_critical() noexcept { fifo(30); }

void raise_highest() noexcept {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, -5);
}

}  // namespace rhombel::sys::linux
