#include "rhombel_core/stream/drums/room_setup.hpp"

#include <cmath>

#include "rhombel_core/db.hpp"
#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/irs.hpp"

namespace rhombel_core::stream::drums {

std::optional<room::Room> build_room(const params::Params& params, double rate, std::uint64_t seed) {
    const auto spec = dsp::ReverbSpec::from_params(params.values());
    if (!spec) return std::nullopt;
    reverb::SharedIrs responses = reverb::irs(*spec, rate, seed);
    std::optional<room::Room> built(std::in_place, *responses, spec->amount, rate);
    responses.reset();  // the room holds its own partitions
    return built;
}

std::string room_key(const params::Params& params, double rate, std::uint64_t seed) {
    return dsp::room_key(dsp::ReverbSpec::from_params(params.values()), rate, seed);
}

float output_gain(const params::Params& params) {
    const double level = params.get("gain") + params.get("space_level");
    return static_cast<float>(db_to_gain(level) * KIT_OUTPUT_SCALE);
}

}  // namespace rhombel_core::stream::drums
