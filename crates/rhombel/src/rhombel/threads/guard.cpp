/*
 * Keeps the process-wide failure report in one atomic function pointer, which is never null
 * because a null report restores the stderr line.
 */
#include "rhombel/threads/guard.hpp"

#include <atomic>
#include <cstdio>

namespace rhombel {
namespace {

void to_stderr(std::string_view what, std::string_view thread) {
    std::fprintf(stderr, "the thread \"%.*s\" stopped: %.*s\n", static_cast<int>(thread.size()), thread.data(),
                 static_cast<int>(what.size()), what.data());
}

std::atomic<ThreadFailureReport> current_report{&to_stderr};

}  // namespace

void set_thread_failure_report(ThreadFailureReport report) noexcept {
    current_report.store(report ? report : &to_stderr, std::memory_order_release);
}

void report_thread_failure(std::string_view what, std::string_view thread) noexcept {
    // This runs inside guarded's noexcept handlers, so an exception from the report would end the
    // process.
    try {
        current_report.load(std::memory_order_acquire)(what, thread);
    } catch (...) {
    }
}

}  // namespace rhombel
