#pragma once
// The render job's two JSON files: the render report (what was rendered and how) and
// the load report (what each block cost to compute). Built and written on the caller's
// thread; each file is replaced whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace rhombel {

struct Report {
    struct Stats {
        std::uint64_t notes = 0;
        std::uint64_t oscillators = 0;
        double duration_seconds = 0;  // written frames / rate
        // The sample peak, dBFS; the level asked for after a peak normalisation; after a
        // loudness target the true peak of the samples written, dBTP, as the fine meter
        // (fine_true_peak_db) reads it. -inf (written null) for silence.
        double peak_dbfs = 0;
    };

    std::string input;  // the paths as shown (ill-formed text replaced)
    std::string output;
    std::string preset;   // what played: the --preset value (given or default), or "preset file {path}"
    std::string quality;  // "draft", "regular" or "final"
    std::uint32_t sample_rate = 0;
    std::vector<std::pair<std::string, double>> params;  // every table row, in table order
    Stats stats;
    double render_seconds = 0;
    double realtime_factor = 0;
    std::optional<double> normalized_gain_db;
    std::vector<std::string> warnings;

    // The report as pretty JSON (two spaces a level, keys in the order above, numbers in
    // their shortest form with ".0" on whole values, null for non-finite ones), with no
    // line end after the closing brace.
    [[nodiscard]] std::string json() const;
};

// Writes the report's JSON to `path`; the error is the system's text.
[[nodiscard]] rhombel_core::Status write_report(const std::filesystem::path& path, const Report& report);

// The load report as compact JSON: {"block_seconds":1024/rate,"blocks":[{"load":..,
// "note_ons":..,"voices":..},...]}, each load widened to 64 bits, no line end.
[[nodiscard]] std::string load_report_json(double rate, std::span<const rhombel_core::stream::BlockLoad> blocks);

// Writes the load report to `path`; the error is the system's text.
[[nodiscard]] rhombel_core::Status write_load_report(const std::filesystem::path& path, double rate,
                                                     std::span<const rhombel_core::stream::BlockLoad> blocks);

// A JSON string literal with the usual escapes (control characters as \u00XX).
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace rhombel
