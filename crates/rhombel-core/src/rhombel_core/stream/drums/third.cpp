#include "rhombel_core/stream/drums/third.hpp"

#include "rhombel_core/dsp/heard_turns.hpp"

namespace rhombel_core::stream::drums {

Third Third::wide(double hz, double q, double fs) {
    // sqrt(sqrt(2) - 1): two equal sections in series narrow the -3 dB width by this.
    constexpr double PAIR_Q = 0.6435942529055827;
    const dsp::Band section = dsp::Band::shaped(hz, q * PAIR_Q, fs);
    const dsp::HeardGrid grid = dsp::heard_turns(fs);
    const double sum = dsp::heard_power(grid, [&](const dsp::HeardRow& row) {
        const double p = dsp::section_power(section.b0, section.b1, section.b2, section.a1, section.a2, row);
        return p * p;
    });
    return Third{section, section, dsp::unit_heard_gain(grid, sum, fs)};
}

}  // namespace rhombel_core::stream::drums
