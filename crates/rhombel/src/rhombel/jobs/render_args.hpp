#pragma once
// The render subcommand's command line: its options and the band-level value parser.
// Filled once on the main thread while the command line is parsed, then handed whole to
// the render job.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rhombel/presets/sound_args.hpp"
#include "rhombel/files/format.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/result.hpp"

namespace CLI {
class App;
}

namespace rhombel {

struct RenderArgs {
    std::filesystem::path input;   // the MIDI file
    std::filesystem::path output;  // .flac (any case) writes FLAC, anything else WAV
    SoundArgs sound;
    std::uint32_t rate = 48000;  // Hz; the job accepts 44100, 48000 and 96000
    Format format = Format::F32;
    std::optional<std::uint8_t> channel;                           // 1..16; none renders every channel
    std::optional<float> band_level_db;                            // -60..12 dB
    double max_tail = rhombel_core::render::DEFAULT_TAIL_SECONDS;  // seconds after the last event
    std::optional<double> normalize;                               // peak target, dBFS
    std::optional<double> loudness;                                // loudness target, LUFS
    std::optional<double> most_limiting;                           // dB; only with loudness
    std::optional<double> limit_release;                           // ms; only with loudness
    std::optional<std::filesystem::path> report;
    std::optional<std::filesystem::path> load_report;

    // Adds the render options to the subcommand in their listed order, the sound options
    // after --output, bound to this object (which must outlive the parse), with the
    // rules between them. Keeps the subcommand's description.
    void augment_args(CLI::App& app);
};

// The value parser of --band-level-db: white space at both ends stripped, a 32-bit
// float from -60 to +12. Refusals: "{} is not a number of dB" with the text as typed,
// quoted; "{} dB is outside -60 to +12" with the number.
[[nodiscard]] rhombel_core::Result<float> band_level_db(std::string_view text);

}  // namespace rhombel
