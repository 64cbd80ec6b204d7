/*
 * Brings a render to a chosen file level and words its one-line report, for samples in two lists
 * or in a store. Both forms branch on the same tag and share the limiting constants and the report
 * texts. They differ in where the gain ends up: apply multiplies the samples, while apply_stored
 * returns the factor as `scale` for whoever reads the track.
 */
#include "rhombel_core/loudness/file_level.hpp"

#include <cmath>

#include <fmt/format.h>

#include "rhombel_core/db.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel_core::loudness {

namespace {
constexpr double MOST_LIMITING_DB = 12.0;
constexpr double RELEASE_SECONDS = 0.2;

// The reports of Peak, with the output's loudness and the gain, and of EngineLevel.
std::string peak_says(double loudness, double gain) {
    return fmt::format("{} LUFS, true peak {} dB ({} dB, no limiting)", numtext::fixed(loudness, 1),
                       numtext::fixed(HELD_PEAK_DB, 1, true), numtext::fixed(gain, 1, true));
}

// The clipping note needs a peak strictly above 0 dB, so a peak of exactly 0 dB is reported
// without it.
std::string own_level_says(double loudness, double peak) {
    return fmt::format("{} LUFS, true peak {} dB, at its own level{}", numtext::fixed(loudness, 1),
                       numtext::fixed(peak, 1, true),
                       peak > 0.0 ? " CLIPPED: lower the levels (gain, or the layers')" : "");
}
}  // namespace

std::string FileLevel::apply(std::span<float> left, std::span<float> right, double rate_hz) const {
    switch (tag_) {
        case Tag::Lufs: {
            const auto done = level_to_trial(left, right, rate_hz, target_, MOST_LIMITING_DB, RELEASE_SECONDS);
            if (!done) return "silence";
            return done->says();
        }
        case Tag::Peak: {
            const double p = fine_true_peak_db(left, right);
            // Silence has a peak of minus infinity, which would make the gain below infinite.
            if (!std::isfinite(p)) return "silence";
            // A true peak of -7 dB gives a gain a little under +6 dB, HELD_PEAK_DB being a little
            // under -1.
            const double gain = HELD_PEAK_DB - p;
            const auto factor = static_cast<float>(db_to_gain(gain));
            for (float& v : left) v *= factor;
            for (float& v : right) v *= factor;
            // Measured after the multiplication, so the report gives the loudness of the output
            // and not of the input.
            return peak_says(integrated(left, right, rate_hz), gain);
        }
        case Tag::EngineLevel: {
            const double p = fine_true_peak_db(left, right);
            return own_level_says(integrated(left, right, rate_hz), p);
        }
    }
    // Reached by none of the three tags, each of which returns from its own case.
    return "silence";
}

Result<StoredFileLevel> FileLevel::apply_stored(LevelStore& store, double rate_hz) const {
    using Track = LevelStore::Track;
    switch (tag_) {
        case Tag::Lufs: {
            const auto done = level_stored(store, rate_hz, target_, MOST_LIMITING_DB, RELEASE_SECONDS);
            // Two levels to unwrap: an error of the store is passed on, while a success that holds
            // nothing means the sound could not be measured.
            if (!done) return std::unexpected(done.error());
            if (!*done) return StoredFileLevel{"silence"};
            return StoredFileLevel{(*done)->levelled.says(), Track::Pass, (*done)->scale};
        }
        case Tag::Peak: {
            const auto p = measure_stored(store, Track::Sound, rate_hz);
            if (!p) return std::unexpected(p.error());
            if (!std::isfinite(p->true_peak_db)) return StoredFileLevel{"silence"};
            const double gain = HELD_PEAK_DB - p->true_peak_db;
            const auto factor = static_cast<float>(db_to_gain(gain));
            // This case does not multiply the stored samples itself, so the factor goes into the
            // measurement. The same float is returned as `scale`, which keeps the reported
            // loudness that of the scaled sound.
            const auto loudness = integrated_stored(store, Track::Sound, rate_hz, factor);
            if (!loudness) return std::unexpected(loudness.error());
            return StoredFileLevel{peak_says(*loudness, gain), Track::Sound, factor};
        }
        case Tag::EngineLevel: {
            const auto figures = measure_stored(store, Track::Sound, rate_hz);
            if (!figures) return std::unexpected(figures.error());
            // Output and scale keep their defaults: the Sound track, with no gain to apply.
            return StoredFileLevel{own_level_says(figures->loudness, figures->true_peak_db)};
        }
    }
    return StoredFileLevel{"silence"};
}

std::optional<FileLevel> find_file_level(std::string_view label) noexcept {
    for (const auto& row : FILE_LEVELS)
        if (row.label == label) return row.level;
    return std::nullopt;
}

}  // namespace rhombel_core::loudness
