#pragma once
// A thread body that fails ends only its own thread: what escapes it is caught and
// reported, and the rest of the program goes on (its owner learns of it when it joins or
// polls). Every thread the application starts runs its body through `guarded`.
#include <exception>
#include <string_view>
#include <utility>

namespace rhombel {

// Reports a failure that escaped a thread: its text (empty when it carried none) and the
// thread's name. Called on the failing thread.
using ThreadFailureReport = void (*)(std::string_view what, std::string_view thread);

// Sets the report for the whole process (default: one line on the error stream). Set it
// once at start, before other threads exist.
void set_thread_failure_report(ThreadFailureReport report) noexcept;

// Reports through the report in force. Any thread.
void report_thread_failure(std::string_view what, std::string_view thread) noexcept;

// Runs `body`; an exception escaping it is reported and swallowed.
template <class Body>
void guarded(std::string_view thread, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        report_thread_failure(e.what(), thread);
    } catch (...) {
        report_thread_failure({}, thread);
    }
}

}  // namespace rhombel
