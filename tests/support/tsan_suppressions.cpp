// Linked into every unit-test program of the ThreadSanitizer build. The work-stealing
// pool's library (oneTBB) is not built for the sanitizer, which cannot see its handovers:
// races reported at the pool's own inline code and at the pool adapter's handover code
// are not checked. What the jobs render stays checked, since the adapter announces its
// handovers to the sanitizer.
extern "C" const char* __tsan_default_suppressions() {
    return "race_top:oneapi/tbb/\nrace_top:layer_pool.cpp\nrace:tbb::detail::d1::wait_context\n";
}
