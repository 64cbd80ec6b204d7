#include "rhombel_core/stream/conv/late.hpp"

#include <algorithm>

#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/conv/silence.hpp"

namespace rhombel_core::stream::conv {

Late::Late(std::span<const float> rest, unsigned stagger)
    : fft_(&fft::RealFft<float>::get(SIZE)),
      kernels_(Kernels::chosen()),
      count_(std::max<std::size_t>(1, (rest.size() + BLOCK - 1) / BLOCK)),
      parts_(count_ * STRIDE),
      history_(count_ * STRIDE),
      silent_slots_(count_, 1),
      fft_at_(512 * std::size_t{stagger} + 256),
      ifft_at_(512 * std::size_t{stagger} + 6400),
      acc_(STRIDE),
      time_(SIZE) {
    if (stagger > 3) abort_with("late stage stagger above 3");
    for (auto& block : in_) block.assign(BLOCK, 0.0f);
    for (auto& block : out_) block.assign(BLOCK, 0.0f);
    for (std::size_t q = 0; q < count_; ++q) {
        std::fill(time_.begin(), time_.end(), 0.0f);
        const std::size_t from = q * BLOCK;
        const std::size_t n = from < rest.size() ? std::min(BLOCK, rest.size() - from) : 0;
        std::copy_n(rest.data() + from, n, time_.data());
        fft_->forward(time_.data(), part(q));
    }
}

void Late::run(std::span<const float> input, std::span<float> output) noexcept {
    std::size_t off = 0;
    while (off < input.size()) {
        const std::size_t len = std::min(input.size() - off, BLOCK - fill_);
        const float* in = input.data() + off;
        std::copy_n(in, len, in_[filling_].data() + fill_);
        if (silent_fill_ && !is_silent(in, len)) silent_fill_ = false;
        if (!play_zero_) {
            const float* play = out_[play_].data() + fill_;
            float* out = output.data() + off;
            for (std::size_t i = 0; i < len; ++i) out[i] += play[i];
        }
        fill_ += len;
        off += len;
        if (fill_ == BLOCK) {
            steps(BLOCK);
            next_block();
        }
        steps(fill_);
    }
}

void Late::steps(std::size_t pos) noexcept {
    if (!fft_done_) {
        if (pos < fft_at_) return;
        if (silent_prev_ && silent_last_) {
            if (silent_slots_[ring_] == 0) {
                silent_slots_[ring_] = 1;
                --live_;
            }
        } else {
            std::copy(in_[prev_].begin(), in_[prev_].end(), time_.data());
            std::copy(in_[last_].begin(), in_[last_].end(), time_.data() + BLOCK);
            fft_->forward(time_.data(), slot(ring_));
            ++forwards_;
            if (silent_slots_[ring_] != 0) {
                silent_slots_[ring_] = 0;
                ++live_;
            }
        }
        fft_done_ = true;
    }
    const std::size_t target = pos >= ifft_at_ ? count_ : count_ * (pos - fft_at_) / (ifft_at_ - fft_at_);
    for (; macs_done_ < target; ++macs_done_) {
        const std::size_t s = (ring_ + count_ - macs_done_) % count_;
        if (silent_slots_[s] != 0) continue;
        kernels_.mac({acc_.data(), BINS}, {part(macs_done_), BINS}, {slot(s), BINS});
        mixed_ = true;
    }
    if (!ifft_done_ && pos >= ifft_at_) {
        if (mixed_) {
            acc_[0].imag(0.0f);
            acc_[BINS - 1].imag(0.0f);
            fft_->inverse(acc_.data(), time_.data());
            ++inverses_;
            float* next = out_[next_].data();
            for (std::size_t k = 0; k < BLOCK; ++k) next[k] = time_[BLOCK + k] / float(SIZE);
            next_zero_ = false;
            std::fill(acc_.begin(), acc_.end(), Bin{});
            mixed_ = false;
        } else if (!next_zero_) {
            std::fill(out_[next_].begin(), out_[next_].end(), 0.0f);
            next_zero_ = true;
        }
        ifft_done_ = true;
    }
}

void Late::next_block() noexcept {
    const std::size_t old_prev = prev_;
    prev_ = last_;
    last_ = filling_;
    filling_ = old_prev;
    std::swap(play_, next_);
    std::swap(play_zero_, next_zero_);
    silent_prev_ = silent_last_;
    silent_last_ = silent_fill_;
    silent_fill_ = true;
    fft_done_ = false;
    ifft_done_ = false;
    macs_done_ = 0;
    fill_ = 0;
    ring_ = (ring_ + 1) % count_;
}

void Late::skip_silent(std::size_t n) noexcept {
    while (n > 0) {
        const std::size_t len = std::min(n, BLOCK - fill_);
        std::fill_n(in_[filling_].data() + fill_, len, 0.0f);
        fill_ += len;
        n -= len;
        if (fill_ == BLOCK) next_block();
    }
}

void Late::rest() noexcept {
    std::fill(silent_slots_.begin(), silent_slots_.end(), std::uint8_t{1});
    live_ = 0;
    for (auto& block : in_) std::fill(block.begin(), block.end(), 0.0f);
    for (auto& block : out_) std::fill(block.begin(), block.end(), 0.0f);
    play_zero_ = next_zero_ = true;
    silent_prev_ = silent_last_ = silent_fill_ = true;
    std::fill(acc_.begin(), acc_.end(), Bin{});
    mixed_ = false;
}

void Late::restart() noexcept {
    ring_ = 0;
    fill_ = 0;
    prev_ = 0;
    last_ = 1;
    filling_ = 2;
    play_ = 0;
    next_ = 1;
    fft_done_ = false;
    ifft_done_ = false;
    macs_done_ = 0;
}

bool Late::at_rest() const noexcept {
    return live_ == 0 && silent_prev_ && silent_last_ && silent_fill_ && play_zero_ && next_zero_ && !mixed_;
}

std::size_t Late::memory_bytes() const noexcept {
    return (parts_.size() + history_.size() + acc_.size()) * sizeof(Bin) + (time_.size() + 5 * BLOCK) * sizeof(float) +
           silent_slots_.size();
}

}  // namespace rhombel_core::stream::conv
