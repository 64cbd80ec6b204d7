#include "rhombel/video/make/make.hpp"

#include <sys/statvfs.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/midi_file.hpp"
#include "rhombel/files/stale_temporaries.hpp"
#include "rhombel/files/temporary.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/video/draw/painter.hpp"
#include "rhombel/video/make/encode.hpp"
#include "rhombel/video/mf/encoders.hpp"
#include "rhombel/video/mp4/index_first.hpp"
#include "rhombel/video/song/song.hpp"
#include "rhombel/video/text/chars.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::video::make {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_ENCODER =
    "This system's FFmpeg has no H.264 video encoder, which a video needs. Minimal FFmpeg builds leave it out: "
    "add Debian's libavcodec59 with libx264-164 (apt install libavcodec59 libx264-164), then try again.";

// The encoder message as the job's error; when FFmpeg's libraries cannot be loaded at
// all, the loader's reason and the packages that bring them.
std::unexpected<std::string> no_encoder() {
    if (const auto present = mf::encoders_present(); !present) {
        return rhombel_core::fail(
            "This system's FFmpeg libraries, which a video needs, could not be loaded ({}). Add Debian's "
            "libavformat59 and libavcodec59 with libx264-164 (apt install libavformat59 libavcodec59 libx264-164), "
            "then try again.",
            present.error());
    }
    return rhombel_core::fail_text(NO_ENCODER);
}

bool alphanumeric(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) {
        return true;
    }
    const auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The most bytes of a file name's stem. With the date and the number of a taken name,
// every name stays well within the 255 bytes that file systems allow: a title of 200
// characters of three bytes each, as Japanese ones are, names its video by its first 53.
constexpr std::size_t STEM_BYTES = 160;

}  // namespace

rhombel_core::Status check_length(double length) {
    using rhombel_core::render::LONGEST_SONG_SECONDS;
    if (std::isnan(length) || length > LONGEST_SONG_SECONDS) {
        return rhombel_core::fail("The video of this song would last {}; videos of up to {} can be made.",
                                  rhombel_core::render::clock_text(length),
                                  rhombel_core::render::clock_text(LONGEST_SONG_SECONDS));
    }
    return {};
}

std::optional<std::uint64_t> free_space(const fs::path& folder) noexcept {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(info.f_bavail), static_cast<std::uint64_t>(info.f_frsize),
                               &bytes)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return bytes;
}

fs::path unused(const fs::path& folder, const std::string& title) {
    std::string stem;
    for (char32_t c : text::chars_of(title)) {
        if (c == U' ') {
            c = U'_';
        }
        if (c == U'_' || c == U'-' || alphanumeric(c)) {
            const std::string bytes = text::utf8_of(std::u32string(1, c));
            if (stem.size() + bytes.size() > STEM_BYTES) {
                break;
            }
            stem += bytes;
        }
    }
    std::string base = stem.empty() ? std::string("video") : stem;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    base = fmt::format("{}_{:04}-{:02}-{:02}", base, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    auto reported = [](const fs::path& p) {
        std::error_code ec;
        (void)fs::symlink_status(p, ec);
        return !ec;
    };
    fs::path candidate = folder / (base + ".mp4");
    for (std::uint64_t n = 2; reported(candidate); ++n) {
        candidate = folder / fmt::format("{}_{}.mp4", base, n);
    }
    return candidate;
}

rhombel_core::Result<Made> make(Job job, Progress& progress) {
    using rhombel_core::fail;
    using rhombel_core::fail_text;
    const auto began = std::chrono::steady_clock::now();

    auto bytes = read_midi_file(job.midi.string());
    if (!bytes) {
        return fail("The MIDI file couldn't be read ({}).", bytes.error());
    }
    const std::span<const std::uint8_t> midi(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto song = song::Song::read(midi);
    if (!song) {
        return std::unexpected(song.error());
    }
    if (song->notes.empty()) {
        return fail_text("This MIDI file has no notes, so there's nothing to make a video of.");
    }
    // The video's length: the song and its ending.
    const double l = song->length + ending_seconds(job.look.end_card);
    if (auto fits = check_length(l); !fits) {
        return std::unexpected(fits.error());
    }
    if (job.pretend_no_encoder) {
        return fail_text(NO_ENCODER);
    }
    if (const auto present = mf::encoders_present(); !present || !*present) {
        return no_encoder();
    }

    // Where the video is made: the folder that is to hold it, made with its parents; with an
    // output path, the folder of the file that path names (the working folder for a bare
    // name; for a device or a pipe, the folder for temporary files), which must be there.
    fs::path folder = job.folder;
    std::shared_ptr<const OpenFolder> open;  // `folder`, as its walk judged it
    const std::string shown = job.output ? rhombel_core::one_line(job.output->native()) : std::string();
    if (job.output) {
        const auto place = destination_of(*job.output);
        if (!place) {
            return fail("cannot write {}: {}", shown, place.error());
        }
        if (const std::string refused = refusal_of(place->kind); !refused.empty()) {
            return fail("cannot write {}: {}", shown, refused);
        }
        std::error_code ec;
        folder = place->kind == Destination::Kind::Stream ? fs::temp_directory_path(ec) : place->target.parent_path();
        if (ec) {
            folder = "/tmp";
        }
        if (folder.empty()) {
            std::error_code here;
            folder = fs::current_path(here);
            if (here) {
                folder = ".";
            }
        }
        if (place->kind != Destination::Kind::Stream) {
            open = place->folder;
        }
    }
    if (!folder.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(folder, ec);
        if (!ec) {
            folder = absolute;
        }
    }
    if (!open) {
        auto opened = open_folder(folder, !job.output);
        if (!opened && !job.output) {
            std::error_code ec;
            const bool other = fs::exists(fs::symlink_status(folder, ec)) && !fs::is_directory(folder, ec);
            return fail("The videos folder {} couldn't be made ({}).", rhombel_core::one_line(folder.native()),
                        other ? std::string("it is not a folder") : opened.error());
        }
        if (!opened) {
            return fail("The video can't be saved in {} ({}).", rhombel_core::one_line(folder.native()),
                        opened.error());
        }
        open = std::move(*opened);
    }
    remove_stale_temporaries(*open);

    const std::string title = job.look.title;
    auto painter = draw::Painter::make(std::move(*song), std::move(job.look));
    if (!painter) {
        return std::unexpected(painter.error());
    }

    const double estimate_f = 8192000.0 * l * 0.125 * 2.4;
    const std::uint64_t estimate = (estimate_f >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() - 50000000
                                                         : static_cast<std::uint64_t>(std::max(estimate_f, 0.0))) +
                                   50000000;
    if (const auto free = free_space(folder); free && *free < estimate) {
        return fail(
            "There isn't enough free space on the drive for this video: it needs about {} MB, and {} MB is free.",
            estimate / 1000000, *free / 1000000);
    }

    // The encoder's file, without a name: nothing of it stays on any way out.
    auto part = Temporary::make(open, 0644);
    if (!part) {
        return fail("The video can't be saved in {} ({}).", rhombel_core::one_line(folder.native()), part.error());
    }
    // The encoder opens its file by a path: one through /proc, to the file made in the
    // folder judged, never the folder's path again.
    const auto part_path = part->path();
    if (!part_path) {
        return fail("The video can't be saved in {} ({}).", rhombel_core::one_line(folder.native()), part_path.error());
    }

    auto track = sound(midi, job.engine, job.touch, l, folder, progress, job.left_out_notes, open);
    job.engine = nullptr;
    if (!track) {
        return std::unexpected(track.error());
    }

    bool software = false;
    auto encoded = encode(*painter, *track, part_path->string(), job.hardware, progress, job.stop_at_frame);
    if (encoded && *encoded == Encoded::NoEncoder) {
        return no_encoder();
    }
    if (!encoded) {
        if (encoded.error() == CANCELLED) {
            return std::unexpected(encoded.error());
        }
        if (!job.hardware) {
            return fail("The video couldn't be made: {}.", encoded.error());
        }
        encoded = encode(*painter, *track, part_path->string(), false, progress, job.stop_at_frame);
        if (encoded && *encoded == Encoded::NoEncoder) {
            return no_encoder();
        }
        if (!encoded) {
            if (encoded.error() == CANCELLED) {
                return std::unexpected(encoded.error());
            }
            return fail("The video couldn't be made: {}.", encoded.error());
        }
        software = true;
    }

    // The video with its index first: written by the writers' rule at the output path, or
    // given a new name in the folder, never in place of a file there (a name taken
    // meanwhile sends it to the next free one).
    fs::path saved;
    if (job.output) {
        // A failure of the output (a full disk, /dev/full) names it, as every writer's does;
        // one of the encoder's file is the video's own.
        bool unfinished = false;
        const auto written = write_file_by(*job.output, [&](int fd) -> rhombel_core::Status {
            auto moved = mp4::index_first(part->fd(), fd);
            if (moved) {
                return {};
            }
            unfinished = !moved.error().writing;
            return fail_text(moved.error().why);
        });
        if (!written) {
            return unfinished ? fail("The video couldn't be finished ({}).", written.error())
                              : fail("cannot write {}: {}", shown, written.error());
        }
        saved = *job.output;
    } else {
        auto whole = Temporary::make(open, 0644);
        if (!whole) {
            return fail("The video can't be saved in {} ({}).", rhombel_core::one_line(folder.native()), whole.error());
        }
        if (auto moved = mp4::index_first(part->fd(), whole->fd()); !moved) {
            return fail("The video couldn't be finished ({}).", moved.error().why);
        }
        saved = unused(folder, title);
        for (int attempt = 0;; ++attempt) {
            const int error = whole->link_as(saved.filename().native());
            if (error == 0) {
                break;
            }
            if (error != EEXIST || attempt >= 100) {
                return fail("The video couldn't be saved ({}).", std::strerror(error));
            }
            saved = unused(folder, title);
        }
    }
    progress.permille.store(1000, std::memory_order_relaxed);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return Made{saved, track->level(), l, took, software};
}

}  // namespace rhombel::video::make
