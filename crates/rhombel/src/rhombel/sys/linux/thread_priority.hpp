#pragma once
// Thread priorities for the sound threads, on what Linux permits: real-time FIFO
// scheduling where the process may use it, otherwise the thread stays as it is.
// Failures are never reported.
namespace rhombel::sys::linux {

// The render thread's class ("pro audio"): FIFO at a high real-time priority.
void raise_pro_audio() noexcept;
// The silent output's pacing thread ("time-critical"): FIFO just below pro audio.
void raise_time_critical() noexcept;
// Helper threads that only need to beat ordinary work ("highest"): a lower nice value.
void raise_highest() noexcept;

}  // namespace rhombel::sys::linux
