#pragma once
// The dense bands' levels over a run while no pulse raises them: each band's level decays
// by its keep per sample, a chain of products, and the sums want it per sample in rows.
// The AVX2 kernel steps four bands to a vector and turns each four samples into rows; the
// portable twin steps the bands as scalar chains side by side. Both take each band's
// products in the same order, so their levels are bit for bit the same.
#include <cstddef>

namespace rhombel_core::stream::drums {

// For each band k < bands and sample j < m (m at most BAND_RUN): rows[k * BAND_RUN + j] =
// level[k] before sample j's product, then level[k] *= keep[k]; level[k] ends m products
// on. Values past m in a row may be written too (finite ones, for finite levels and keeps).
// Call only when AVX2() is true; real-time safe, no allocation.
void decay_avx2(double* level, const double* keep, double* rows, std::size_t bands, std::size_t m) noexcept;

// The portable twin of decay_avx2 with the same contract.
void decay_portable(double* level, const double* keep, double* rows, std::size_t bands, std::size_t m) noexcept;

}  // namespace rhombel_core::stream::drums
