#include "rhombel_core/reverb/reverb_types.hpp"

#include <algorithm>
#include <cstddef>

#include "rhombel_core/reverb/room_shape.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::dsp {

namespace {

// The order in which choosers show the rooms; room numbers stay those of ROOMS.
constexpr std::array<std::string_view, ROOM_COUNT> DISPLAY_ORDER = {
    "Ambience",     "Practice Room", "Small Room",   "Living Room", "Wood Room",     "Studio",       "Live Room",
    "Salon",        "Jazz Club",     "Banquet Hall", "Chamber",     "Scoring Stage", "Chamber Hall", "Opera House",
    "Shoebox Hall", "Concert Hall",  "Modern Hall",  "Bright Hall", "Dark Hall",     "Large Hall",   "School Gym",
    "Chapel",       "Church",        "Cathedral",    "Cavern",      "Stadium",       "Plate",        "Dark Plate"};

std::size_t display_position(std::string_view name) {
    const auto it = std::find(DISPLAY_ORDER.begin(), DISPLAY_ORDER.end(), name);
    if (it == DISPLAY_ORDER.end()) abort_with(fmt::format("room '{}' has no display place", name));
    return static_cast<std::size_t>(it - DISPLAY_ORDER.begin());
}

double table_default(std::string_view name) {
    const auto i = params::Params::index(name);
    if (!i) abort_with(fmt::format("no parameter {}", name));
    return params::TABLE[*i].default_;
}

}  // namespace

std::vector<ReverbType> reverb_types() {
    std::vector<ReverbType> out;
    out.reserve(ROOM_COUNT + 1);
    out.push_back({"Off",
                   "no reverb",
                   {0.0, table_default("reverb_decay"), table_default("reverb_size"), table_default("reverb_predelay"),
                    table_default("reverb_brightness"), table_default("reverb_character")}});
    std::vector<ReverbType> rooms;
    rooms.reserve(ROOM_COUNT);
    for (std::size_t i = 0; i < ROOM_COUNT; ++i) {
        const RoomShape& r = ROOMS[i];
        const RoomSettings& s = r.settings;
        rooms.push_back(
            {r.name, r.description, {s.amount, s.decay, s.size, s.predelay, s.brightness, static_cast<double>(i + 1)}});
    }
    std::stable_sort(rooms.begin(), rooms.end(), [](const ReverbType& a, const ReverbType& b) {
        return display_position(a.name) < display_position(b.name);
    });
    out.insert(out.end(), rooms.begin(), rooms.end());
    return out;
}

}  // namespace rhombel_core::dsp
