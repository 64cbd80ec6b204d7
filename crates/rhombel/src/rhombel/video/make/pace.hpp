#pragma once
// The frames' time left, worked out from how fast the encoder gives finished frames back.
#include <array>
#include <cstdint>
#include <optional>

namespace rhombel::video::make {

// An encoder holds frames before it gives them back (libx264 some forty, while it looks
// ahead): the first frames handed to it cost nearly nothing and the next ones make up for
// it, so the time per frame handed over first flatters and then spoils an estimate. Pace
// counts a frame as done when the encoder has given it back, and takes the rate over the
// last few seconds of frames given back, so that its estimate falls as the work does and
// follows a machine that becomes busier or quieter. Job thread; allocates nothing.
class Pace {
public:
    // `frames`: the video's frames, all of which the encoder gives back by its end.
    explicit Pace(std::uint64_t frames) noexcept : frames_(frames) {}

    // Notes that at `seconds` (from any fixed instant, never falling) the encoder has given
    // back `done` frames, and answers the seconds left for the rest at the rate of the
    // last MARKS notes with frames given back; none until at least MIN_SPAN frames have
    // come back between the oldest of those and this one.
    [[nodiscard]] std::optional<double> left(double seconds, std::uint64_t done) noexcept;

    static constexpr std::size_t MARKS = 8;
    static constexpr std::uint64_t MIN_SPAN = 60;

private:
    struct Mark {
        double seconds = 0.0;
        std::uint64_t done = 0;
    };
    std::uint64_t frames_;
    std::array<Mark, MARKS> marks_{};
    std::size_t count_ = 0;  // marks kept, at most MARKS
    std::size_t next_ = 0;   // where the next mark goes
};

}  // namespace rhombel::video::make
