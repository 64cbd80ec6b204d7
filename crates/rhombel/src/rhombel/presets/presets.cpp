/*
 * Reads preset JSON into layers, each a full parameter set plus its mixing settings.
 * load_preset_layers reads and checks the file, preset_layers splits the document into layers, and
 * preset_from_json builds each set by laying curves and parameters over a base. That base may
 * itself be a built-in preset, in which case base_preset goes through preset_layers once more. Odd
 * layer settings fall back or are clamped, whereas a bad curve or parameter fails the whole read.
 */
#include "rhombel/presets/presets.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "rhombel/files/json_read.hpp"
#include "rhombel/files/read_whole.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/selections/selector.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

using nlohmann::json;
using rhombel_core::fail;
using rhombel_core::params::Params;

// Only a single capital letter from A to D counts. Anything else, such as "b" or 2, falls back to
// the layer's place in the list, with the fifth and later layers sharing slot 3.
std::size_t slot_of(const json& layer, std::size_t position) {
    const std::size_t fallback = std::min<std::size_t>(position, 3);
    const auto it = layer.find("slot");
    if (it == layer.end() || !it->is_string()) return fallback;
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() == 1 && s[0] >= 'A' && s[0] <= 'D') return static_cast<std::size_t>(s[0] - 'A');
    return fallback;
}

// Builds the mask bit by bit, dropping items out of range and letting duplicates merge: [1, 10,
// 10, 17] sets bits 0 and 9, giving 0x0201.
std::uint16_t channels_of(const json& layer) {
    const auto it = layer.find("channels");
    if (it == layer.end() || !it->is_array()) return 0xFFFF;
    std::uint16_t mask = 0;
    for (const auto& item : *it) {
        if (!item.is_number_integer()) continue;  // 10.0 and 1e1 do not count
        // Large unsigned values are capped before the cast so that they stay positive and simply
        // fail the range test below.
        const auto c = item.is_number_unsigned()
                           ? static_cast<std::int64_t>(std::min<std::uint64_t>(item.get<std::uint64_t>(), 1000))
                           : item.get<std::int64_t>();
        if (c >= 1 && c <= 16) mask = static_cast<std::uint16_t>(mask | (1u << (c - 1)));
    }
    // An empty list, or one with no usable channel, means every channel, so the result is never 0.
    return mask == 0 ? 0xFFFF : mask;
}

// A missing or non-numeric entry gives 0 and an excessive one the nearest limit: a level of 40
// becomes 12. Callers need a range that contains 0, since the fallback is not clamped.
float clamped_number(const json& layer, const char* key, double lo, double hi) {
    const auto it = layer.find(key);
    if (it == layer.end() || !it->is_number()) return 0.0f;
    const double v = it->get<double>();
    return static_cast<float>(std::clamp(v, lo, hi));
}

// Only JSON integers count: 12 becomes 3 and -7 becomes -3, but 2.0 gives 0. Clamping happens in
// 64 bits, before the narrowing to eight.
std::int8_t octave_of(const json& layer) {
    const auto it = layer.find("octave");
    if (it == layer.end() || !it->is_number_integer()) return 0;
    // Non-negative integers are held unsigned.
    if (it->is_number_unsigned()) return static_cast<std::int8_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 3));
    return static_cast<std::int8_t>(std::clamp<std::int64_t>(it->get<std::int64_t>(), -3, 3));
}

// What a JSON value is, as a message names it.
const char* kind_of(const json& value) {
    if (value.is_array()) return "a list";
    if (value.is_string()) return "a text";
    if (value.is_number()) return "a number";
    if (value.is_boolean()) return "true or false";
    if (value.is_null()) return "null";
    return "an object";
}

Result<Params> core_preset(std::string_view name) { return rhombel_core::params::preset(name); }

// The set a preset's base names: a core preset, or a built-in preset by any name --preset
// takes for it (a former name, another spelling of its letters and digits); the product's
// default preset by its own name is the core "default". An unknown name fails with the
// core preset's message.
Result<Params> base_preset(std::string_view name) {
    // Core names are tried first, which is also what ends the recursion: a built-in's own base
    // comes back here through preset_layers and is found at once.
    if (auto core = core_preset(name); core) return core;
    if (const BuiltIn* built_in = built_in_named(name)) {
        // A built-in is one layer whose own base is "default", so this goes no deeper.
        auto layers = preset_layers(built_in->json, built_in->name, "default");
        if (!layers) return std::unexpected(layers.error());
        // preset_layers never succeeds with an empty list, so there is a front layer to take.
        return std::move(layers->layers.front().params);
    }
    return core_preset(preset_name_rule(std::string(name)));
}

}  // namespace

// Only the exact name "default" gets the additions. The Space choice is applied after the
// overrides, so it has the last word on any parameter both of them set.
Result<Params> player_preset(std::string_view base) {
    auto params = core_preset(base);
    if (!params) return params;
    if (base == "default") {
        for (const auto& [name, value] : product::current().default_overrides)
            if (auto s = params->set(name, value); !s) return std::unexpected(s.error());
        const auto* studio = rhombel_core::selections::Selector::find("Studio");
        if (studio) studio->apply(*params);
    }
    return params;
}

Result<Params> preset_from_json(const json& value, std::string_view default_base) {
    std::string base(default_base);
    // A "base" that is missing or not a string leaves the caller's default in force.
    if (value.is_object())
        if (const auto b = value.find("base"); b != value.end() && b->is_string()) base = b->get<std::string>();
    auto params = base_preset(base);
    // A value that is not an object has nothing to lay over the base, so the base is the result.
    if (!params || !value.is_object()) return params;

    if (const auto curves = value.find("curves"); curves != value.end() && curves->is_object()) {
        for (const auto& [name, list] : curves->items()) {
            std::vector<double> numbers;
            if (list.is_array())
                for (const auto& item : list)
                    if (item.is_number()) numbers.push_back(item.get<double>());
            // Items that are not numbers were dropped before this count, so a list of seven
            // numbers and a null fails, as does a curve that is not a list at all.
            if (numbers.size() != 8)
                return fail("preset file: the curve of '{}' must be {} numbers", rhombel_core::one_line(name), 8);
            rhombel_core::params::Bars bars{};
            std::copy(numbers.begin(), numbers.end(), bars.begin());
            if (auto s = params->set_curve(name, bars); !s) return std::unexpected(s.error());
        }
    }
    // Entries go over the base one at a time, so parameters the preset does not mention keep the
    // base's values.
    if (const auto entries = value.find("params"); entries != value.end() && entries->is_object()) {
        for (const auto& [name, v] : entries->items()) {
            if (!v.is_number()) return fail("preset file: '{}' must be a number", rhombel_core::one_line(name));
            if (auto s = params->set(name, v.get<double>()); !s) return std::unexpected(s.error());
        }
    }
    return params;
}

Result<PresetLayers> preset_layers(std::string_view text, std::string_view label, std::string_view default_base) {
    auto root = parse_json(text);
    // The parser's own description says where the text stops being JSON, never what it
    // holds there (a preset path may name any file).
    if (!root) return fail("invalid {}: {}", label, root.error());
    // A list, a number or a text is no preset, however damaged: taking it for the default
    // sound would change the sound without a word.
    if (!root->is_object()) return fail("invalid {}: its top level is {}, not an object", label, kind_of(*root));
    PresetLayers out;
    const auto layers = root->find("layers");
    // A "layers" entry of another type is ignored, and the document is then read as a single
    // layer.
    if (layers != root->end() && layers->is_array()) {
        if (layers->empty()) return fail("{}: no layers in it", label);
        std::size_t k = 0;
        for (const auto& element : *layers) {
            LayerPreset layer;
            // An element that is not an object still becomes a layer: it takes its place in the
            // list as slot, the default settings and the default base's sound.
            layer.slot = std::min<std::size_t>(k, 3);
            if (element.is_object()) {
                layer.slot = slot_of(element, k);
                layer.channels = channels_of(element);
                layer.level = clamped_number(element, "level", -40, 12);
                layer.octave = octave_of(element);
                layer.delay = clamped_number(element, "delay", 0, 250);
            }
            auto params = preset_from_json(element, default_base);
            if (!params) return std::unexpected(params.error());
            layer.params = std::move(*params);
            out.layers.push_back(std::move(layer));
            ++k;
        }
        // This is an index into the list, not a slot. With layers in slots A, C and D, a room of
        // "D" gives index 2; a room that names an unused slot leaves it at the first layer.
        std::size_t room = 0;
        if (const auto r = root->find("room"); r != root->end() && r->is_string()) {
            const auto& s = r->get_ref<const std::string&>();
            if (s.size() == 1 && s[0] >= 'A' && s[0] <= 'D') {
                const std::size_t wanted = static_cast<std::size_t>(s[0] - 'A');
                for (std::size_t i = 0; i < out.layers.size(); ++i)
                    if (out.layers[i].slot == wanted) {
                        room = i;
                        break;
                    }
            }
        }
        out.layers[room].room = true;
        out.layered = true;
        return out;
    }
    // Only the sound is read from a single-layer document; slot, level, delay, octave and channels
    // keep their defaults.
    auto params = preset_from_json(*root, default_base);
    if (!params) return std::unexpected(params.error());
    LayerPreset layer;
    layer.params = std::move(*params);
    layer.room = true;
    out.layers.push_back(std::move(layer));
    return out;
}

namespace {

// The whole file as UTF-8 text, or the reason it cannot be read.
Result<std::string> read_text_file(const std::string& path, std::size_t limit) {
    auto data = read_whole(path, limit);
    // A read that failed skips this check and is returned with its own reason.
    if (data && !rhombel_core::valid_utf8(*data)) return fail("stream did not contain valid UTF-8");
    return data;
}

}  // namespace

Result<PresetLayers> load_preset_layers(const std::string& path, std::string_view default_base) {
    auto text = read_text_file(path, MAX_PRESET_BYTES);
    const std::string shown = rhombel_core::one_line(path);
    if (!text) return fail("cannot read preset file {}: {}", shown, text.error());
    return preset_layers(*text, "preset file " + shown, default_base);
}

// Rows index the parameter table directly, so each must be a valid row of it.
void with_curves(json& object, std::span<const std::pair<std::size_t, rhombel_core::params::Bars>> curves) {
    if (curves.empty()) return;
    json out = json::object();  // keys sorted by name
    for (const auto& [row, bars] : curves) {
        json list = json::array();
        for (double b : bars) list.push_back(b);
        out[std::string(rhombel_core::params::TABLE[row].name)] = std::move(list);
    }
    object["curves"] = std::move(out);
}

}  // namespace rhombel
