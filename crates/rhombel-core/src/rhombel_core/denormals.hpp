#pragma once
// A scoped guard that makes the processor flush denormal results to zero and read
// denormal inputs as zero, restoring the caller's mode when it ends. Any thread;
// costs two MXCSR accesses.
#include <xmmintrin.h>

namespace rhombel_core {

class FlushDenormals {
public:
    FlushDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FTZ | DAZ); }
    ~FlushDenormals() { _mm_setcsr(saved_); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    static constexpr unsigned FTZ = 0x8000;  // flush to zero
    static constexpr unsigned DAZ = 0x0040;  // denormals are zero
    unsigned saved_;
};

}  // namespace rhombel_core
