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
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/live/slots/build.hpp"
#include "rhombel/live/slots/slot.hpp"
#include "rhombel/osc/render_ask.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/render/heard_mix.hpp"
#include "rhombel/threads/job_result.hpp"
#include "rhombel/touch/touch.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::live {

// Builds one engine; empty means EngineSpec::build.
using EngineBuilder = render::EngineBuilder;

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
    // The answer's state and message, put for the window's status line before the answer.
    std::shared_ptr<JobResult<std::pair<std::string, std::string>>> outcome;
};

// What is at an output path that may be written: nothing yet, or a part render written
// earlier, whose permission bits the new file takes over.
struct OutputPlace {
    std::optional<unsigned> mode;  // the replaced file's permission bits; none when nothing is there
};

// Whether an output path may be written, or why not: it must end in ".wav", and what is
// there already must be a regular file that carries this program's mark (PART_MARK), so
// that the user's own recordings and other programs' files are never replaced. A symbolic
// link is never followed. Reads at most a few chunk headers of the file. Any thread.
[[nodiscard]] rhombel_core::Result<OutputPlace> output_place(const std::filesystem::path& out);

// output_place's refusal, or nothing when the path may be written.
[[nodiscard]] std::optional<std::string> refuse_output(const std::filesystem::path& out);

// The mark that ends every part render: a RIFF "LIST" chunk of form "INFO" holding one
// "ISFT" (software) text naming this program's part render. It follows the samples, so
// the header keeps its 68 bytes and the samples begin at byte 68.
[[nodiscard]] std::string_view part_mark();

// The 68-byte header of a 32-bit float stereo WAV file of `frames` frames at `rate` Hz,
// whose RIFF size counts the mark after the samples.
[[nodiscard]] std::string wav_header(std::uint32_t rate, std::uint64_t frames);

// The answer's message: "{length} s, {n} layer(s)" and, with a level, the band part.
[[nodiscard]] std::string part_message(double seconds, std::size_t layers, std::optional<float> level,
                                       double reduction_db);

// Runs the job on the calling thread: the answer's state ("done" or "error") and message.
// Clears nothing and answers nothing.
[[nodiscard]] std::pair<std::string, std::string> render_part(const PartJob& job);

// The status line's message once the part render into the file `name` has ended with the
// answer's state and message: "Rendered {} for Lyrandel: {}." when done, else "Couldn't
// render {} for Lyrandel: {}." with the reason (each with one full stop).
[[nodiscard]] std::string part_status(std::string_view name, const std::pair<std::string, std::string>& outcome);

// render_part, then clears the busy flag, puts the outcome and answers the asker. The
// job's thread.
void render_part_in_background(const PartJob& job);

}  // namespace rhombel::live
