/*
 * Turns layer settings and parameters into JSON, and a JSON document into file text. layer_json
 * writes the settings itself and leaves the sound to put_params, which hands the curves to
 * with_curves. The keys and value forms are those that preset_layers reads back.
 */
#include "rhombel/presets/layer_json.hpp"

#include <nlohmann/json.hpp>

#include "rhombel/presets/presets.hpp"

namespace rhombel {

void put_params(nlohmann::json& object, const rhombel_core::params::Params& params) {
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [spec, value] : params.iter()) values[std::string(spec->name)] = value;
    object["params"] = std::move(values);
    // with_curves takes table rows, so each name is looked up first; a name without a row is left
    // out.
    std::vector<std::pair<std::size_t, rhombel_core::params::Bars>> curves;
    for (const auto& [name, bars] : params.curves())
        if (const auto row = rhombel_core::params::Params::index(name)) curves.emplace_back(*row, bars);
    with_curves(object, curves);
}

nlohmann::json layer_json(std::size_t slot, const rhombel_core::stream::layers::LayerSettings& settings,
                          const rhombel_core::params::Params& params) {
    static constexpr const char* LETTERS[4] = {"A", "B", "C", "D"};
    // Must come before LETTERS is indexed, which has four entries.
    if (slot > 3) rhombel_core::abort_with("a layer slot above D");
    nlohmann::json out = nlohmann::json::object();
    out["base"] = "default";
    if (settings.channels == 0xFFFF) {
        out["channels"] = "all";
    } else {
        nlohmann::json list = nlohmann::json::array();
        // Bit 0 is channel 1, so a mask of 0x0201 is written as [1, 10].
        for (int c = 0; c < 16; ++c)
            if ((settings.channels >> c) & 1) list.push_back(c + 1);
        out["channels"] = std::move(list);
    }
    out["delay"] = static_cast<double>(settings.delay);
    out["level"] = static_cast<double>(settings.level);
    out["octave"] = static_cast<int>(settings.octave);
    out["slot"] = LETTERS[slot];
    put_params(out, params);
    return out;
}

std::string preset_file_text(const nlohmann::json& document) {
    // Non-ASCII letters are written as they are, and invalid UTF-8 is replaced where the default
    // handler would throw.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace rhombel
