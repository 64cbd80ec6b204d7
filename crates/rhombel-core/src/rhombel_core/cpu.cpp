#include "rhombel_core/cpu.hpp"

#include <atomic>

namespace rhombel_core::cpu {
namespace {

// -1: not forced; 0 or 1: forced.
std::atomic<int> g_forced{-1};

bool processor_has_avx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool processor_has_avx512dq() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    }();
    return has;
}

}  // namespace

bool has_avx512dq() noexcept { return has_avx2() && processor_has_avx512dq(); }

bool has_avx2() noexcept {
    const int forced = g_forced.load(std::memory_order_relaxed);
    if (forced >= 0) return forced == 1;
    return processor_has_avx2();
}

void force_avx2_for_tests(std::optional<bool> forced) noexcept {
    g_forced.store(forced ? (*forced ? 1 : 0) : -1, std::memory_order_relaxed);
}

}  // namespace rhombel_core::cpu
