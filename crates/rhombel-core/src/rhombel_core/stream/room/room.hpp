#pragma once
// A room's reverb on a stereo block, in place: each output sample is the input times
// the dry gain plus the room's convolution times the wet gain. Two responses give one
// convolver per channel (left to left, right to right); four give LL, LR, RL, RR, so
// that each input channel reaches both outputs through its own response. A room rests
// when its input and output have been silent long enough, so a silent room costs
// almost nothing.
//
// Built on a build thread (allocates, plans transforms); run on the one thread that
// renders it, where it allocates nothing and takes no lock. Movable, not copyable.
#include <cstddef>
#include <span>
#include <vector>

#include "rhombel_core/reverb/irs.hpp"
#include "rhombel_core/stream/conv/convolver.hpp"

namespace rhombel_core::stream::room {

class Room {
public:
    static constexpr std::size_t BLOCK = 1024;
    // Mixed output below this magnitude (about -110 dB full scale) counts as quiet.
    static constexpr float QUIET = 3.16e-6f;

    // `responses` holds two (left, right) or four (LL, LR, RL, RR: input channel, then
    // output channel) impulse responses; any other count is a programming error and
    // aborts. The convolvers get staggers 0 and 2, or 0, 1, 2, 3. `amount` is the
    // reverb amount (wet gain = amount x 0.8), `rate` the sample rate in Hz (> 0).
    // The room keeps no reference to the responses.
    Room(std::span<const std::span<const float>> responses, double amount, double rate);

    // The room of a sound's responses: left and right of a Two, LL, LR, RL, RR of a
    // Four. Same rules as above; the room keeps no reference to `irs`.
    Room(const reverb::Irs& irs, double amount, double rate);

    // Adds the room to `left` and `right` in place. Full mode (chunk false): the block
    // is 1024 frames and both spans must hold at least 1024. Chunk mode: the block is
    // the first min(left size, 1024) frames and `right` must hold as many; the room
    // counts silence and rests per 1024 frames of its own clock, as in full mode, and
    // that clock starts again at the first sound after the room was built or fell
    // asleep: the samples depend neither on where the chunks begin nor on how long the
    // room rested. Real-time safe.
    void run(std::span<float> left, std::span<float> right, bool chunk) noexcept;

    // True while any convolver still holds sound or pending work. Render thread.
    [[nodiscard]] bool busy() const noexcept;

    // The room has been put to rest and stays so while its input is silent.
    [[nodiscard]] bool asleep() const noexcept { return asleep_; }
    [[nodiscard]] float dry() const noexcept { return dry_; }
    [[nodiscard]] float wet() const noexcept { return wet_; }
    [[nodiscard]] std::size_t hold_in() const noexcept { return hold_in_; }
    [[nodiscard]] std::size_t hold_out() const noexcept { return hold_out_; }
    [[nodiscard]] const std::vector<conv::Convolver>& convolvers() const noexcept { return convolvers_; }
    // Bytes of the buffers this room owns, its convolvers included.
    [[nodiscard]] std::size_t memory_bytes() const noexcept;

private:
    // While still: finds the first frame of sound among the n. In chunk mode the frames
    // before it pass dry and the room's clock and its convolvers' blocks begin there.
    // Returns the frame to go on from (0 when none sounds, or in full mode).
    std::size_t wake(float* l, float* r, std::size_t n, bool chunk) noexcept;
    // Runs n frames (within one 1024-frame block of the room's clock) through the
    // convolvers and the mix, noting the block's input sound and output level.
    void mix(float* l, float* r, std::size_t n, bool chunk) noexcept;
    // The end of a 1024-frame block: the counts move on, and the room may rest or wake.
    void settle() noexcept;

    std::vector<float> wet_l_, wet_r_, scratch_;
    std::vector<conv::Convolver> convolvers_;
    std::size_t quiet_in_ = 0;
    std::size_t quiet_out_ = 0;
    std::size_t filled_ = 0;    // chunk mode: frames of the current block run so far
    bool block_sound_ = false;  // the current block's input held a non-zero sample
    bool block_loud_ = false;   // its output held a sample that is not quiet
    bool still_ = true;         // no sound since it was built or fell asleep: at rest
    std::size_t hold_out_;
    std::size_t hold_in_;
    float dry_ = 1.0f;
    float wet_;
    bool asleep_ = false;
};

}  // namespace rhombel_core::stream::room
