#pragma once
// The processor-feature query, asked once per process.
#include <optional>

namespace rhombel_core::cpu {

// True when the AVX2 kernels may run. Any thread; the first call asks the processor.
[[nodiscard]] bool has_avx2() noexcept;

// True when the processor also has AVX-512 with its 64-bit integer products and
// conversions (AVX512DQ with AVX512VL) and the AVX2 kernels may run: the noise draws and
// the mode kernel then take them. Any thread.
[[nodiscard]] bool has_avx512dq() noexcept;

// Tests only: force the answer (true or false) or, with nullopt, go back to the
// processor's. Forcing true on a processor without AVX2 is the caller's fault.
void force_avx2_for_tests(std::optional<bool> forced) noexcept;

}  // namespace rhombel_core::cpu
