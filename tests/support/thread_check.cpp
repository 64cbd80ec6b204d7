// Linked into every unit-test program of a build without sanitizers: a test run by the test
// runner that starts a thread must be one the build labels `threads` (written as
// THREADED_TEST, support/threaded.hpp), or the ThreadSanitizer stage would miss it. The
// program's own pthread_create stands in front of the C library's for every library in
// the process (the program exports it), notes that a thread was started and passes the
// call on; at the end of the run a thread started by a test the runner says is not
// threaded (RHOMBEL_TEST_THREADS=0) is a failure.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

std::atomic<bool> g_started{false};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

class ThreadCheck final : public testing::Environment {
public:
    void TearDown() override {
        const char* threaded = std::getenv("RHOMBEL_TEST_THREADS");
        if (threaded == nullptr || std::strcmp(threaded, "0") != 0) return;
        EXPECT_FALSE(g_started.load()) << "this test starts a thread: write it as THREADED_TEST (THREADED_TEST_F, "
                                          "THREADED_TEST_P, THREADED_TYPED_TEST; tests/support/threaded.hpp), so "
                                          "that the ThreadSanitizer stage runs it";
    }
};

// Registered before main, as the test framework allows.
[[maybe_unused]] testing::Environment* const g_check = testing::AddGlobalTestEnvironment(new ThreadCheck);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    g_started.store(true, std::memory_order_relaxed);
    return real(thread, attr, start, arg);
}
