#pragma once
// Thread priorities for the sound threads, on what Linux permits: real-time FIFO
// scheduling where the process may use it (the capability, or up to its RLIMIT_RTPRIO as a
// sound server's rtkit-style limits grant), otherwise the thread stays as it is. A refusal
// is returned for the caller to report; it never stops anything.
#include <string>

namespace rhombel::sys::linux {

// Modest FIFO priorities: above every ordinary thread, below the sound server's own
// real-time threads and the kernel's, and within the usual rtkit ceiling of 20. The device
// side (the output's period thread, the sound server's data callback, the silent pacer)
// sits one above the render thread: its work per wake is a copy with a hard deadline.
inline constexpr int RENDER_PRIORITY = 19;
inline constexpr int OUTPUT_PRIORITY = 20;

// What a request for real-time scheduling came to, packed in one int so that it fits an
// atomic: > 0 the FIFO priority granted, < 0 the refusal's errno negated, 0 never asked.
[[nodiscard]] constexpr bool granted(int outcome) noexcept { return outcome > 0; }

// Asks for SCHED_FIFO at `priority` for the calling thread; when that is refused and the
// process's RLIMIT_RTPRIO allows a lower priority, asks again at that limit.
[[nodiscard]] int raise_realtime(int priority) noexcept;

// The render thread ("pro audio"): FIFO at RENDER_PRIORITY.
int raise_pro_audio() noexcept;
// The device side ("time-critical"): FIFO at OUTPUT_PRIORITY.
int raise_time_critical() noexcept;
// Raises the calling thread as raise_time_critical does for the scope's lifetime, so that
// the threads a library starts meanwhile (a sound server client's own event loop, say)
// inherit the priority; then puts back the policy the thread had.
class TimeCriticalScope {
public:
    TimeCriticalScope() noexcept;
    TimeCriticalScope(const TimeCriticalScope&) = delete;
    TimeCriticalScope& operator=(const TimeCriticalScope&) = delete;
    ~TimeCriticalScope();

private:
    int policy_ = 0;
    int priority_ = 0;
    bool raised_ = false;
};

// The calling thread's scheduling as it has it, its policy and priority packed in one int
// so that it fits an atomic: (policy + 1) * 256 + priority, never 0; 0 when it cannot be
// read. Only reads: no lock, no allocation (a host's audio thread may ask).
[[nodiscard]] int own_scheduling() noexcept;
// A packed scheduling as the statistics log writes it: "FIFO 80" and "RR 40" with their
// priority, the policies without one by name alone ("OTHER", "BATCH", "IDLE"), "" for 0.
[[nodiscard]] std::string scheduling_text(int packed);

// Helper threads that only need to beat ordinary work ("highest"): a lower nice value.
void raise_highest() noexcept;

}  // namespace rhombel::sys::linux
