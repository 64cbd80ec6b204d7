#pragma once
// The render job of the command-line tool: a standard MIDI file rendered offline,
// levelled and written as FLAC or WAV, with its warnings, summary and reports. Runs on
// the caller's (main) thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "rhombel/jobs/render_args.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel {

// Why a render stopped: code 1 when the input cannot be used, 2 when an output could
// not be written; the message is one line without a line end.
struct RenderFailure {
    std::uint8_t code = 1;
    std::string message;
};

using RenderOutcome = std::expected<void, RenderFailure>;

// Makes the engine for a render from the sound choice, the parameter set and the rate.
using EngineMaker = std::function<rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>>(
    const SoundChoice&, const rhombel_core::params::Params&, double)>;

// Renders args.input to args.output with the engine of the sound options
// (SoundChoice::engine). Outputs that are folders, the input or each other are refused
// with code 2 before anything is read or written (check_render_outputs). Warnings, the
// loudness line and, with -v, the summary go to the standard error stream; nothing to
// the standard output.
[[nodiscard]] RenderOutcome render_with(RenderArgs args);

// The same with another engine maker, its lines written to `err`.
[[nodiscard]] RenderOutcome render_with(RenderArgs args, const EngineMaker& make_engine, std::ostream& err);

// The band level: the render driven by `level_db` + 6 dB into the live player's
// limiter (render::live_limit, at render::band_drive), then lowered 6 dB; the length and
// alignment kept, the peak measured again. Returns the most the limiter
// took off, dB (-0.0 when it took nothing).
float band_level(rhombel_core::render::Rendered& render, float level_db);

// The peak in dBFS of both channels (NaN passed over; -inf when every sample is 0).
[[nodiscard]] double peak_dbfs(const rhombel_core::render::Rendered& render) noexcept;

}  // namespace rhombel
