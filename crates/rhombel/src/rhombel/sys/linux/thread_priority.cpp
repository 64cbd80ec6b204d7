/*
 * Raises the calling thread's scheduling and reports what it has. Real-time requests all pass
 * through raise_realtime, which clamps the priority, asks for FIFO and may ask once more at the
 * process's limit; the result is the priority granted or a negated errno. The scope class saves
 * the old policy before raising and restores it only if the raise was granted. Separately, a
 * thread's policy and priority are packed into one int that scheduling_text unpacks.
 */
#include "rhombel/sys/linux/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace rhombel::sys::linux {

namespace {
int fifo(int priority) noexcept {
    sched_param p{};
    p.sched_priority = priority;
    // The pthread call returns its error number instead of setting errno.
    const int e = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    return e == 0 ? priority : -e;
}
}  // namespace

int raise_realtime(int priority) noexcept {
    const int top = sched_get_priority_max(SCHED_FIFO);
    const int bottom = sched_get_priority_min(SCHED_FIFO);
    if (top < 0 || bottom < 0) return -ENOTSUP;
    priority = std::clamp(priority, bottom, top);
    const int first = fifo(priority);
    if (first != -EPERM) return first;
    // Without the capability the soft RLIMIT_RTPRIO is the ceiling.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return first;
    const auto allowed = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(top)));
    // A limit of 15 turns a refused 20 into a second request at 15. A limit of 0, or one no lower
    // than what was refused, leaves nothing new to try, so the first refusal stands.
    if (allowed < bottom || allowed >= priority) return first;
    return fifo(allowed);
}

int raise_pro_audio() noexcept { return raise_realtime(RENDER_PRIORITY); }
int raise_time_critical() noexcept { return raise_realtime(OUTPUT_PRIORITY); }

TimeCriticalScope::TimeCriticalScope() noexcept {
    sched_param p{};
    // If the old scheduling cannot be read, nothing is raised, because the destructor would have
    // nothing to restore.
    if (pthread_getschedparam(pthread_self(), &policy_, &p) != 0) return;
    priority_ = p.sched_priority;
    raised_ = granted(raise_time_critical());
}

TimeCriticalScope::~TimeCriticalScope() {
    if (!raised_) return;
    sched_param p{};
    p.sched_priority = priority_;
    (void)pthread_setschedparam(pthread_self(), policy_, &p);
}

int own_scheduling() noexcept {
    // The calling thread's own (pid 0 is the caller for these calls), without the
    // pthread layer's lock on the thread's descriptor.
    const int policy = sched_getscheduler(0);
    sched_param p{};
    if (policy < 0 || sched_getparam(0, &p) != 0) return 0;
    // FIFO (policy 1) at 80 packs to 2 * 256 + 80 = 592, and 592 / 256 - 1 and 592 % 256 give both
    // back. The reset-on-fork flag is masked off because the kernel reports it mixed into the
    // policy.
    return ((policy & ~SCHED_RESET_ON_FORK) + 1) * 256 + std::clamp(p.sched_priority, 0, 255);
}

std::string scheduling_text(int packed) {
    if (packed <= 0) return {};
    const int policy = packed / 256 - 1, priority = packed % 256;
    switch (policy) {
        case SCHED_FIFO: return "FIFO " + std::to_string(priority);
        case SCHED_RR: return "RR " + std::to_string(priority);
        case SCHED_OTHER: return "OTHER";
        case SCHED_BATCH: return "BATCH";
        case SCHED_IDLE: return "IDLE";
        default: return "policy " + std::to_string(policy);
    }
}

void raise_highest() noexcept {
    // On Linux a nice value belongs to a single thread, so passing the thread's id leaves the rest
    // of the process alone.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, -5);
}

}  // namespace rhombel::sys::linux
