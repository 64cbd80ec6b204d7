#pragma once
// Exact, zero-latency convolution of one channel with one impulse response.
//
// The first 16384 samples of a response run as 1024-sample partitions with 2048-point
// transforms (uniformly partitioned overlap-save). In chunk mode, where the caller
// works in pieces shorter than a block, the first partition runs in the time domain
// instead, so the output has no latency at any chunk size. The rest of a long response
// runs in a `Late` stage. Silence is detected at every level, so a convolver fed
// silence does almost no work.
//
// Built on a build thread (allocates, plans transforms); run on the thread that renders,
// where nothing allocates, locks or plans. One thread at a time; no locks. Movable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rhombel_core/fft/real_fft.hpp"
#include "rhombel_core/stream/conv/kernels.hpp"
#include "rhombel_core/stream/conv/late.hpp"

namespace rhombel_core::stream::conv {

class Convolver {
public:
    static constexpr std::size_t BLOCK = 1024;
    static constexpr std::size_t SIZE = 2048;
    static constexpr std::size_t BINS = 1025;
    // Longest response that runs without a late stage, and the early part's length
    // when there is one.
    static constexpr std::size_t MAX_EARLY_ONLY = 24575;
    static constexpr std::size_t EARLY = 16384;

    // All of `response` as 1024-sample partitions (at least one), no late stage.
    // Allocates and may wait on the transform planner's lock.
    explicit Convolver(std::span<const float> response);

    // A response of at most 24575 samples gives Convolver(response); a longer one the
    // first 16384 samples as 16 partitions plus a late stage for the rest, built with
    // `stagger` (0..3).
    [[nodiscard]] static Convolver with_late(std::span<const float> response, unsigned stagger);

    // Full mode: reads input[0..1023], overwrites output[0..1023] with the convolution
    // (the late stage adds to it). Both spans must hold at least 1024 samples.
    // Real-time safe.
    void process(std::span<const float> input, std::span<float> output) noexcept;

    // Chunk mode: n = min(input size, 1024) samples in, n samples out (output must hold
    // n), with no latency. Real-time safe. Do not mix with full mode on one convolver.
    void process_chunk(std::span<const float> input, std::span<float> output) noexcept;

    // Back to the state of silence without moving the block positions. Real-time safe.
    void rest() noexcept;

    // While at rest: the block positions go back to where they start when the convolver
    // is built, so that what it makes of the input that follows does not depend on how
    // long it rested. Real-time safe.
    void restart() noexcept;

    // No pending work: the early countdown has run out, the last 1024 chunk inputs were
    // zero, the pending chunk tail is all zero (a NaN is not), and the late stage, if
    // any, is at rest.
    [[nodiscard]] bool at_rest() const noexcept;

    [[nodiscard]] std::size_t partitions() const noexcept { return count_; }
    [[nodiscard]] const Late* late() const noexcept { return late_ ? &*late_ : nullptr; }
    // Forward and inverse transforms the early part has run since it was built.
    [[nodiscard]] std::uint64_t transforms() const noexcept { return transforms_; }
    // Bytes of the buffers this convolver owns, its late stage included.
    [[nodiscard]] std::size_t memory_bytes() const noexcept;

private:
    // Spectra are stored with a stride of 1028 bins so that every slot stays aligned
    // for the transforms.
    static constexpr std::size_t STRIDE = 1028;

    Bin* part(std::size_t p) noexcept { return parts_.data() + p * STRIDE; }
    Bin* slot(std::size_t s) noexcept { return history_.data() + s * STRIDE; }

    // Transforms the newest block (with the one before) into history[ring]; a silent
    // block after a silent block only marks its slot silent.
    void take_in(const float* block, bool silent) noexcept;
    // acc += parts[p] x history[slot], unless that slot is silent.
    void add(std::size_t p, std::size_t slot) noexcept;
    // Chunk mode: a 1024-sample block of fill_buf is complete.
    void complete_block() noexcept;
    // Inverse transform of acc into 1024 output samples; acc is spent.
    void inverse_into(float* out) noexcept;

    const fft::RealFft<float>* fft_;
    Kernels kernels_;
    std::size_t count_;  // P
    fft::Buffer<Bin> parts_;
    fft::Buffer<Bin> history_;
    std::vector<std::uint8_t> silent_slots_;
    std::size_t ring_ = 0;
    std::size_t countdown_ = 0;
    std::vector<float> prev_block_;
    bool prev_silent_ = true;
    std::vector<float> head_;    // the first 1024 response samples, reversed
    std::vector<float> recent_;  // 2048: the last 1024 inputs, each stored twice
    std::size_t head_pos_ = 0;
    std::size_t zero_run_ = BLOCK;
    std::vector<float> fill_buf_;
    std::size_t fill_ = 0;
    std::size_t macs_done_ = 0;
    fft::Buffer<Bin> acc_;
    bool mixed_ = false;
    std::vector<float> tail_out_;
    bool tail_zero_ = true;
    std::optional<Late> late_;
    fft::Buffer<float> time_;
    std::uint64_t transforms_ = 0;
};

}  // namespace rhombel_core::stream::conv
