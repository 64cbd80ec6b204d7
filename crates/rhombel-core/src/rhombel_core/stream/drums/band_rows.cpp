/*
 * One run of the drum voice's bands in scalar code: noise draws fill the interleaved inputs, the
 * band step filters them into one output row per band, and the sums fold those rows into one value
 * per sample. Coefficients and filter state live in the BandRows storage, so a band has to be
 * loaded before its first step, and its state carries over from run to run there.
 */
#include "rhombel_core/stream/drums/band_rows.hpp"

#include "rhombel_core/rng.hpp"

namespace rhombel_core::stream::drums {

// Section s takes coefficient rows 5s to 5s + 4 and state rows 11 + 4s to 14 + 4s, so the second
// section's x1 lands in row 15.
void BandRows::load(std::size_t k, const Third& third) const noexcept {
    const dsp::Band* sections[2] = {&third.first, &third.second};
    for (std::size_t s = 0; s < 2; ++s) {
        const dsp::Band& b = *sections[s];
        row(5 * s + 0)[k] = b.b0;
        row(5 * s + 1)[k] = b.b1;
        row(5 * s + 2)[k] = b.b2;
        row(5 * s + 3)[k] = b.a1;
        row(5 * s + 4)[k] = b.a2;
        row(STATE + 4 * s + 0)[k] = b.x1;
        row(STATE + 4 * s + 1)[k] = b.x2;
        row(STATE + 4 * s + 2)[k] = b.y1;
        row(STATE + 4 * s + 3)[k] = b.y2;
    }
    row(10)[k] = third.gain;
}

void band_rows_portable(const BandRows& bands, const double* in, double* out, std::size_t m) noexcept {
    const std::size_t stride = bands.stride;
    for (std::size_t k = 0; k < stride; ++k) {
        dsp::Band first, second;
        first.b0 = bands.row(0)[k];
        first.b1 = bands.row(1)[k];
        first.b2 = bands.row(2)[k];
        first.a1 = bands.row(3)[k];
        first.a2 = bands.row(4)[k];
        second.b0 = bands.row(5)[k];
        second.b1 = bands.row(6)[k];
        second.b2 = bands.row(7)[k];
        second.a1 = bands.row(8)[k];
        second.a2 = bands.row(9)[k];
        const double gain = bands.row(10)[k];
        double* const st = bands.row(BandRows::STATE);
        first.x1 = st[0 * stride + k];
        first.x2 = st[1 * stride + k];
        first.y1 = st[2 * stride + k];
        first.y2 = st[3 * stride + k];
        second.x1 = st[4 * stride + k];
        second.x2 = st[5 * stride + k];
        second.y1 = st[6 * stride + k];
        second.y2 = st[7 * stride + k];
        for (std::size_t j = 0; j < m; ++j) {
            // Input is interleaved by sample, output is contiguous by band: with stride 8, band 3
            // at sample 2 reads in[19] and writes out[98].
            out[k * BAND_RUN + j] = second.step(first.step(in[j * stride + k])) * gain;
        }
        st[0 * stride + k] = first.x1;
        st[1 * stride + k] = first.x2;
        st[2 * stride + k] = first.y1;
        st[3 * stride + k] = first.y2;
        st[4 * stride + k] = second.x1;
        st[5 * stride + k] = second.x2;
        st[6 * stride + k] = second.y1;
        st[7 * stride + k] = second.y2;
    }
}

void band_sums_portable(const BandSums& sums, double* x, std::size_t m) noexcept {
    for (std::size_t j = 0; j < m; ++j) {
        double sum = sums.block[j];
        for (std::size_t k = 0; k < sums.dense; ++k) sum += sums.out[k * BAND_RUN + j] * sums.level[k * BAND_RUN + j];
        if (sums.has_wires) {
            double buzz = 0;
            // The wires add up apart from sum, starting at zero, because floating-point addition
            // depends on its order.
            for (std::size_t w = 0; w < sums.wires; ++w)
                buzz += sums.amp[w] * sums.out[(sums.dense + w) * BAND_RUN + j];
            sum += sums.wire_level[j] * buzz * sums.wire_gain;
        }
        x[j] = sum;
    }
}

void draws_portable(std::uint64_t state, const std::uint64_t* first, std::size_t m, double* out,
                    std::size_t stride) noexcept {
    for (std::size_t j = 0; j < m; ++j) {
        // Each row seeds a generator of its own at draw first[j], so rows may skip or repeat
        // draws; the product wraps modulo 2^64 as repeated steps would.
        SplitMix64 generator(state + first[j] * SplitMix64::GAMMA);
        for (std::size_t i = 0; i < stride; ++i) out[j * stride + i] = 2 * generator.next_f64() - 1;
    }
}

}  // namespace rhombel_core::stream::drums
