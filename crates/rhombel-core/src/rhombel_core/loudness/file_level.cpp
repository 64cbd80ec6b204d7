#include "rhombel_core/loudness/file_level.hpp"

#include <cmath>

#include <fmt/format.h>

#include "rhombel_core/db.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/loudness/true_peak.hpp"

namespace rhombel_core::loudness {

namespace {
constexpr double MOST_LIMITING_DB = 12.0;
constexpr double RELEASE_SECONDS = 0.2;
}  // namespace

std::string FileLevel::apply(std::span<float> left, std::span<float> right, double rate_hz) const {
    switch (tag_) {
        case Tag::Lufs: {
            const auto done = level_to_trial(left, right, rate_hz, target_, MOST_LIMITING_DB, RELEASE_SECONDS);
            if (!done) return "silence";
            return done->says();
        }
        case Tag::Peak: {
            const double p = true_peak_db(left, right);
            if (!std::isfinite(p)) return "silence";
            const double gain = -1.0 - p;
            const auto factor = static_cast<float>(db_to_gain(gain));
            for (float& v : left) v *= factor;
            for (float& v : right) v *= factor;
            return fmt::format("{:.1f} LUFS, true peak {:+.1f} dB ({:+.1f} dB, no limiting)",
                               integrated(left, right, rate_hz), -1.0, gain);
        }
        case Tag::EngineLevel: {
            const double p = true_peak_db(left, right);
            return fmt::format("{:.1f} LUFS, true peak {:+.1f} dB, at its own level{}",
                               integrated(left, right, rate_hz), p,
                               p > 0.0 ? " CLIPPED: lower the levels (gain, or the layers')" : "");
        }
    }
    return "silence";
}

std::optional<FileLevel> find_file_level(std::string_view label) noexcept {
    for (const auto& row : FILE_LEVELS)
        if (row.label == label) return row.level;
    return std::nullopt;
}

}  // namespace rhombel_core::loudness
