/*
 * Builds the render report and the per-block load report as JSON text by hand, and hands each
 * finished text to write_file. Keys come out in the order they are written here, where pretty_json
 * would sort them. Strings pass through json_string, which adds the quotes, and floating-point
 * values through numtext::json; integers are formatted directly. Text has to be UTF-8 already, for
 * json_string does not check it.
 */
#include "rhombel/files/report.hpp"

#include <fmt/format.h>

#include "rhombel/files/write_whole.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    out += '"';
    return out;
}

std::string Report::json() const {
    std::string o = "{\n";
    o += fmt::format("  \"input\": {},\n", json_string(input));
    o += fmt::format("  \"output\": {},\n", json_string(output));
    o += fmt::format("  \"preset\": {},\n", json_string(preset));
    o += fmt::format("  \"quality\": {},\n", json_string(quality));
    o += fmt::format("  \"sample_rate\": {},\n", sample_rate);
    // An empty list needs its own branch to come out as [] on one line.
    if (params.empty()) {
        o += "  \"params\": [],\n";
    } else {
        o += "  \"params\": [\n";
        // Each row is an array of two, name then value; the test on `i + 1` leaves out the comma
        // after the last.
        for (std::size_t i = 0; i < params.size(); ++i)
            o += fmt::format("    [\n      {},\n      {}\n    ]{}\n", json_string(params[i].first),
                             rhombel_core::numtext::json(params[i].second), i + 1 < params.size() ? "," : "");
        o += "  ],\n";
    }
    o += "  \"stats\": {\n";
    o += fmt::format("    \"notes\": {},\n", stats.notes);
    o += fmt::format("    \"oscillators\": {},\n", stats.oscillators);
    o += fmt::format("    \"duration_seconds\": {},\n", rhombel_core::numtext::json(stats.duration_seconds));
    o += fmt::format("    \"peak_dbfs\": {}\n", rhombel_core::numtext::json(stats.peak_dbfs));
    o += "  },\n";
    o += fmt::format("  \"render_seconds\": {},\n", rhombel_core::numtext::json(render_seconds));
    o += fmt::format("  \"realtime_factor\": {},\n", rhombel_core::numtext::json(realtime_factor));
    o += fmt::format("  \"normalized_gain_db\": {},\n",
                     normalized_gain_db ? rhombel_core::numtext::json(*normalized_gain_db) : "null");
    if (warnings.empty()) {
        o += "  \"warnings\": []\n";
    } else {
        o += "  \"warnings\": [\n";
        for (std::size_t i = 0; i < warnings.size(); ++i)
            o += fmt::format("    {}{}\n", json_string(warnings[i]), i + 1 < warnings.size() ? "," : "");
        o += "  ]\n";
    }
    o += "}";
    return o;
}

rhombel_core::Status write_report(const std::filesystem::path& path, const Report& report) {
    return write_file(path, report.json());
}

std::string load_report_json(double rate, std::span<const rhombel_core::stream::BlockLoad> blocks) {
    // A block counts as 1024 frames: at a rate of 48000 this writes about 0.02133 seconds. The
    // doubled braces are fmt's escape for a single one.
    std::string o = fmt::format("{{\"block_seconds\":{},\"blocks\":[", rhombel_core::numtext::json(1024.0 / rate));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) o += ',';
        // The load is widened before printing, so its digits are those of the double: a float 0.1
        // reads 0.10000000149011612.
        o += fmt::format("{{\"load\":{},\"note_ons\":{},\"voices\":{}}}",
                         rhombel_core::numtext::json(static_cast<double>(blocks[i].load)), blocks[i].note_ons,
                         blocks[i].voices);
    }
    o += "]}";
    return o;
}

rhombel_core::Status write_load_report(const std::filesystem::path& path, double rate,
                                       std::span<const rhombel_core::stream::BlockLoad> blocks) {
    return write_file(path, load_report_json(rate, blocks));
}

}  // namespace rhombel
