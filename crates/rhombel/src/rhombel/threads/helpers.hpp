#pragma once
// Short helper threads that the code starting them does not wait for: a child program's
// reaper, a file or colour box, showing a file in its folder. They all belong to one list
// for the whole process, which joins each once it has ended; stop_helpers asks the rest to
// stop and waits for them, so that none outlives the plug-in's library. Helpers still
// running when the process ends end with it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

namespace rhombel {

// Runs `work` on a new helper thread named `name` (its first 15 bytes), through `guarded`.
// `work` returns soon after its stop token is set. When the system refuses a thread, the
// failure is reported (report_thread_failure) and `work` is dropped without running. Any
// thread, a helper too; allocates.
void start_helper(std::string name, std::function<void(std::stop_token)> work);

// Asks every helper to stop and waits for all of them, helpers started meanwhile too
// (those start with their stop already asked for). The plug-in's ModuleExit. Any thread
// but a helper; blocks until the helpers have returned.
void stop_helpers();

// Helpers that have not ended yet. Any thread.
[[nodiscard]] std::size_t helpers_running();

// Waits `time`, or less when `stop` is asked for meanwhile; false when it was. Any thread.
[[nodiscard]] bool wait_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds time);

}  // namespace rhombel
