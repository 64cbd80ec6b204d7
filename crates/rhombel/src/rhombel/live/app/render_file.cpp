// Render to audio: starting and stopping the job, the file-render thread, the result.
#include "rhombel/live/app/render_file.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "rhombel/compare/time_text.hpp"
#include "rhombel/files/sound_store.hpp"
#include "rhombel/files/stale_temporaries.hpp"
#include "rhombel/files/write_flac.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/file_play.hpp"
#include "rhombel/render/heard_mix.hpp"
#include "rhombel/render/kept.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel/video/text/chars.hpp"
#include "rhombel/live/app/without_stops.hpp"

namespace rhombel::live {

namespace fs = std::filesystem;
using rhombel_core::midi::EventKind;

namespace {

// The Alphabetic property covers letters of any script and the vowel signs that belong to them;
// the three number types add the likes of ½ and Ⅷ. A separate combining accent is neither, so a
// decomposed é keeps just its e.
bool alphanumeric(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Where the render is kept while it is levelled and written: in the recordings folder, on
// the disk that is to hold the file; while that folder is not made yet (it is made only
// once there is something to write), in the nearest folder above it.
fs::path keep_in(const fs::path& folder) {
    fs::path at = folder;
    // The climb ends at an existing folder, at a root (which is its own parent) or at an empty
    // path. With neither part of a relative "a/b" there, it goes "a/b", "a", "" and the result is
    // ".". The error code keeps an unreadable folder from throwing; it counts as not there.
    std::error_code ec;
    while (!at.empty() && at != at.parent_path() && !fs::is_directory(at, ec)) at = at.parent_path();
    return at.empty() ? fs::path(".") : at;
}

}  // namespace

std::string mmss(double seconds) { return compare::time_text(seconds); }

// "My Song (v1.2)" becomes "My_Song_v12". Dots go too, which matters to numbered: it takes the
// stem of an entry, and a dot inside the word would be at risk of being read as the start of the
// extension.
std::string file_word(std::string_view text) {
    std::u32string kept;
    for (char32_t c : video::text::chars_of(text)) {
        if (c == U' ') c = U'_';
        if (c == U'_' || c == U'-' || alphanumeric(c)) kept.push_back(c);
    }
    return kept.empty() ? std::string("untitled") : video::text::utf8_of(kept);
}

// With the prefix "Song_Piano_", "Song_Piano_007.flac" gives 7. The extension isn't looked at, so
// a "Song_Piano_007.wav" holds its number as well.
std::optional<std::uint32_t> numbered(std::string_view prefix, const fs::path& entry) {
    const std::string stem = entry.stem().string();
    // A stem that lossy_text would change isn't compared by its altered form; it simply has no
    // number.
    if (video::text::lossy_text(stem) != stem || !stem.starts_with(prefix)) return std::nullopt;
    std::string_view rest = std::string_view(stem).substr(prefix.size());
    // std::from_chars takes no plus sign, so one is dropped here. A second one fails the digit
    // test below, as does a minus sign.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // Digits alone can still be too many: 4294967296 is out of range for 32 bits and gives none
    // instead of a wrapped number.
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return n;
}

// The steps run in a fixed order: read the song, render into the store, fade, level, then choose a
// number and write. A failing step returns its error at once, and the numbered file comes last, so
// an earlier failure leaves none behind.
RenderResult render_song(const SongRender& job) {
    const auto began = std::chrono::steady_clock::now();
    auto parsed = read_song(job.midi);
    if (!parsed) return std::unexpected(parsed.error());
    const double tail = job.ending == rhombel_core::loudness::FileEnding::RingOut ? 120.0 : 8.0;
    auto song = rhombel::render::Song::make(std::move(parsed->events), tail, job.touch);
    if (!song) return std::unexpected(song.error());
    // What killed renders left in the recordings folder goes before this one adds its own.
    remove_stale_temporaries(job.folder);

    // The render is kept in a file while it is faded, levelled and written: a song of hours
    // would not fit in the memory, nor would the levelling's copies of it.
    auto store = SoundStore::create(keep_in(job.folder));
    if (!store) {
        // A folder above the recordings folder that takes no file would not take that folder.
        std::error_code ec;
        if (fs::is_directory(job.folder, ec)) return std::unexpected(store.error());
        return std::unexpected(fmt::format("the recordings folder could not be made: {}", store.error()));
    }
    rhombel::render::Kept kept(**store);
    rhombel::render::Offline options;
    options.rate = job.rate;
    options.progress = [&](double done) {
        job.progress->store(static_cast<std::uint32_t>(std::clamp(done, 0.0, 1.0) * 1000.0));
    };
    // The stop flag is handed to offline_into alone. Once that has returned, the fade, the
    // levelling and the writing run to their end whatever the flag says.
    options.stopped = [&] { return job.stop->load(); };
    options.stopped_text = "The render was stopped. Nothing was written.";
    const auto rendered = rhombel::render::offline_into(
        *song, [&](double rate) { return rhombel::render::heard_mix(job.heard, job.seed, job.dynamics, rate); },
        options, kept);
    if (!rendered) return std::unexpected(rendered.error());
    // The callback above cuts to whole thousandths, so 0.9996 is stored as 999; this sets the full
    // 1000. It stays there while the fade, the levelling and the writing are still to come.
    job.progress->store(1000);
    const auto faded = rhombel_core::loudness::fade_out_stored(**store, job.rate);
    if (!faded) return std::unexpected(faded.error());
    const auto levelled = job.level.apply_stored(**store, job.rate);
    if (!levelled) return std::unexpected(levelled.error());

    // The recordings folder is walked to once, by the writers' rule, and listed and written
    // in relative to what the walk reached.
    const auto open = open_folder(job.folder, true);
    if (!open) return std::unexpected(fmt::format("the recordings folder could not be made: {}", open.error()));
    const auto names = (*open)->names();
    const std::string prefix = job.word + "_";
    // Held in 64 bits so that one more than 4294967295, the largest number that numbered can give,
    // doesn't wrap to 0.
    std::uint64_t largest = 0;
    bool any = false;
    for (const std::string& name : names ? *names : std::vector<std::string>{})
        if (const auto n = numbered(prefix, name)) {
            largest = std::max<std::uint64_t>(largest, *n);
            any = true;
        }
    // The new number is one past the largest, not the first gap: with 001 and 007 there, the file
    // is 008. The padding is a minimum width, so 1000 follows 999.
    const fs::path path = job.folder / fmt::format("{}_{:03}.flac", job.word, any ? largest + 1 : 1);
    // Only the file name is used with the opened folder; the full path serves the message and the
    // dialog. The levelling's scale is handed to the reader, which feeds the writer from the
    // store.
    if (auto written = write_flac(FileAt(*open, path.filename()), (*store)->frames(), rendered->rate,
                                  (*store)->reader(levelled->output, levelled->scale));
        !written)
        return std::unexpected(written.error());

    // The count is unsigned, so the layers must not be empty when room_only is set;
    // App::render_file turns an empty mix away before it starts the job. Fewer than two layers get
    // no note.
    const std::size_t n = job.heard.layers.size() - (job.heard.room_only ? 1 : 0);
    const std::string layers = n >= 2 ? fmt::format(", {} layers", n) : std::string();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return std::pair(fmt::format("Rendered {} in the recordings folder ({}{}{}{}). {}. It took {:.0f} s.",
                                 path.filename().string(), mmss(rendered->seconds), layers, job.unheard,
                                 *faded ? ", faded out" : "", levelled->report, std::round(took)),
                     path);
}

// One button starts and stops. A press during a render just raises the stop flag; `rendering`
// stays set until tick_render has taken the result, so no second render can start in between.
void App::render_file() {
    if (rendering) {
        rendering->stop->store(true);
        status = "Stopping the render.";
        return;
    }
    if (!file) {
        status = "Open a MIDI file first. Render to audio then writes it as audio with the sound as it is.";
        return;
    }
    SongRender job;
    job.heard = heard_layers();
    if (job.heard.layers.empty()) {
        status = "Nothing is heard: every layer is muted, so there's nothing to render.";
        return;
    }
    std::vector<std::string_view> unheard;
    // Only slots that are switched on count as unheard. Two of them read ", without A and B (muted
    // or not soloed)" if those are their letters.
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (slot_on[i] && !heard(i)) unheard.push_back(letter(i));
    if (!unheard.empty()) job.unheard = fmt::format(", without {} (muted or not soloed)", fmt::join(unheard, " and "));
    job.word = fmt::format("{}_{}", file_word(file->path.stem().string()), file_word(preset_name));
    job.level = file_level;
    job.midi = file->path;
    job.folder = recordings;
    job.touch = touch;
    job.seed = seed;
    job.dynamics = build_dynamics;
    job.rate = player ? player->clock->rate : rate;
    job.ending = ring_out ? rhombel_core::loudness::FileEnding::RingOut : rhombel_core::loudness::FileEnding::FadeOut;
    // Made before the job is moved into the thread's closure, which would leave the job's pointers
    // empty. Both sides then share the same progress and stop values.
    Rendering r{std::make_shared<JobResult<RenderResult>>(), job.progress, job.stop};
    workers.start([box = r.result, job = std::move(job)] {
        // The destructor ends the box on every way out, also when render_song throws. It runs
        // after put, so on the normal path the value is already there.
        struct Ender {
            JobResult<RenderResult>& b;
            ~Ender() { b.end(); }
        } ender{*box};
        box->put(render_song(job));
    });
    rendering = std::move(r);
    status = "Rendering the file to audio. Press Render again to stop it.";
}

// Polls without waiting for the render: it returns until the box has a value or has ended, then
// takes the result and clears `rendering`, which lets a new render start.
void App::tick_render() {
    if (!rendering) return;
    std::optional<RenderResult> got;
    {
        // The lock has a block of its own because the reset below may drop the last hold on the
        // box, and the mutex must not be destroyed while it is held.
        const std::lock_guard<std::mutex> held(rendering->result->lock);
        if (!rendering->result->value && !rendering->result->ended) return;
        got = std::move(rendering->result->value);
    }
    rendering.reset();
    // Ended without a value: the job left before it could put one.
    if (!got) {
        status = "The render failed.";
    } else if (*got) {
        // A dialog that is already open isn't replaced; the saved file is then told in the status
        // line alone.
        if (!dialog) dialog = Dialog{Dialog::AudioSaved{{}, (*got)->second, (*got)->first}};
        // The next test knows a stopped render by the opening words of stopped_text in
        // render_song, so the two texts must change together.
        status = (*got)->first;
    } else if (got->error().starts_with("The render was stopped")) {
        status = got->error();
    } else {
        status = fmt::format("The render failed: {}.", without_stops(got->error()));
    }
}

}  // namespace rhombel::live
