#include "rhombel_core/stream/conv/convolver.hpp"

#include <algorithm>

#include "rhombel_core/stream/conv/silence.hpp"

namespace rhombel_core::stream::conv {

Convolver::Convolver(std::span<const float> response)
    : fft_(&fft::RealFft<float>::get(SIZE)),
      kernels_(Kernels::chosen()),
      count_(std::max<std::size_t>(1, (response.size() + BLOCK - 1) / BLOCK)),
      parts_(count_ * STRIDE),
      history_(count_ * STRIDE),
      silent_slots_(count_, 1),
      prev_block_(BLOCK, 0.0f),
      head_(BLOCK, 0.0f),
      recent_(2 * BLOCK, 0.0f),
      fill_buf_(BLOCK, 0.0f),
      acc_(STRIDE),
      tail_out_(BLOCK, 0.0f),
      time_(SIZE) {
    for (std::size_t p = 0; p < count_; ++p) {
        std::fill(time_.begin(), time_.end(), 0.0f);
        const std::size_t from = p * BLOCK;
        const std::size_t n = from < response.size() ? std::min(BLOCK, response.size() - from) : 0;
        std::copy_n(response.data() + from, n, time_.data());
        fft_->forward(time_.data(), part(p));
    }
    const std::size_t head_len = std::min(BLOCK, response.size());
    for (std::size_t j = 0; j < head_len; ++j) head_[BLOCK - 1 - j] = response[j];
}

Convolver Convolver::with_late(std::span<const float> response, unsigned stagger) {
    if (response.size() <= MAX_EARLY_ONLY) return Convolver(response);
    Convolver c(response.first(EARLY));
    c.late_.emplace(response.subspan(EARLY), stagger);
    return c;
}

void Convolver::take_in(const float* block, bool silent) noexcept {
    if (silent) {
        if (prev_silent_) {
            silent_slots_[ring_] = 1;
            return;
        }
        prev_silent_ = true;
    } else {
        prev_silent_ = false;
    }
    std::copy(prev_block_.begin(), prev_block_.end(), time_.data());
    std::copy_n(block, BLOCK, time_.data() + BLOCK);
    std::copy_n(block, BLOCK, prev_block_.data());
    fft_->forward(time_.data(), slot(ring_));
    ++transforms_;
    silent_slots_[ring_] = 0;
}

void Convolver::add(std::size_t p, std::size_t s) noexcept {
    if (silent_slots_[s] != 0) return;
    kernels_.mac({acc_.data(), BINS}, {part(p), BINS}, {slot(s), BINS});
    mixed_ = true;
}

void Convolver::inverse_into(float* out) noexcept {
    acc_[0].imag(0.0f);
    acc_[BINS - 1].imag(0.0f);
    fft_->inverse(acc_.data(), time_.data());
    ++transforms_;
    for (std::size_t k = 0; k < BLOCK; ++k) out[k] = time_[BLOCK + k] / float(SIZE);
}

void Convolver::process(std::span<const float> input, std::span<float> output) noexcept {
    const float* in = input.data();
    float* out = output.data();
    const bool silent = is_silent(in, BLOCK);
    if (silent && countdown_ == 0) {
        std::fill_n(out, BLOCK, 0.0f);
    } else {
        countdown_ = silent ? countdown_ - 1 : count_ + 1;
        take_in(in, silent);
        std::fill(acc_.begin(), acc_.end(), Bin{});
        mixed_ = false;
        for (std::size_t p = 0; p < count_; ++p) add(p, (ring_ + count_ - p) % count_);
        ring_ = (ring_ + 1) % count_;
        if (mixed_)
            inverse_into(out);
        else
            std::fill_n(out, BLOCK, 0.0f);
    }
    if (late_) late_->run(input.first(BLOCK), output.first(BLOCK));
}

void Convolver::complete_block() noexcept {
    if (countdown_ > 0) {
        for (std::size_t o = macs_done_; o + 3 <= count_; ++o) add(o + 2, (ring_ + 2 * count_ - 1 - o) % count_);
    }
    const bool silent = is_silent(fill_buf_.data(), BLOCK);
    if (silent && countdown_ == 0) {
        if (!tail_zero_) std::fill(tail_out_.begin(), tail_out_.end(), 0.0f);
        tail_zero_ = true;
        if (mixed_) std::fill(acc_.begin(), acc_.end(), Bin{});
    } else {
        countdown_ = silent ? countdown_ - 1 : count_ + 1;
        take_in(fill_buf_.data(), silent);
        if (count_ >= 2) add(1, ring_);
        ring_ = (ring_ + 1) % count_;
        if (mixed_) {
            inverse_into(tail_out_.data());
            tail_zero_ = false;
        } else {
            if (!tail_zero_) std::fill(tail_out_.begin(), tail_out_.end(), 0.0f);
            tail_zero_ = true;
        }
        std::fill(acc_.begin(), acc_.end(), Bin{});
    }
    macs_done_ = 0;
    mixed_ = false;
}

void Convolver::process_chunk(std::span<const float> input, std::span<float> output) noexcept {
    const std::size_t n = std::min(input.size(), BLOCK);
    const float* in = input.data();
    float* out = output.data();
    const bool chunk_silent = is_silent(in, n);
    if (countdown_ == 0 && zero_run_ == BLOCK && tail_zero_ && chunk_silent) {
        std::fill_n(out, n, 0.0f);
        const std::size_t first = std::min(n, BLOCK - fill_);
        std::fill_n(fill_buf_.data() + fill_, first, 0.0f);
        std::fill_n(fill_buf_.data(), n - first, 0.0f);
        head_pos_ = (head_pos_ + n) % BLOCK;
        fill_ = (fill_ + n) % BLOCK;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const float x = in[i];
            recent_[head_pos_] = x;
            recent_[head_pos_ + BLOCK] = x;
            head_pos_ = (head_pos_ + 1) % BLOCK;
            zero_run_ = x == 0.0f ? std::min(zero_run_ + 1, BLOCK) : 0;
            const float y = zero_run_ < BLOCK ? kernels_.dot(recent_.data() + head_pos_, head_.data(), BLOCK) : 0.0f;
            out[i] = y + tail_out_[fill_];
            fill_buf_[fill_] = x;
            if (++fill_ == BLOCK) {
                fill_ = 0;
                complete_block();
            }
        }
        if (countdown_ > 0) {
            const std::size_t target = count_ >= 2 ? (count_ - 2) * fill_ / BLOCK : 0;
            for (std::size_t o = macs_done_; o < target; ++o) add(o + 2, (ring_ + 2 * count_ - 1 - o) % count_);
            macs_done_ = std::max(macs_done_, target);
        }
    }
    if (late_) {
        if (chunk_silent && late_->at_rest())
            late_->skip_silent(n);
        else
            late_->run(input.first(n), output.first(n));
    }
}

void Convolver::rest() noexcept {
    std::fill(silent_slots_.begin(), silent_slots_.end(), std::uint8_t{1});
    prev_silent_ = true;
    std::fill(prev_block_.begin(), prev_block_.end(), 0.0f);
    std::fill(recent_.begin(), recent_.end(), 0.0f);
    std::fill(fill_buf_.begin(), fill_buf_.end(), 0.0f);
    std::fill(tail_out_.begin(), tail_out_.end(), 0.0f);
    countdown_ = 0;
    zero_run_ = BLOCK;
    tail_zero_ = true;
    std::fill(acc_.begin(), acc_.end(), Bin{});
    mixed_ = false;
    if (late_) late_->rest();
}

void Convolver::restart() noexcept {
    ring_ = 0;
    head_pos_ = 0;
    fill_ = 0;
    macs_done_ = 0;
    if (late_) late_->restart();
}

bool Convolver::at_rest() const noexcept {
    if (countdown_ != 0 || zero_run_ != BLOCK) return false;
    if (!is_silent(tail_out_.data(), BLOCK)) return false;
    return !late_ || late_->at_rest();
}

std::size_t Convolver::memory_bytes() const noexcept {
    std::size_t bytes =
        (parts_.size() + history_.size() + acc_.size()) * sizeof(Bin) +
        (prev_block_.size() + head_.size() + recent_.size() + fill_buf_.size() + tail_out_.size() + time_.size()) *
            sizeof(float) +
        silent_slots_.size();
    if (late_) bytes += late_->memory_bytes();
    return bytes;
}

}  // namespace rhombel_core::stream::conv
