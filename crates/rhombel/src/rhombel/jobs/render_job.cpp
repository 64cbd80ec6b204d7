#include "rhombel/jobs/render_job.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "rhombel/cli/os_text.hpp"
#include "rhombel/files/read_whole.hpp"
#include "rhombel/files/report.hpp"
#include "rhombel/files/write_flac.hpp"
#include "rhombel/files/write_wav.hpp"
#include "rhombel/jobs/output_paths.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/loudness/limiter.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/params/param_spec.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace rhombel {
namespace {

using Clock = std::chrono::steady_clock;

// MIDI files larger than this are refused rather than read into memory.
constexpr std::size_t kMaxMidiBytes = 256u << 20;

RenderOutcome fail_with(std::uint8_t code, std::string message) {
    return std::unexpected(RenderFailure{code, std::move(message)});
}

std::string shown(const std::filesystem::path& p) { return display_text(p.native()); }

// FLAC when the file name's extension (after its last dot, a leading dot not counting)
// is "flac" in any case.
bool is_flac(const std::filesystem::path& output) {
    const std::string ext = output.extension().string();
    if (ext.size() != 5) return false;
    return std::equal(ext.begin() + 1, ext.end(), "flac", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// A render with sound that ends before the loudness meter's first 400 ms block does.
bool too_short_to_measure(const rhombel_core::render::Rendered& render) {
    const auto block = static_cast<std::size_t>(std::llround(0.4 * render.rate));
    return render.peak_db > -std::numeric_limits<double>::infinity() &&
           std::min(render.left.size(), render.right.size()) < block;
}

double seconds_since(Clock::time_point t0) {
    return std::max(0.0, std::chrono::duration<double>(Clock::now() - t0).count());
}

}  // namespace

double peak_dbfs(const rhombel_core::render::Rendered& render) noexcept {
    float peak = 0;
    for (const auto* ch : {&render.left, &render.right})
        for (float s : *ch)
            if (std::fabs(s) > peak) peak = std::fabs(s);
    return peak > 0 ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

float band_level(rhombel_core::render::Rendered& render, float level_db) {
    const double rate = render.rate;
    auto limiter = rhombel_core::loudness::Limiter::with_release(rate, 0.891f, 0.2);
    limiter.level_follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * rate)));
    limiter.level_rise = static_cast<float>(5.0 / rate);
    const float drive = std::pow(10.0f, level_db / 20.0f) * 1.9952623844146729f;

    auto& left = render.left;
    auto& right = render.right;
    const std::size_t delay = limiter.lookahead();
    const std::size_t frames = std::min(left.size(), right.size());
    left.resize(frames + delay, 0.0f);
    right.resize(frames + delay, 0.0f);
    float smallest = 1.0f;
    for (std::size_t at = 0; at < left.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, left.size() - at);
        smallest = std::min(
            smallest, limiter.process(std::span(left).subspan(at, n), std::span(right).subspan(at, n), drive, drive));
    }
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(delay));
    right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(delay));
    for (auto* ch : {&left, &right})
        for (float& s : *ch) s *= 0.5011872053146362f;
    render.peak_db = peak_dbfs(render);
    return -20.0f * std::log10(std::max(smallest, 1e-6f));
}

RenderOutcome render_with(RenderArgs args) {
    return render_with(
        std::move(args),
        [](const SoundChoice& sound, const rhombel_core::params::Params& params, double rate) {
            return sound.engine(params, rate);
        },
        std::cerr);
}

RenderOutcome render_with(RenderArgs args, const EngineMaker& make_engine, std::ostream& err) {
    // 1. The rate.
    if (args.rate != 44100 && args.rate != 48000 && args.rate != 96000)
        return fail_with(1, fmt::format("unsupported sample rate {} (use 44100, 48000 or 96000)", args.rate));
    const double rate = args.rate;

    // No output may be a folder, the input or another output: refused before anything
    // is read or written.
    if (auto s = check_render_outputs(args); !s) return fail_with(2, s.error());

    // 2, 3. The MIDI file.
    auto bytes = read_whole(args.input.string(), kMaxMidiBytes);
    if (!bytes) return fail_with(1, fmt::format("cannot read {}: {}", shown(args.input), bytes.error()));
    std::optional<std::uint8_t> keep;
    if (args.channel) keep = static_cast<std::uint8_t>(*args.channel - 1);
    auto parsed =
        rhombel_core::midi::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), keep);
    bytes->clear();
    bytes->shrink_to_fit();
    if (!parsed) return fail_with(1, parsed.error());

    // 4. The parameter set.
    auto params = args.sound.params();
    if (!params) return fail_with(1, params.error());

    // 5, 6. Warnings about the input.
    std::vector<std::string> warnings;
    if (parsed->dropped > 0) warnings.push_back(fmt::format("{} notes outside A0-C8 were dropped", parsed->dropped));
    const std::uint64_t notes = rhombel_core::stream::count_note_ons(parsed->events);
    if (notes == 0) warnings.push_back("no notes in input");
    if (args.sound.verbose && parsed->skipped > 0)
        err << fmt::format("ignored {} MIDI events that play no note\n", parsed->skipped);

    const double tail = args.max_tail > 0 ? args.max_tail : 0.0;
    const double last_time = parsed->events.empty() ? 0.0 : parsed->events.back().time;
    if (auto s = rhombel_core::render::check_song_length(last_time, tail); !s) return fail_with(1, s.error());

    // 7, 8. The engine and the render.
    const auto start = Clock::now();
    rhombel_core::render::Rendered render;
    {
        auto engine = make_engine(args.sound, *params, rate);
        if (!engine) return fail_with(1, engine.error());
        std::vector<rhombel_core::stream::BlockLoad> loads;
        auto samples = rhombel_core::stream::render_offline_watched(
            **engine, parsed->events, rate, tail, args.load_report ? &loads : nullptr, [](double) { return true; });
        // 9. The load report.
        if (args.load_report)
            if (auto s = write_load_report(*args.load_report, rate, loads); !s)
                return fail_with(2, fmt::format("cannot write load report: {}", s.error()));
        // 10. Packaging.
        render = rhombel_core::stream::package(std::move(samples), last_time, notes, args.rate);
    }
    // 11. Render seconds: engine, render, load report, packaging and releasing the engine.
    const double render_seconds = seconds_since(start);

    // 12. Band level.
    if (args.band_level_db) {
        const float took = band_level(render, *args.band_level_db);
        if (args.sound.verbose)
            err << fmt::format("band level {:+.1f} dB, the live limiter took at most {:.1f} dB\n", *args.band_level_db,
                               took);
    }

    // 13. Peak normalisation.
    std::optional<double> normalized_gain;
    if (args.normalize) {
        float peak = 0;
        for (const auto* ch : {&render.left, &render.right})
            for (float s : *ch)
                if (std::fabs(s) > peak) peak = std::fabs(s);
        if (peak > 0) {
            const double gain = std::pow(10.0, *args.normalize / 20.0) / peak;
            for (auto* ch : {&render.left, &render.right})
                for (float& s : *ch) s = static_cast<float>(static_cast<double>(s) * gain);
            render.peak_db = *args.normalize;
            normalized_gain = 20.0 * std::log10(gain);
        }
    }

    // 14. Loudness target.
    if (args.loudness) {
        const double release = args.limit_release ? *args.limit_release / 1000.0 : 0.2;
        const auto levelled = rhombel_core::loudness::level_to_trial(render.left, render.right, rate, *args.loudness,
                                                                     args.most_limiting.value_or(12.0), release);
        if (!levelled) {
            warnings.push_back(too_short_to_measure(render)
                                   ? "too short to measure its loudness (under 0.4 s): left at its own level"
                                   : "silence: no loudness to bring anywhere");
        } else {
            render.peak_db = levelled->peak;
            normalized_gain = levelled->gain;
            err << levelled->says() << '\n';
        }
    }

    // 15. Clipping.
    const bool flac = is_flac(args.output);
    if (render.peak_db > 0 && (args.format != Format::F32 || flac))
        warnings.push_back(fmt::format("output clips (peak {:+.1f} dBFS); consider --normalize -1", render.peak_db));

    // 16. The audio file.
    const auto written = flac ? write_flac(args.output, render, args.format == Format::S16 ? 16 : 24)
                              : write_wav(args.output, render, args.format);
    if (!written) return fail_with(2, fmt::format("cannot write {}: {}", shown(args.output), written.error()));

    // 17-19. Warnings and the summary.
    for (const auto& w : warnings) err << "warning: " << w << '\n';
    const double realtime = render.seconds / std::max(render_seconds, 1e-9);
    if (args.sound.verbose)
        err << fmt::format("{} notes, {} oscillators, {:.1f}s audio in {:.2f}s ({:.1f}x realtime), peak {:.1f} dBFS\n",
                           render.notes, render.oscillators, render.seconds, render_seconds, realtime, render.peak_db);
    err.flush();

    // 20. The render report.
    if (args.report) {
        Report report;
        report.input = shown(args.input);
        report.output = shown(args.output);
        report.preset = args.sound.preset;
        report.quality = quality_name(args.sound.quality);
        report.sample_rate = args.rate;
        for (std::size_t i = 0; i < rhombel_core::params::TABLE.size(); ++i)
            report.params.emplace_back(std::string(rhombel_core::params::TABLE[i].name), params->at(i));
        report.stats = {render.notes, render.oscillators, render.seconds, render.peak_db};
        report.render_seconds = render_seconds;
        report.realtime_factor = realtime;
        report.normalized_gain_db = normalized_gain;
        report.warnings = std::move(warnings);
        if (auto s = write_report(*args.report, report); !s)
            return fail_with(2, fmt::format("cannot write report: {}", s.error()));
    }
    return {};
}

}  // namespace rhombel
