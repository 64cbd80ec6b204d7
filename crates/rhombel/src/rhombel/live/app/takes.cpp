// Player takes: the Record action, collecting the recording messages, the writers and
// the two files of a take.
#include "rhombel/live/app/takes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "rhombel/files/write_flac.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/render_file.hpp"
#include "rhombel/live/app/without_stops.hpp"
#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/midi/to_smf.hpp"

namespace rhombel::live {

namespace fs = std::filesystem;
using rhombel_core::midi::EventKind;

namespace {

// Anything at `name` in the folder open at `folder` that can be looked up (a dangling link
// counts).
bool taken(const OpenFolder& folder, const std::string& name) {
    // A failed lookup of whatever kind reads as free, not only a missing name. For the ".flac"
    // that is no risk, because the exclusive create in claim_take_name still decides.
    struct stat st {};
    return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// 960 ticks a second, rounded to the nearest: 0.5 s is tick 480, and a negative time is tick 0.
std::uint32_t tick_of(double seconds) {
    const double t = std::round(std::max(seconds, 0.0) * 960.0);
    // Written as a negated "less than" so that NaN lands here too, as do infinity and times past
    // the 32-bit range. The cast below would be undefined for them.
    if (!(t < 4294967295.0)) return 4294967295u;
    return static_cast<std::uint32_t>(t);
}

}  // namespace

// std::tm counts years from 1900 and months from 0, so December 2026 arrives as 126 and 11.
std::string take_base(const std::tm& when, std::size_t notes) {
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}_{}_notes", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                       when.tm_hour, when.tm_min, when.tm_sec, notes);
}

// The check and the create are separate steps, and another writer may take the name between them.
// The create settles it: the loser sees EEXIST and goes on to the next number.
std::expected<std::string, std::string> claim_take_name(const OpenFolder& folder, const std::string& base) {
    for (std::uint64_t n = 1;; ++n) {
        const std::string stem = n == 1 ? base : fmt::format("{}_{}", base, n);
        const std::string flac = stem + ".flac";
        // Both names are looked up because the twin takes the same stem, but only the ".flac" is
        // created here. It stands for the pair until the twin is written.
        if (taken(folder, flac) || taken(folder, stem + ".mid")) continue;
        const int fd = ::openat(folder.fd(), flac.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return flac;
        }
        // Errors other than EEXIST must end the loop: in a folder without write permission, for
        // example, each further number would fail the same way.
        if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
    }
}

// Sound first, files second: the audio is cut, faded and levelled in memory before a name is
// claimed, so a folder that can't be opened leaves no empty file behind. The take is passed by
// value because its blocks are freed on the way.
TakeResult save_take(Take take, std::uint64_t trim, double rate, const fs::path& folder,
                     rhombel_core::loudness::FileLevel level, const std::tm& when) {
    std::uint64_t frames = 0;
    for (const auto& block : take.audio) frames += block.size() / 2;
    // Unsigned, so a trim longer than the take must become 0 here instead of wrapping round. With
    // 480000 frames and a trim of 48000, 432000 are kept, 9 s at 48 kHz.
    const std::uint64_t keep = trim > frames ? 0 : frames - trim;
    rhombel_core::render::Rendered audio;
    audio.left.reserve(keep);
    audio.right.reserve(keep);
    for (const auto& block : take.audio) {
        // Stops inside a block once `keep` is reached; an odd sample at a block's end has no
        // partner and is skipped.
        for (std::size_t i = 0; i + 1 < block.size() && audio.left.size() < keep; i += 2) {
            audio.left.push_back(block[i]);
            audio.right.push_back(block[i + 1]);
        }
        if (audio.left.size() >= keep) break;
    }
    // The sound is now in `audio`, so the blocks' memory goes back before the later steps. clear()
    // alone would keep the outer vector's storage.
    take.audio.clear();
    take.audio.shrink_to_fit();
    // The fade comes before the level, so the level is worked out on the sound as it will be
    // written.
    const bool faded = rhombel_core::loudness::fade_out_if_sounding(audio.left, audio.right, rate);
    const std::string report = level.apply(audio.left, audio.right, rate);

    // The folder is walked to once, by the writers' rule; the names are claimed, written and
    // removed in the folder reached.
    const auto open = open_folder(folder, true);
    if (!open) return std::unexpected(fmt::format("the recordings folder could not be made: {}", open.error()));
    const std::size_t notes = static_cast<std::size_t>(std::count_if(
        take.events.begin(), take.events.end(), [](const auto& e) { return std::get<2>(e).is_note_on(); }));
    auto claimed = claim_take_name(**open, take_base(when, notes));
    if (!claimed) return std::unexpected(claimed.error());
    const fs::path path = *claimed;

    // The notes' twin, put together before the sound is written: when the sound does not
    // fit (a full disk), the twin's few hundred bytes still may, and they are kept.
    std::vector<std::pair<double, std::size_t>> order;
    // Events at or after the cut have no sound left to belong to: with 432000 frames kept, one at
    // frame 431999 stays and one at 432000 goes. The index is carried along to find channel and
    // kind after the sort.
    for (std::size_t i = 0; i < take.events.size(); ++i)
        if (std::get<0>(take.events[i]) < keep)
            order.emplace_back(static_cast<double>(std::get<0>(take.events[i])) / rate, i);
    // Stable, so events at the same frame keep their arrival order; a note-off and a new note-on
    // of one key must not change places.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<rhombel_core::midi::SmfEvent> smf;
    smf.reserve(order.size());
    std::uint32_t last = 0;
    for (const auto& [seconds, i] : order) {
        // A MIDI file stores the distance from one event to the next, so a tick must not be lower
        // than the one before it.
        last = std::max(last, tick_of(seconds));
        smf.push_back({last, std::get<1>(take.events[i]), std::get<2>(take.events[i])});
    }
    const std::vector<std::uint8_t> bytes = rhombel_core::midi::to_smf(smf);
    // A view into `bytes`, which therefore has to live until the last write of the twin.
    const std::string_view notes_bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    fs::path twin = path;
    twin.replace_extension("mid");

    // A rate that doesn't fit 32 bits becomes 0 instead of an undefined cast; a fraction is cut
    // off.
    audio.rate = rate > 0 && rate < 4294967295.0 ? static_cast<std::uint32_t>(rate) : 0;
    audio.seconds = rate > 0 ? static_cast<double>(keep) / rate : 0.0;
    audio.notes = notes;
    if (auto written = write_flac(FileAt(*open, path), audio); !written) {
        // The claimed name stays taken until the twin is in place, so no other take's
        // writer can claim it meanwhile.
        auto kept = write_whole(FileAt(*open, twin), notes_bytes);
        ::unlinkat((*open)->fd(), path.c_str(), 0);
        // Both outcomes are errors for the caller, since the sound is gone either way. They differ
        // in whether the notes survived.
        if (kept)
            return std::unexpected(fmt::format(
                "the take's sound could not be written ({}) and is lost; its notes are kept in {}, in the recordings "
                "folder",
                without_stops(written.error()), twin.filename().string()));
        return std::unexpected(
            fmt::format("the take is lost: its sound could not be written ({}), nor its MIDI file ({})",
                        without_stops(written.error()), without_stops(kept.error())));
    }
    // The FLAC is complete by now and stays in the folder, though the result is an error.
    if (auto written = write_whole(FileAt(*open, twin), notes_bytes); !written)
        return std::unexpected(fmt::format("its MIDI file could not be written: {}", written.error()));

    return fmt::format("Recorded {} and its MIDI file in the recordings folder ({}, {} note{}{}). {}.", path.string(),
                       mmss(static_cast<double>(keep) / rate), notes, notes == 1 ? "" : "s", faded ? ", faded out" : "",
                       report);
}

TakeResult save_take(Take take, std::uint64_t trim, double rate, const fs::path& folder,
                     rhombel_core::loudness::FileLevel level) {
    const std::time_t t = std::time(nullptr);
    std::tm when{};
    // Fills this call's own `when`. Plain localtime shares one buffer, which several take writers
    // could overwrite for each other.
    localtime_r(&t, &when);
    return save_take(std::move(take), trim, rate, folder, level, when);
}

void App::record() {
    if (!player) return;
    // The player's own state decides what the button means, so a take that ended by itself is seen
    // here as idle.
    const std::uint8_t state = player->stats->take_state.load();
    if (state == player::TAKE_IDLE) {
        (void)player->commands.send(player::Cmd::Record{ring_out ? std::nullopt : std::optional<double>(8.0), true});
        status = fmt::format(
            "Record is ready. The first note starts the take, and it ends by itself {}. Press Record again to switch "
            "it off.",
            ring_out ? "when the sound has died" : "when the sound has died, or faded out 8 s after the last note");
    } else {
        (void)player->commands.send(player::Cmd::Record{std::nullopt, false});
        // Armed and recording get the same record-off message; only the words differ, as an armed
        // player has no sound to fade.
        status = state == player::TAKE_ARMED
                     ? "Record is off."
                     : "Ending the take. It fades out over 4 s; press Record again to end it at once.";
    }
}

// Empties the player's queue in order. Audio and events count only between a start and an end;
// outside a take they are dropped.
void App::collect_takes(bool flush) {
    if (player) {
        while (auto message = player->recorded.try_recv()) {
            std::visit(
                [&](auto& m) {
                    using M = std::decay_t<decltype(m)>;
                    if constexpr (std::is_same_v<M, player::Rec::Start>) {
                        take.emplace();
                        // The lead-in is the first block, so event positions, counted from the
                        // start of the take's audio, include it.
                        take->audio.push_back(std::move(m.lead_in));
                        status = "Recording. It ends by itself when the sound has died; Record ends it now.";
                    } else if constexpr (std::is_same_v<M, player::Rec::Audio>) {
                        if (take) take->audio.push_back(std::move(m.samples));
                    } else if constexpr (std::is_same_v<M, player::Rec::Event>) {
                        if (take) take->events.emplace_back(m.at, m.channel, m.kind);
                    } else {
                        finish_take(m.trim, flush);
                    }
                },
                message->value);
        }
    }
    // Without an end message the collected take is written untrimmed. When there is none,
    // finish_take returns at once.
    if (flush) finish_take(0, true);
}

void App::finish_take(std::uint64_t trim, bool flush) {
    if (!take) return;
    // Moved out and reset first, so that a start message later in the same queue begins a new
    // take.
    Take t = std::move(*take);
    take.reset();
    const double r = player ? player->clock->rate : rate;
    // Flushing writes on the calling thread and returns when the files are done; otherwise a
    // worker does it and tick_takes reports the result.
    if (flush) {
        auto result = save_take(std::move(t), trim, r, recordings, file_level);
        status = result ? *result : fmt::format("The take could not be saved: {}.", without_stops(result.error()));
        return;
    }
    auto box = std::make_shared<JobResult<TakeResult>>();
    take_writers.push_back(box);
    // The job owns the take and copies of the folder, rate and level, so it touches nothing of App
    // while it runs.
    workers.start([box, t = std::move(t), trim, r, folder = recordings, level = file_level]() mutable {
        // Ends the box on every way out, an exception included. tick_takes relies on that to drop
        // a box that got no value.
        struct Ender {
            JobResult<TakeResult>& b;
            ~Ender() { b.end(); }
        } ender{*box};
        box->put(save_take(std::move(t), trim, r, folder, level));
    });
    status = "Writing the take.";
}

void App::end_takes() {
    if (player && player->stats && player->stats->take_state.load() == player::TAKE_RECORDING) {
        // The first record-off starts the take's fade-out (or, when Record already did, ends
        // it); the second ends it at once. The player's end message comes within a block or
        // two; without it the take is written as collected.
        (void)player->commands.send(player::Cmd::Record{std::nullopt, false});
        (void)player->commands.send(player::Cmd::Record{std::nullopt, false});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // Also a take that ended by itself since the last tick: its messages wait here.
    collect_takes(true);
    // Only writers started by earlier ticks are waited for here; the flush above has already
    // written its own take.
    for (const auto& box : take_writers) box->wait();
    take_writers.clear();
}

void App::tick_takes() {
    std::erase_if(take_writers, [&](const std::shared_ptr<JobResult<TakeResult>>& box) {
        const std::lock_guard<std::mutex> held(box->lock);
        // Looked at before `ended`, as a finished job has both and its message would otherwise be
        // lost.
        if (box->value) {
            status = *box->value ? **box->value : fmt::format("record: {}", box->value->error());
            return true;
        }
        // Ended without a value: dropped with no message. A box still being worked on stays for
        // the next tick.
        return box->ended;
    });
}

}  // namespace rhombel::live
