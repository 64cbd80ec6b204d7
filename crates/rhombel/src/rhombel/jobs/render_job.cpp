#include "rhombel/jobs/render_job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/flac_stream.hpp"
#include "rhombel/files/midi_file.hpp"
#include "rhombel/files/os_text.hpp"
#include "rhombel/files/report.hpp"
#include "rhombel/files/sound_store.hpp"
#include "rhombel/files/stale_temporaries.hpp"
#include "rhombel/files/write_flac.hpp"
#include "rhombel/files/write_wav.hpp"
#include "rhombel/jobs/output_paths.hpp"
#include "rhombel/render/band_level.hpp"
#include "rhombel/render/kept.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel/render/song.hpp"
#include "rhombel_core/db.hpp"
#include "rhombel_core/frames.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/params/param_spec.hpp"
#include "rhombel_core/stream/offline.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

using Clock = std::chrono::steady_clock;
namespace numtext = rhombel_core::numtext;
using rhombel_core::render::Rendered;
using Track = rhombel_core::loudness::LevelStore::Track;

// The loudness target's limiter when the options say nothing: the most it may take off a
// peak (dB) and its release (seconds), the programs' own.
constexpr double DEFAULT_MOST_LIMITING_DB = 12.0;
constexpr double LOUDNESS_RELEASE = 0.2;

// The loudness meter's first block, seconds: a sound that ends before it cannot be measured.
constexpr double LOUDNESS_BLOCK = 0.4;

// The kit has no oscillators to count: the summary and the report say 0.
constexpr std::uint64_t OSCILLATORS = 0;

// The shortest render time a realtime factor is divided by, seconds.
constexpr double LEAST_RENDER_SECONDS = 1e-9;

RenderOutcome fail_with(std::uint8_t code, std::string message) {
    return std::unexpected(RenderFailure{code, std::move(message)});
}

// The render's steps; `planned` gets the seconds of sound it plans once the input is read.
RenderOutcome render_steps(RenderArgs args, const EngineMaker& make_engine, std::ostream& err, double& planned);

// A path as a message shows it.
std::string shown(const std::filesystem::path& p) { return rhombel_core::one_line(p.native()); }

// FLAC when the file name's extension (after its last dot, a leading dot not counting)
// is "flac" in any case.
bool is_flac(const std::filesystem::path& output) {
    const std::string ext = output.extension().string();
    if (ext.size() != 5) return false;
    return std::equal(ext.begin() + 1, ext.end(), "flac", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// WAV when the file name's extension is "wav" in any case.
bool wav_named(const std::filesystem::path& output) {
    const std::string ext = output.extension().string();
    if (ext.size() != 4) return false;
    return std::equal(ext.begin() + 1, ext.end(), "wav", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The render kept in a file while it is levelled and written, with its figures: a song
// of hours would not fit in the memory, nor would the copies the levelling made.
struct Sound {
    std::unique_ptr<SoundStore> store;
    Track output = Track::Sound;  // the track that holds what is to be written
    std::optional<float> scale;   // the factor the loudness search leaves on it
    float peak = 0.0f;            // the largest |sample| until a target changes it
    double peak_db = 0.0;         // that in dBFS; the output's peak or true peak once levelled
    std::uint64_t notes = 0;
    double seconds = 0.0;
    std::uint32_t rate = 0;
};

// A render with sound that ends before the loudness meter's first block does.
bool too_short_to_measure(const Sound& sound) {
    const auto block = static_cast<std::size_t>(std::llround(LOUDNESS_BLOCK * sound.rate));
    return sound.peak_db > -std::numeric_limits<double>::infinity() && sound.store->frames() < block;
}

// A failed step of the file the render is kept in, as a failure to write the output.
RenderFailure store_failure(const RenderArgs& args, const std::string& why) {
    return RenderFailure{2, fmt::format("cannot write {}: {}", shown(args.output), why)};
}

double seconds_since(Clock::time_point t0) {
    return std::max(0.0, std::chrono::duration<double>(Clock::now() - t0).count());
}

// The largest sample magnitude of both channels (NaN passed over; 0 for silence).
float peak_of(const Rendered& render) noexcept {
    float peak = 0;
    for (const auto* ch : {&render.left, &render.right})
        for (float s : *ch)
            if (std::fabs(s) > peak) peak = std::fabs(s);
    return peak;
}

// Whether the output can be written where it is to go, asked before anything is
// rendered, by the writers' rule (destination_of): a device or named pipe there is written
// into; otherwise the folder that will hold the file (the folder of the file a link names)
// must exist and be writable, and a file there that is to be replaced must be one that may
// be written. That folder, held open, where the file's temporary goes; none for what is
// written into.
rhombel_core::Result<std::shared_ptr<const OpenFolder>> check_output_place(const std::filesystem::path& output) {
    const auto place = destination_of(output);
    if (!place) return std::unexpected(place.error());
    if (place->kind == Destination::Kind::Stream) return nullptr;
    if (const std::string refused = refusal_of(place->kind); !refused.empty()) return rhombel_core::fail_text(refused);
    if (!place->folder) return rhombel_core::fail_text(std::generic_category().message(place->missing));
    if (::faccessat(place->folder->fd(), ".", W_OK | X_OK, 0) != 0)
        return rhombel_core::fail_text(std::generic_category().message(errno));
    if (place->kind == Destination::Kind::File && ::faccessat(place->folder->fd(), place->name.c_str(), W_OK, 0) != 0)
        return rhombel_core::fail_text(std::generic_category().message(errno));
    return place->folder;
}

// The rates a render may run at.
constexpr bool supported_rate(std::uint32_t rate) noexcept { return rate == 44100 || rate == 48000 || rate == 96000; }

// The input's events, read whole and parsed with the --channel filter (code 1 on failure).
// A command line may hand a pipe in as the MIDI file.
std::expected<rhombel_core::midi::Parsed, RenderFailure> read_midi(const RenderArgs& args) {
    auto bytes = read_midi_file(args.input.string(), rhombel_core::Takes::anything);
    if (!bytes)
        return std::unexpected(RenderFailure{1, fmt::format("cannot read {}: {}", shown(args.input), bytes.error())});
    std::optional<std::uint8_t> keep;
    if (args.channel) keep = static_cast<std::uint8_t>(*args.channel - 1);
    auto parsed = parse_midi(*bytes, keep);
    if (!parsed) return std::unexpected(RenderFailure{1, parsed.error()});
    return std::move(*parsed);
}

// The warnings about the input: notes outside the piano dropped, no notes at all (in what
// the channel filter, when there is one, left of it).
std::vector<std::string> input_warnings(const rhombel_core::midi::Parsed& parsed, std::uint64_t notes) {
    std::vector<std::string> warnings;
    if (parsed.dropped > 0)
        warnings.push_back(fmt::format("{} outside A0-C8 {} dropped", numtext::counted(parsed.dropped, "note", "notes"),
                                       parsed.dropped == 1 ? "was" : "were"));
    if (notes == 0) warnings.push_back("no notes in input");
    return warnings;
}

// Where the render is kept while it is levelled and written: beside the output, on the
// disk that is to hold it (`folder`, from check_output_place); for a device or a pipe, in
// the folder for temporary files.
rhombel_core::Result<std::shared_ptr<const OpenFolder>> store_folder(const std::shared_ptr<const OpenFolder>& folder) {
    if (folder) return folder;
    std::error_code ec;
    const auto temporary = std::filesystem::temp_directory_path(ec);
    return open_folder(ec ? std::filesystem::path("/tmp") : temporary);
}

// Whether the render goes straight into the output as it comes: a FLAC file that no band
// level, peak or loudness target changes afterwards.
bool goes_straight(const RenderArgs& args) {
    return is_flac(args.output) && !args.band_level_db && !args.normalize && !args.loudness;
}

// What the render itself gives: the sound in its file (or, when it goes straight into the
// output, the encoder still finishing it) and the seconds it took.
struct RenderRun {
    Sound sound;
    std::unique_ptr<FlacStream> flac;
    double seconds = 0;
    std::uint64_t dropped = 0;       // strikes dropped by the render's bound on one instant
    std::optional<float> band_took;  // with a band level: the most the limiter took off, dB
};

// A FLAC output that nothing levels takes the render as it comes, encoded beside it: the
// frames the trim keeps in any case go on at once, the rest wait until the sound shows
// whether they are kept.
class Streamed final : public rhombel::render::Sink {
public:
    explicit Streamed(FlacStream& flac) : flac_(flac) {}

    // The render's next frames, of which the first `kept` of the whole sound so far stay.
    [[nodiscard]] rhombel_core::Status add(std::span<const float> left, std::span<const float> right,
                                           std::uint64_t kept) override {
        left_.insert(left_.end(), left.begin(), left.end());
        right_.insert(right_.end(), right.begin(), right.end());
        return kept - std::min(kept, sent_) >= HANDED ? hand_on(kept) : rhombel_core::Status{};
    }

    // The end: the frames up to `kept` handed on, the rest dropped.
    [[nodiscard]] rhombel_core::Status finish(std::uint64_t kept) override { return hand_on(kept); }

private:
    // The frames up to `kept` handed on; the rest wait.
    [[nodiscard]] rhombel_core::Status hand_on(std::uint64_t kept) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kept - std::min(kept, sent_), left_.size()));
        if (n == 0) return {};
        auto added = flac_.add(std::span(left_).first(n), std::span(right_).first(n));
        left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(n));
        right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(n));
        sent_ += n;
        return added;
    }

    // Frames handed on at a time while the render goes (the encoder's own chunk).
    static constexpr std::uint64_t HANDED = 65536;
    FlacStream& flac_;
    std::vector<float> left_, right_;  // frames not handed on yet
    std::uint64_t sent_ = 0;
};

// Renders the song on the offline road into a new store beside the output (straight into
// the output when it goes there), band-levelled when asked, and writes the load report
// when asked; the time counts all of it.
std::expected<RenderRun, RenderFailure> render_events(const RenderArgs& args,
                                                      const rhombel_core::params::Params& params,
                                                      const rhombel::render::Song& song, const EngineMaker& make_engine,
                                                      const std::shared_ptr<const OpenFolder>& keep_in) {
    RenderRun run;
    std::unique_ptr<SoundStore> store;
    std::optional<Streamed> streamed;
    std::optional<rhombel::render::Kept> kept;
    if (goes_straight(args)) {
        auto flac = FlacStream::start(args.output, args.rate, args.format == Format::S16 ? 16 : 24);
        if (!flac) return std::unexpected(store_failure(args, flac.error()));
        run.flac = std::move(*flac);
        streamed.emplace(*run.flac);
    } else {
        auto folder = store_folder(keep_in);
        if (!folder) return std::unexpected(store_failure(args, folder.error()));
        auto made = SoundStore::create(std::move(*folder));
        if (!made) return std::unexpected(store_failure(args, made.error()));
        store = std::move(*made);
        kept.emplace(*store);
    }
    rhombel::render::Sink& sink = streamed ? static_cast<rhombel::render::Sink&>(*streamed) : *kept;
    const auto start = Clock::now();
    std::vector<rhombel_core::stream::BlockLoad> loads;
    rhombel::render::Offline options;
    options.rate = args.rate;
    if (args.load_report) options.loads = &loads;
    // The band level repeats the live player's output stage, so that a part rendered here
    // sits in a band's mix as it would when played live.
    if (args.band_level_db) options.live_drive = rhombel::render::band_drive(*args.band_level_db);
    // The engine maker's refusal is the input's (code 1); once the engine is built, what
    // can fail is the writing beside the output (code 2).
    bool built = false;
    const auto handed = rhombel::render::offline_into(
        song,
        [&](double rate) {
            auto engine = make_engine(args.sound, params, rate);
            built = engine.has_value();
            return engine;
        },
        options, sink);
    if (!handed) return std::unexpected(built ? store_failure(args, handed.error()) : RenderFailure{1, handed.error()});
    if (args.load_report)
        if (auto s = write_load_report(*args.load_report, args.rate, loads); !s)
            return std::unexpected(
                RenderFailure{2, fmt::format("cannot write load report: {}: {}", shown(*args.load_report), s.error())});
    run.dropped = handed->dropped;
    if (args.band_level_db) run.band_took = rhombel_core::reduction_db_f(handed->least_gain);
    Sound& sound = run.sound;
    sound.store = std::move(store);
    sound.peak = handed->peak;
    sound.peak_db = handed->peak_db;
    sound.notes = handed->notes;
    sound.rate = handed->rate;
    sound.seconds = handed->seconds;
    run.seconds = seconds_since(start);
    return run;
}

// Runs `change(left, right)` over the Sound track block by block, writing each block back.
template <class Change>
rhombel_core::Status change_in_place(SoundStore& store, Change&& change) {
    std::vector<float> left(store.block_frames()), right(store.block_frames());
    for (std::size_t b = 0; b < store.blocks(); ++b) {
        const std::span<float> l(left.data(), store.frames_in(b)), r(right.data(), store.frames_in(b));
        if (auto s = store.read(Track::Sound, 0, b, l); !s) return s;
        if (auto s = store.read(Track::Sound, 1, b, r); !s) return s;
        change(l, r);
        if (auto s = store.write(Track::Sound, 0, b, l); !s) return s;
        if (auto s = store.write(Track::Sound, 1, b, r); !s) return s;
    }
    return {};
}

// Peak normalisation to `target` dBFS; the gain it gave in dB, none for silence.
rhombel_core::Result<std::optional<double>> normalize_peak(Sound& sound, double target) {
    if (sound.peak <= 0) return std::optional<double>();
    const double gain = rhombel_core::db_to_gain(target) / sound.peak;
    auto changed = change_in_place(*sound.store, [gain](std::span<float> left, std::span<float> right) {
        for (auto ch : {left, right})
            for (float& s : ch) s = static_cast<float>(static_cast<double>(s) * gain);
    });
    if (!changed) return std::unexpected(changed.error());
    sound.peak_db = target;
    return std::optional<double>(rhombel_core::gain_to_db(gain));
}

// Brings the render to the loudness target of the options; the gain it gave in dB, none
// (and a warning) for silence or a sound too short to measure. Its line is told with or
// without -v.
rhombel_core::Result<std::optional<double>> reach_loudness(Sound& sound, const RenderArgs& args,
                                                           std::vector<std::string>& warnings, std::ostream& err) {
    const double release = args.limit_release ? *args.limit_release / 1000.0 : LOUDNESS_RELEASE;
    const auto levelled = rhombel_core::loudness::level_stored(
        *sound.store, args.rate, *args.loudness, args.most_limiting.value_or(DEFAULT_MOST_LIMITING_DB), release);
    if (!levelled) return std::unexpected(levelled.error());
    if (!*levelled) {
        warnings.push_back(too_short_to_measure(sound)
                               ? "too short to measure its loudness (under 0.4 s): left at its own level"
                               : "silence: no loudness to bring anywhere");
        return std::optional<double>();
    }
    sound.output = Track::Pass;
    sound.scale = (*levelled)->scale;
    sound.peak_db = (*levelled)->levelled.peak;
    err << (*levelled)->levelled.says() << '\n';
    return std::optional<double>((*levelled)->levelled.gain);
}

// The level the options ask for after the render's band level: a peak or loudness
// target. The gain the target gave in dB, none without one.
std::expected<std::optional<double>, RenderFailure> level(RenderRun& run, const RenderArgs& args,
                                                          std::vector<std::string>& warnings, std::ostream& err) {
    Sound& sound = run.sound;
    if (run.band_took && args.sound.verbose)
        err << fmt::format("band level {} dB, the live limiter took at most {} dB\n",
                           numtext::fixed(*args.band_level_db, 1, true), numtext::fixed(*run.band_took, 1));
    std::optional<double> gain;
    if (args.normalize) {
        const auto normalized = normalize_peak(sound, *args.normalize);
        if (!normalized) return std::unexpected(store_failure(args, normalized.error()));
        gain = *normalized;
    }
    if (args.loudness) {
        const auto reached = reach_loudness(sound, args, warnings, err);
        if (!reached) return std::unexpected(store_failure(args, reached.error()));
        if (*reached) gain = *reached;
    }
    return gain;
}

// FLAC or WAV by the output's extension, in the options' format (code 2 on failure), read
// from the sound's file block by block.
RenderOutcome write_audio(const RenderArgs& args, const Sound& sound, bool flac) {
    SoundStore& store = *sound.store;
    const FrameReader read = store.reader(sound.output, sound.scale);
    const std::uint64_t frames = store.frames();
    const auto written = flac ? write_flac(args.output, frames, sound.rate, read, args.format == Format::S16 ? 16 : 24)
                              : write_wav(args.output, frames, sound.rate, args.format, read);
    if (!written) return fail_with(2, fmt::format("cannot write {}: {}", shown(args.output), written.error()));
    return {};
}

// The render report of a finished run (code 2 when it cannot be written).
RenderOutcome write_render_report(const RenderArgs& args, const rhombel_core::params::Params& params,
                                  const RenderRun& run, double realtime, std::optional<double> normalized_gain,
                                  std::vector<std::string> warnings) {
    Report report;
    report.input = display_text(args.input.native());
    report.output = display_text(args.output.native());
    // The preset option as given, or its default, with or without a preset file.
    report.preset = args.sound.preset;
    report.quality = quality_name(args.sound.quality);
    report.sample_rate = args.rate;
    for (std::size_t i = 0; i < rhombel_core::params::TABLE.size(); ++i)
        report.params.emplace_back(std::string(rhombel_core::params::TABLE[i].name), params.at(i));
    const Sound& sound = run.sound;
    report.stats = {sound.notes, OSCILLATORS, sound.seconds, sound.peak_db};
    report.render_seconds = run.seconds;
    report.realtime_factor = realtime;
    report.normalized_gain_db = normalized_gain;
    report.warnings = std::move(warnings);
    if (auto s = write_report(*args.report, report); !s)
        return fail_with(2, fmt::format("cannot write report: {}: {}", shown(*args.report), s.error()));
    return {};
}

}  // namespace

double peak_dbfs(const Rendered& render) noexcept {
    const float peak = peak_of(render);
    return peak > 0 ? rhombel_core::gain_to_db(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

float band_level(Rendered& render, float level_db) {
    // The band level repeats the live player's output stage, so that a part rendered here
    // sits in a band's mix as it would when played live.
    const float smallest = rhombel::render::live_limit(render, rhombel::render::band_drive(level_db));
    render.peak_db = peak_dbfs(render);
    return rhombel_core::reduction_db_f(smallest);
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
    // Running out of memory ends the render with one line instead of an abort.
    const std::string input = shown(args.input);
    const std::uint32_t rate = args.rate;
    double planned = -1;
    try {
        return render_steps(std::move(args), make_engine, err, planned);
    } catch (const std::bad_alloc&) {
        if (planned < 0) return fail_with(1, fmt::format("not enough memory to read {}", input));
        const double minutes = std::max(1.0, std::ceil(planned / 60.0));
        return fail_with(1, fmt::format("not enough memory to render {:.0f} minutes of sound at {} Hz", minutes, rate));
    }
}

namespace {

RenderOutcome render_steps(RenderArgs args, const EngineMaker& make_engine, std::ostream& err, double& planned) {
    if (!supported_rate(args.rate))
        return fail_with(1, fmt::format("unsupported sample rate {} (use 44100, 48000 or 96000)", args.rate));
    // No output may be a folder, the input or another output: refused before anything is
    // read or written.
    if (auto s = check_render_outputs(args); !s) return fail_with(2, s.error());
    auto parsed = read_midi(args);
    if (!parsed) return std::unexpected(parsed.error());
    auto params = args.sound.params();
    if (!params) return fail_with(1, params.error());

    if (args.sound.verbose && parsed->skipped > 0)
        err << fmt::format("ignored {} {} no note\n", numtext::counted(parsed->skipped, "MIDI event", "MIDI events"),
                           parsed->skipped == 1 ? "that plays" : "that play");
    auto song = rhombel::render::Song::make(std::move(parsed->events), args.max_tail > 0 ? args.max_tail : 0.0);
    if (!song) return fail_with(1, song.error());
    planned = song->last() + song->tail();
    std::vector<std::string> warnings = input_warnings(*parsed, song->notes());
    const double last_time = song->last();

    // The output is checked before the render, so that no render is thrown away on a
    // folder that is missing or a WAV file that could not hold the sound: the sound is at
    // least as long as the last event's time.
    const auto place = check_output_place(args.output);
    if (!place) return fail_with(2, fmt::format("cannot write {}: {}", shown(args.output), place.error()));
    // So are the reports' places: a report that cannot be written is told before the render.
    if (args.report)
        if (const auto at = check_output_place(*args.report); !at)
            return fail_with(2, fmt::format("cannot write report: {}: {}", shown(*args.report), at.error()));
    if (args.load_report)
        if (const auto at = check_output_place(*args.load_report); !at)
            return fail_with(2, fmt::format("cannot write load report: {}: {}", shown(*args.load_report), at.error()));
    // What killed renders left in that folder goes before this one adds its own.
    if (*place) remove_stale_temporaries(**place);
    if (!is_flac(args.output))
        if (auto s = wav_fits(rhombel_core::frames_of(std::ceil(last_time * args.rate)), 2, args.rate, args.format); !s)
            return fail_with(2, fmt::format("cannot write {}: {}", shown(args.output), s.error()));

    auto run = render_events(args, *params, *song, make_engine, *place);
    if (!run) return std::unexpected(run.error());
    if (run->dropped > 0)
        warnings.push_back(fmt::format("{} at the same instant {} dropped",
                                       numtext::counted(run->dropped, "note", "notes"),
                                       run->dropped == 1 ? "was" : "were"));
    // Notes that all fall beside the kit (keys it has no piece on) leave digital silence.
    if (song->notes() > 0 && run->sound.peak <= 0)
        warnings.push_back(fmt::format("output is silent: {} piece of the kit (it plays General MIDI drum notes)",
                                       song->notes() == 1
                                           ? std::string("its one note plays no")
                                           : fmt::format("none of the {} notes plays a", song->notes())));
    const auto normalized_gain = level(*run, args, warnings, err);
    const Sound& sound = run->sound;
    if (!normalized_gain) return std::unexpected(normalized_gain.error());

    // Every name but a FLAC one gets a WAV file: a name that says otherwise ("song.mp3",
    // none at all) is told, as a device or a pipe, which has no such name, is not.
    const bool flac = is_flac(args.output);
    if (!flac && !wav_named(args.output) && *place)
        warnings.push_back(fmt::format("{} is a WAV file, whatever its name says", shown(args.output)));
    // A 32-bit float WAV file keeps samples above full scale; integers clip them.
    if (sound.peak_db > 0 && (args.format != Format::F32 || flac))
        warnings.push_back(fmt::format("output clips (peak {} dBFS); consider --normalize -1",
                                       numtext::fixed(sound.peak_db, 1, true)));
    if (run->flac) {
        if (auto s = run->flac->finish(); !s)
            return fail_with(2, fmt::format("cannot write {}: {}", shown(args.output), s.error()));
    } else if (auto s = write_audio(args, sound, flac); !s) {
        return s;
    }

    for (const auto& w : warnings) err << "warning: " << w << '\n';
    const double realtime = sound.seconds / std::max(run->seconds, LEAST_RENDER_SECONDS);
    // After a loudness target the peak is the true peak; the line has the same fields.
    if (args.sound.verbose)
        err << fmt::format("{}, {} oscillators, {:.1f}s audio in {:.2f}s ({:.1f}x realtime), peak {} dBFS\n",
                           numtext::counted(sound.notes, "note", "notes"), OSCILLATORS, sound.seconds, run->seconds,
                           realtime, numtext::fixed(sound.peak_db, 1));
    err.flush();

    if (args.report) return write_render_report(args, *params, *run, realtime, *normalized_gain, std::move(warnings));
    return {};
}

}  // namespace

}  // namespace rhombel
