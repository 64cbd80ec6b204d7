#include "rhombel_core/selections/selector.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/selections/plain.hpp"

namespace rhombel_core::selections {

namespace {

constexpr Override CAVERN_OVERRIDES[] = {{"reverb_amount", 0.5}};

constexpr std::array<std::string_view, 7> KEYS = {"space_level",     "reverb_amount",   "reverb_decay",
                                                  "reverb_size",     "reverb_predelay", "reverb_brightness",
                                                  "reverb_character"};

double table_default(std::string_view name) {
    const auto i = params::Params::index(name);
    if (!i) abort_with(fmt::format("no parameter {}", name));
    return params::TABLE[*i].default_;
}

}  // namespace

const std::array<Selector, SPACE_COUNT> SPACE = {{
    {"Dry", "straight into the desk, no room: the instrument as it is", {}, std::nullopt, 0.0},
    {"Close", "a touch of room around it, right in front", {}, "Ambience", 0.0},
    {"Player Perspective", "a small room, heard from the drummer's stool: close walls, forward", {}, "Small Room", 0.0},
    {"Living Room", "at home, heard from a few steps away", {}, "Living Room", 0.0},
    {"Studio", "a treated recording room", {}, "Studio", 0.0},
    {"Pop Plate", "a bright studio plate", {}, "Plate", 0.0},
    {"Jazz Club", "a low ceiling, close and dark", {}, "Jazz Club", 0.0},
    {"Chamber Hall", "a mid-size hall, heard from near the stage", {}, "Chamber Hall", 0.0},
    {"Concert Hall", "a concert hall, from the stalls", {}, "Concert Hall", 0.0},
    {"Scoring Stage", "wide and detailed: the film-score room", {}, "Scoring Stage", 0.0},
    {"Cathedral", "huge and very long, heard from far back", {}, "Cathedral", 0.0},
    {"Cavern", "vaster than a cathedral: the kit far off in a long dark tail", CAVERN_OVERRIDES, "Cavern", 0.0},
}};

const Selector* Selector::find(std::string_view name) {
    const std::string want = plain(name);
    for (const Selector& s : SPACE)
        if (plain(s.name) == want) return &s;
    return nullptr;
}

std::array<std::pair<std::string_view, double>, 7> Selector::values() const {
    std::array<std::pair<std::string_view, double>, 7> out;
    for (std::size_t i = 0; i < KEYS.size(); ++i) out[i] = {KEYS[i], table_default(KEYS[i])};
    if (reverb_type) {
        const auto types = dsp::reverb_types();
        const dsp::ReverbType* row = nullptr;
        for (const auto& t : types)
            if (t.name == *reverb_type) {
                row = &t;
                break;
            }
        if (row == nullptr) abort_with(fmt::format("{}: no reverb type called '{}'", name, *reverb_type));
        for (std::size_t i = 0; i < 6; ++i) out[i + 1].second = row->values[i];
    }
    for (const auto& [key, value] : overrides) {
        bool found = false;
        for (auto& pair : out)
            if (pair.first == key) {
                pair.second = value;
                found = true;
            }
        if (!found) abort_with(fmt::format("{}: override of '{}' outside the list's parameters", name, key));
    }
    out[0].second = level;
    return out;
}

void Selector::apply(params::Params& params) const {
    for (const auto& [key, value] : values()) {
        const Status st = params.set(key, value);
        if (!st) abort_with(fmt::format("{}: {}", name, st.error()));
    }
}

const Selector* Selector::current(const std::array<double, params::COUNT>& values) {
    const auto at = [&](std::string_view key) {
        const auto i = params::Params::index(key);
        if (!i) abort_with(fmt::format("no parameter {}", key));
        return values[*i];
    };
    const double amount = at("reverb_amount");
    for (const Selector& s : SPACE) {
        const auto pairs = s.values();
        // pairs[1] is reverb_amount: a room that is off matches whatever its settings.
        if (amount == 0.0 && pairs[1].second == 0.0) return &s;
        bool all = true;
        for (std::size_t i = 1; i < pairs.size() && all; ++i)
            all = std::abs(at(pairs[i].first) - pairs[i].second) < 1e-9;
        if (all) return &s;
    }
    return nullptr;
}

}  // namespace rhombel_core::selections
