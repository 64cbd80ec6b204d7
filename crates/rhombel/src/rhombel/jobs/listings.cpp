/*
 * Builds three listings as strings, each either aligned text or one pretty-printed JSON array
 * ending in a newline. Every call reads its tables afresh and keeps nothing between calls, so the
 * functions can be called in any order. The JSON branches fill a json value entry by entry and
 * hand it to one shared helper, while the text branches append formatted rows to a string. A
 * missing default preset or a table row without a slot aborts the program, whereas a session
 * player that cannot be made is returned as an error.
 */
#include "rhombel/jobs/listings.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "rhombel/presets/built_in.hpp"
#include "rhombel/files/json_text.hpp"
#include "rhombel/live/label.hpp"
#include "rhombel/live/panels.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/selections/selector.hpp"

namespace rhombel {
namespace {

using nlohmann::json;
using rhombel_core::numtext::plain;
namespace params = rhombel_core::params;
namespace selections = rhombel_core::selections;

// The Space list's own name and the panels its choices set.
constexpr std::string_view SPACE_NAME = "Space";
constexpr std::string_view SPACE_PANELS[] = {"Reverb & output"};

// Changes only the bytes A to Z, whatever the locale, so bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string with_line_end(const json& value) { return pretty_json(value) + "\n"; }

}  // namespace

std::string presets_listing(bool as_json) {
    if (as_json) {
        const auto defaults = params::preset("default");
        if (!defaults) rhombel_core::abort_with("the preset \"default\" is missing: " + defaults.error());
        // A json object keeps its keys sorted, so the parameters come out in name order, not in
        // table order.
        json values = json::object();
        const auto& v = defaults->values();
        // Values pair with names by position, so the table and the preset must share one order;
        // the second bound stops the loop from reading past a shorter value list.
        for (std::size_t i = 0; i < params::COUNT && i < v.size(); ++i)
            values[std::string(params::TABLE[i].name)] = v[i];
        json entry = json::object();
        entry["description"] = "The drums with every knob at its default";
        entry["name"] = "default";
        entry["params"] = std::move(values);
        return with_line_end(json::array({std::move(entry)}));
    }
    const auto& record = product::current();
    std::string out = fmt::format("{:<14} {} (the player shows it as {})\n", "default", record.default_description,
                                  record.default_preset);
    out += "\n";
    out += "The set the player lists (--preset \"Late Set\"):\n";
    for (const BuiltIn& b : built_ins()) out += fmt::format("{:<16} {}\n", b.name, b.description);
    return out;
}

rhombel_core::Result<std::string> params_listing(bool as_json) {
    if (!as_json) {
        std::string out;
        for (const auto& row : params::TABLE)
            out += fmt::format("{:<20} {:>7} [{} .. {}]  {}\n", row.name, plain(row.default_), plain(row.min),
                               plain(row.max), row.help);
        return out;
    }
    // Made only for JSON, after the text branch has returned, so the text listing cannot fail.
    const auto player = player_preset("default");
    if (!player) return std::unexpected(player.error());
    const auto curves = player->curves();
    json list = json::array();
    for (const auto& row : params::TABLE) {
        const auto slot = params::Params::index(row.name);
        if (!slot) rhombel_core::abort_with(fmt::format("parameter table row '{}' has no slot", row.name));
        const double value = player->at(*slot);
        // Stays null when no curve of the session player belongs to this row.
        json curve = nullptr;
        for (const auto& [name, bars] : curves) {
            // Compares slots, not spellings; the slot is known to exist here, so a curve name that
            // has none never matches.
            if (params::Params::index(name) != slot) continue;
            curve = json::array();
            // Bars are stored as shifts from the player's own value and listed as absolute values:
            // with a value of 0.5, a shift of -0.25 is listed as 0.25.
            for (const double shift : bars) curve.push_back(shift + value);
        }
        const live::Panel* panel = live::panel_of(row.name);
        json entry = json::object();
        entry["curve"] = false;
        entry["default"] = row.default_;
        entry["hint"] = std::string(row.help);
        entry["label"] = live::label(row.name);
        entry["max"] = row.max;
        entry["min"] = row.min;
        entry["name"] = std::string(row.name);
        // Both arms are wrapped in json because the conditional operator needs a common type; a
        // parameter on no panel gets null.
        entry["panel"] = panel ? json(std::string(panel->name)) : json(nullptr);
        entry["session_player"] = value;
        entry["session_player_curve"] = std::move(curve);
        list.push_back(std::move(entry));
    }
    return with_line_end(list);
}

std::string selections_listing(bool as_json) {
    if (as_json) {
        json choices = json::array();
        for (const auto& choice : selections::SPACE) {
            json knobs = json::object();
            for (const auto& [name, value] : choice.values()) knobs[std::string(name)] = value;
            json entry = json::object();
            entry["about"] = std::string(choice.description);
            entry["knobs"] = std::move(knobs);
            entry["name"] = std::string(choice.name);
            choices.push_back(std::move(entry));
        }
        json panels = json::array();
        for (std::string_view p : SPACE_PANELS) panels.push_back(std::string(p));
        json list = json::object();
        list["choices"] = std::move(choices);
        list["name"] = std::string(SPACE_NAME);
        list["panels"] = std::move(panels);
        // The single list is still wrapped in an array, so all three JSON listings have an array
        // at the top.
        return with_line_end(json::array({std::move(list)}));
    }
    // The option name is derived from the list's name, so the heading reads "Space (--space): sets
    // Reverb & output"; renaming the list changes both.
    std::string out =
        fmt::format("{} (--{}): sets {}\n", SPACE_NAME, lower_ascii(SPACE_NAME), fmt::join(SPACE_PANELS, ", "));
    // A name longer than its column pushes its description to the right, never cut.
    for (const auto& choice : selections::SPACE) out += fmt::format("  {:<15} {}\n", choice.name, choice.description);
    return out;
}

}  // namespace rhombel
