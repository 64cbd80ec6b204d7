#pragma once
// A background job's thread priority: below normal, so the live sound and the window
// come first.
namespace rhombel::sys::linux {

// Raises the calling thread's nice value by 5 (at most 19); failures are ignored.
void lower_below_normal() noexcept;

}  // namespace rhombel::sys::linux
