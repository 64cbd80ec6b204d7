#pragma once
// The voice's dense and wire bands stepped side by side over a run, and their sums. Each
// band is a Third (two biquad sections in series and a gain). The AVX2 kernels step four
// bands, or sum four samples, at a time, the AVX-512 ones eight bands or draws, the
// portable twins one at a time; all do each band's and each sample's arithmetic in the
// same operations and order as the voice's sample-by-sample chain (Third::step, draw(),
// the sums in band order), without fused multiply-adds, so the results are bit for bit
// that chain's.
#include <cstddef>
#include <cstdint>

#include "rhombel_core/stream/drums/third.hpp"

namespace rhombel_core::stream::drums {

// The bands of one run laid out by field: FIELDS rows of `stride` values each (stride
// a multiple of four; the bands past the real ones are all zero and pass nothing).
// Rows: b0 b1 b2 a1 a2 of the first section, the same of the second, the gain, then the
// state x1 x2 y1 y2 of the first section and of the second.
struct BandRows {
    static constexpr std::size_t FIELDS = 19;
    static constexpr std::size_t STATE = 11;  // first state row

    double* rows = nullptr;  // FIELDS * stride values
    std::size_t stride = 0;

    double* row(std::size_t field) const noexcept { return rows + field * stride; }

    // Band k's coefficients and state from `third`.
    void load(std::size_t k, const Third& third) const noexcept;
    // Band k's state only from `third` (the coefficients are not written).
    void load_state(std::size_t k, const Third& third) const noexcept;
    // Band k's state back into `third` (the coefficients are not written).
    void store(std::size_t k, Third& third) const noexcept;
};

// Inline: the voice moves every band's state in and out at each run.
inline void BandRows::load_state(std::size_t k, const Third& third) const noexcept {
    const dsp::Band* sections[2] = {&third.first, &third.second};
    for (std::size_t s = 0; s < 2; ++s) {
        const dsp::Band& b = *sections[s];
        row(STATE + 4 * s + 0)[k] = b.x1;
        row(STATE + 4 * s + 1)[k] = b.x2;
        row(STATE + 4 * s + 2)[k] = b.y1;
        row(STATE + 4 * s + 3)[k] = b.y2;
    }
}

inline void BandRows::store(std::size_t k, Third& third) const noexcept {
    dsp::Band* sections[2] = {&third.first, &third.second};
    for (std::size_t s = 0; s < 2; ++s) {
        dsp::Band& b = *sections[s];
        b.x1 = row(STATE + 4 * s + 0)[k];
        b.x2 = row(STATE + 4 * s + 1)[k];
        b.y1 = row(STATE + 4 * s + 2)[k];
        b.y2 = row(STATE + 4 * s + 3)[k];
    }
}

// Samples in one run of the kernels at most: the voice's run.
inline constexpr std::size_t BAND_RUN = 32;

// Steps every band over m samples (at most BAND_RUN): the input of band k at sample j
// is in[j * stride + k], and out[k * BAND_RUN + j] = Third::step(input). The state rows
// are updated. Call only when AVX2() is true; real-time safe.
void band_rows_avx2(const BandRows& bands, const double* in, double* out, std::size_t m) noexcept;

// band_rows_avx2 eight bands a vector, the same values bit for bit. Call only when
// cpu::has_avx512dq() is true; real-time safe.
void band_rows_avx512(const BandRows& bands, const double* in, double* out, std::size_t m) noexcept;

// The portable twin of band_rows_avx2 with the same contract.
void band_rows_portable(const BandRows& bands, const double* in, double* out, std::size_t m) noexcept;

// The voice's sum of its bands at each sample j < m, in the voice's order:
// x[j] = block[j] + out_0[j] level_0[j] + ... + out_{dense-1}[j] level_{dense-1}[j],
// then, with wires, x[j] + wire_level[j] buzz[j] wire_gain where buzz[j] is
// 0 + amp_0 out_dense[j] + ... (rows of BAND_RUN as band_rows writes them; level has
// one such row per dense band). The rows must hold BAND_RUN finite values each, whatever
// m; block, wire_level and x hold BAND_RUN. Call only when AVX2() is true; real-time safe.
struct BandSums {
    const double* block;
    const double* out;
    const double* level;
    std::size_t dense;
    const double* amp;  // one per wire band
    std::size_t wires;
    bool has_wires;
    const double* wire_level;
    double wire_gain;
};
void band_sums_avx2(const BandSums& sums, double* x, std::size_t m) noexcept;

// The portable twin of band_sums_avx2 with the same contract.
void band_sums_portable(const BandSums& sums, double* x, std::size_t m) noexcept;

// Fills the inputs of m samples with the voice's noise values (draw()) that follow the
// generator state `state`: sample j's row out[j * stride ...] takes `stride` values from
// draw first[j] on, the value of draw i being 2 u - 1 for the SplitMix64 value at
// state + (i + 1) GAMMA, bit for bit. stride is a multiple of four. Call only when
// AVX2() is true; real-time safe.
void draws_avx2(std::uint64_t state, const std::uint64_t* first, std::size_t m, double* out,
                std::size_t stride) noexcept;

// draws_avx2 with AVX-512's 64-bit products and conversions, eight lanes a vector: the
// same values, bit for bit. Call only when cpu::has_avx512dq() is true.
void draws_avx512(std::uint64_t state, const std::uint64_t* first, std::size_t m, double* out,
                  std::size_t stride) noexcept;

// The portable twin of draws_avx2 (any stride).
void draws_portable(std::uint64_t state, const std::uint64_t* first, std::size_t m, double* out,
                    std::size_t stride) noexcept;

}  // namespace rhombel_core::stream::drums
