#include "rhombel/cli/sound_args.hpp"

#include <CLI/CLI.hpp>

#include "rhombel/presets/built_in.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/selections/selector.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

// The whole unsigned 64-bit range in decimal, an optional "+" first; nothing else.
std::string unsigned_64(const std::string& text) {
    if (rhombel_core::numtext::parse_unsigned(text, UINT64_MAX)) return {};
    return "'" + text + "' is not an unsigned 64-bit number";
}

}  // namespace

std::string preset_name_rule(const std::string& value) {
    const auto& record = product::current();
    const std::string p = plain(value);
    if (p == plain(record.default_preset)) return "default";
    for (const auto& former : record.former_default_names)
        if (p == plain(former)) return "default";
    return value;
}

void SoundArgs::augment_args(CLI::App& app) {
    // Added to the command itself, not as a CLI11 option group: the help lists a group's
    // options after all the others, and these belong where they are added.
    app.add_option("-p,--preset", preset,
                   "Built-in preset (for example Open Skies, Late Set or Warehouse; the default, "
                   "the product's, is `default`)")
        ->type_name("PRESET")
        ->transform(CLI::Validator(
            [](std::string& v) -> std::string {
                if (!rhombel_core::valid_utf8(v)) return "invalid UTF-8 was detected";
                v = preset_name_rule(v);
                return {};
            },
            "", "preset name"))
        ->default_str("default");
    app.add_option("--preset-file", preset_file,
                   "Preset file (JSON: {\"base\": \"<preset>\", \"params\": {\"name\": value, ...}}); "
                   "applied after --preset (or the file's base) and before --set")
        ->type_name("PRESET_FILE");
    app.add_option("--space", space,
                   "A choice of the Space list (see `selections`): sets the reverb. It applies after "
                   "the preset and before --set")
        ->type_name("SPACE");
    app.add_option("--set", sets, "Override a preset parameter (key=value); repeatable")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--curve", curves,
                   "A knob's curve along the keyboard: eight bars, on C1 to C8, each the knob's shift on "
                   "the keys there (hardness, aftersound, sustain, velocity_brightness, knock); repeatable")
        ->type_name("KNOB=B1,...,B8")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-q,--quality", quality,
                   "Possible values: draft; regular: Regular quality: about a third of the time of final "
                   "(high quality); final")
        ->type_name("QUALITY")
        ->transform(CLI::Validator(
            [](std::string& v) -> std::string {
                if (v == "draft")
                    v = "0";
                else if (v == "regular")
                    v = "1";
                else if (v == "final")
                    v = "2";
                else
                    return "'" + v + "' is not one of draft, regular, final";
                return {};
            },
            "{draft,regular,final}"))
        ->default_str("final");
    app.add_option("--seed", seed, "Seed for randomized variation (tuning scatter, body modes)")
        ->type_name("SEED")
        ->check(unsigned_64, "an unsigned 64-bit number")
        ->default_str("1");
    app.add_flag("-v,--verbose", verbose, "");
    app.description("Sound selection shared by `render` and `play`");
}

Result<std::optional<PresetLayers>> SoundArgs::chosen() const {
    const BuiltIn* built_in = built_in_named(preset);
    if (preset_file) {
        const std::string base = built_in ? std::string("default") : preset;
        auto layers = load_preset_layers(*preset_file, base);
        if (!layers) return std::unexpected(layers.error());
        return std::optional<PresetLayers>(std::move(*layers));
    }
    if (built_in) {
        auto layers = preset_layers(built_in->json, built_in->name, "default");
        if (!layers) return std::unexpected(layers.error());
        return std::optional<PresetLayers>(std::move(*layers));
    }
    return std::optional<PresetLayers>{};
}

Status SoundArgs::adjust(rhombel_core::params::Params& params) const {
    if (space) {
        const auto* choice = rhombel_core::selections::Selector::find(*space);
        if (!choice) return rhombel_core::fail("no {} called '{}' (see `rhombel-cli selections`)", "space", *space);
        choice->apply(params);
    }
    for (const auto& entry : sets) {
        const auto eq = entry.find('=');
        if (eq == std::string::npos) return rhombel_core::fail("expected key=value, got '{}'", entry);
        const auto value =
            rhombel_core::numtext::parse(rhombel_core::numtext::trim(std::string_view(entry).substr(eq + 1)));
        if (!value) return rhombel_core::fail("invalid number in '{}'", entry);
        if (auto s = params.set(rhombel_core::numtext::trim(std::string_view(entry).substr(0, eq)), *value); !s)
            return s;
    }
    for (const auto& entry : curves)
        if (auto s = params.apply_curve(entry); !s) return s;
    return {};
}

namespace {

// The chosen preset's first layer, adjusted; `start` gives the set when nothing is chosen.
template <class Start>
Result<rhombel_core::params::Params> params_from(const SoundArgs& args, Start start) {
    auto chosen = args.chosen();
    if (!chosen) return std::unexpected(chosen.error());
    rhombel_core::params::Params set;
    if (*chosen && !(*chosen)->layers.empty()) {
        set = std::move((*chosen)->layers.front().params);
    } else {
        auto base = start(args.preset);
        if (!base) return std::unexpected(base.error());
        set = std::move(*base);
    }
    if (auto s = args.adjust(set); !s) return std::unexpected(s.error());
    return set;
}

}  // namespace

Result<rhombel_core::params::Params> SoundArgs::params() const {
    return params_from(*this, [](std::string_view name) { return rhombel_core::params::preset(name); });
}

Result<rhombel_core::params::Params> SoundArgs::player_params() const {
    return params_from(*this, [](std::string_view name) { return player_preset(name); });
}

}  // namespace rhombel
