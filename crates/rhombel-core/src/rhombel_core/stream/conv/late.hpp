#pragma once
// The late stage of a long convolution: the part of an impulse response from sample
// 16384 on, in partitions of 8192 samples with 16384-point transforms. Its work is
// spread in steps over the 8192-sample blocks, and a stagger number (0..3) shifts the
// transforms so that the four convolvers of a room do not all transform in one call.
//
// Built on a build thread (allocates, plans transforms); run on the render thread,
// where nothing allocates, locks or plans. One thread at a time; no locks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rhombel_core/fft/real_fft.hpp"
#include "rhombel_core/stream/conv/kernels.hpp"

namespace rhombel_core::stream::conv {

class Late {
public:
    static constexpr std::size_t BLOCK = 8192;
    static constexpr std::size_t SIZE = 16384;
    static constexpr std::size_t BINS = 8193;

    // `rest` holds the response from its sample 16384 on (may be empty: one silent
    // partition). `stagger` is 0..3; anything else is a programming error and aborts.
    // Allocates and may wait on the transform planner's lock.
    Late(std::span<const float> rest, unsigned stagger);

    // Collects `input` and adds the late output to `output` (at least as long), in
    // pieces that end at the 8192-sample block boundaries. Real-time safe.
    void run(std::span<const float> input, std::span<float> output) noexcept;

    // The work due by fill position `pos` of the current block: the forward transform
    // at `fft_at`, the accumulation spread evenly up to `ifft_at`, the inverse there.
    void steps(std::size_t pos) noexcept;

    // Moves to the next 8192-sample block: rotates the inputs, swaps the outputs.
    void next_block() noexcept;

    // Advances `n` silent samples without any work; only valid while at_rest().
    void skip_silent(std::size_t n) noexcept;

    // Back to the state of silence; positions keep running. Real-time safe.
    void rest() noexcept;

    // While at rest: the positions go back to where they start when the stage is built.
    // Real-time safe.
    void restart() noexcept;

    // No sound in the history, the inputs or the outputs, and nothing accumulated.
    [[nodiscard]] bool at_rest() const noexcept;

    [[nodiscard]] std::size_t partitions() const noexcept { return count_; }
    [[nodiscard]] std::size_t fill() const noexcept { return fill_; }
    [[nodiscard]] std::size_t live() const noexcept { return live_; }
    // Forward and inverse transforms run since the stage was built.
    [[nodiscard]] std::uint64_t forwards() const noexcept { return forwards_; }
    [[nodiscard]] std::uint64_t inverses() const noexcept { return inverses_; }
    // Bytes of the buffers this stage owns (partitions, history, blocks).
    [[nodiscard]] std::size_t memory_bytes() const noexcept;

private:
    // Spectra are stored with a stride of 8196 bins so that every slot stays aligned
    // for the transforms.
    static constexpr std::size_t STRIDE = 8196;

    Bin* part(std::size_t q) noexcept { return parts_.data() + q * STRIDE; }
    Bin* slot(std::size_t s) noexcept { return history_.data() + s * STRIDE; }

    const fft::RealFft<float>* fft_;
    Kernels kernels_;
    std::size_t count_;  // P_L
    fft::Buffer<Bin> parts_;
    fft::Buffer<Bin> history_;
    std::vector<std::uint8_t> silent_slots_;
    std::size_t ring_ = 0;
    std::size_t live_ = 0;
    std::size_t fill_ = 0;
    std::size_t fft_at_;
    std::size_t ifft_at_;
    std::size_t macs_done_ = 0;
    // Three input blocks in rotation: in_prev, in_last, in_fill.
    std::vector<float> in_[3];
    std::size_t prev_ = 0, last_ = 1, filling_ = 2;
    std::vector<float> out_[2];
    std::size_t play_ = 0, next_ = 1;
    bool play_zero_ = true, next_zero_ = true;
    bool silent_prev_ = true, silent_last_ = true, silent_fill_ = true;
    bool fft_done_ = false, ifft_done_ = false;
    fft::Buffer<Bin> acc_;
    bool mixed_ = false;
    fft::Buffer<float> time_;
    std::uint64_t forwards_ = 0;
    std::uint64_t inverses_ = 0;
};

}  // namespace rhombel_core::stream::conv
