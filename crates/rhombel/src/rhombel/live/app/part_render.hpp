#pragma once
// The composing program's part render: one MIDI file rendered offline with the heard
// layers into a 32-bit float stereo WAV file, answered with "/qv/rendered". Runs on a
// thread of its own that holds copies of everything it uses.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rhombel/live/slots/build.hpp"
#include "rhombel/live/slots/slot.hpp"
#include "rhombel/osc/render_ask.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/touch/touch.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::live {

// Builds one engine; empty means EngineSpec::build.
using EngineBuilder = std::function<rhombel_core::Result<EnginePtr>(const EngineSpec&, double rate)>;

// The heard layers as one layer mixer at `rate`: every layer's engine built with the
// seed and dynamics and set in its slot, the room shared, a room-only slot muted. The
// first builder error comes back unchanged. Any thread; slow.
[[nodiscard]] rhombel_core::Result<EnginePtr> heard_mix(const HeardLayers& heard, std::uint64_t seed, double dynamics,
                                                        double rate, const EngineBuilder& build);

struct PartJob {
    osc::RenderAsk request;
    HeardLayers heard;
    std::optional<touch::Touch> curve;
    std::uint64_t seed = 1;
    double dynamics = 0;
    double rate = 48000;
    EngineBuilder build;
    std::shared_ptr<std::atomic<bool>> busy;     // cleared just before the answer
    std::shared_ptr<std::atomic<bool>> closing;  // set: stop at the next block
};

// Why an output path may not be written, or nothing: it must end in ".wav", and what is
// there already must be a regular RIFF WAVE file (a symbolic link is never followed).
[[nodiscard]] std::optional<std::string> refuse_output(const std::filesystem::path& out);

// The 68-byte header of a 32-bit float stereo WAV file of `frames` frames at `rate` Hz.
[[nodiscard]] std::string wav_header(std::uint32_t rate, std::uint64_t frames);

// The answer's message: "{length} s, {n} layer(s)" and, with a level, the band part.
[[nodiscard]] std::string part_message(double seconds, std::size_t layers, std::optional<float> level,
                                       double reduction_db);

// Runs the job on the calling thread: the answer's state ("done" or "error") and message.
// Clears nothing and answers nothing.
[[nodiscard]] std::pair<std::string, std::string> render_part(const PartJob& job);

// render_part, then clears the busy flag and answers the asker. The job's thread.
void render_part_in_background(PartJob job);

}  // namespace rhombel::live
