#include "rhombel/video/command/run.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "rhombel/files/destination.hpp"
#include "rhombel/jobs/output_paths.hpp"
#include "rhombel/product/home_folders.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/hand/picture_colour.hpp"
#include "rhombel/video/make/make.hpp"
#include "rhombel/video/song/song.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::video {

namespace {

namespace fs = std::filesystem;
using rhombel_core::fail;
using rhombel_core::fail_text;

std::string lower_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// A path as the command line gave it, made whole against the working folder, where the
// system would look for it too; unchanged when the working folder cannot be found.
fs::path whole(const fs::path& path) {
    std::error_code ec;
    fs::path made = fs::absolute(path, ec);
    return ec ? path : made;
}

// Whether a file name says MP4: its extension (after a last dot that is not the name's
// first character) is "mp4" in any case.
bool mp4_named(const fs::path& path) { return backdrop::extension_of(path.string()) == "mp4"; }

}  // namespace

rhombel_core::Status run(VideoArgs args) {
    const auto& product = product::current();

    // 1. Theme.
    draw::ThemeName theme = draw::ThemeName::Vantle;
    const std::string word = lower_ascii(args.theme);
    if (word == "vantle" || word == "dark") {
        theme = draw::ThemeName::Vantle;
    } else if (word == "warm") {
        theme = draw::ThemeName::Warm;
    } else if (word == "light") {
        theme = draw::ThemeName::Light;
    } else {
        return fail("no theme {}: vantle, warm or light", rhombel_core::quoted_line(args.theme));
    }

    // 2-4. The MIDI file; relative paths count from the working folder.
    const std::string input = args.input.string();
    const std::string shown = rhombel_core::one_line(backdrop::name_of(input));
    const fs::path midi = whole(args.input);
    switch (backdrop::local_path(midi.string())) {
        case backdrop::PathKind::Network:
            return fail("The MIDI file {} is on the network. Copy it to this computer first.", shown);
        case backdrop::PathKind::NotWhole:
            return fail("The MIDI file {} must be named by its whole path on this computer.", shown);
        case backdrop::PathKind::Local: break;
    }
    {
        const std::string ext = backdrop::extension_of(input);
        struct stat info {};
        if (ext != "mid" && ext != "midi") {
            return fail("That isn't a MIDI file {} can open: {}.", product.name, rhombel_core::one_line(input));
        }
        // A file that is not there (or cannot be looked at) is told by the system's reason.
        if (::stat(midi.c_str(), &info) != 0) {
            return fail("The MIDI file {} couldn't be read ({}).", rhombel_core::one_line(input),
                        std::generic_category().message(errno));
        }
        if (!S_ISREG(info.st_mode)) {
            return fail("That isn't a MIDI file {} can open: {}.", product.name, rhombel_core::one_line(input));
        }
    }
    const std::optional<fs::path> picture = args.picture ? std::optional(whole(*args.picture)) : std::nullopt;

    // 5. Texts.
    draw::Look look;
    look.title = args.title ? *args.title : song::title_of(input);
    look.second_line = args.second_line;
    look.tag = args.lyrandel ? fmt::format("Made with Lyrandel + {}", product.name)
                             : fmt::format("Made with {}", product.name);

    // 6. Picture look and position.
    if (args.picture) {
        const std::string look_word = lower_ascii(args.picture_look);
        if (look_word == "as-is" || look_word == "asis" || look_word == "as is") {
            look.picture_look = draw::PictureLook::AsIs;
        } else if (look_word == "dimmed" || look_word == "dim") {
            look.picture_look = draw::PictureLook::Dimmed;
        } else if (look_word == "blurred" || look_word == "blur" || look_word == "blurred and dimmed") {
            look.picture_look = draw::PictureLook::BlurredDimmed;
        } else {
            return fail("no picture look {}: as-is, dimmed or blurred", rhombel_core::quoted_line(args.picture_look));
        }
        look.picture = picture->string();
        look.position = static_cast<double>(std::clamp<std::int64_t>(args.picture_position, 0, 1000)) / 1000.0;
    }

    // 7. Note colour.
    if (args.note_color && !args.note_color->empty()) {
        const std::string& c = *args.note_color;
        if (c.size() == 6) {
            if (lower_ascii(c) != "colors") {
                return fail("The video's note color must be colors or #RRGGBB, not \u201C{}\u201D.",
                            rhombel_core::one_line(c));
            }
        } else if (auto rgb = hand::hex_colour(c)) {
            look.note_colour = *rgb;
        } else {
            return fail("The video's note color must be colors or #RRGGBB, not \u201C{}\u201D.",
                        rhombel_core::one_line(c));
        }
    } else if (args.picture) {
        auto colour = hand::picture_colour(picture->string());
        if (!colour) {
            return std::unexpected(colour.error());
        }
        look.note_colour = *colour;
    }

    // 8. The rest of the look.
    look.tag_line = !args.no_tag;
    look.end_card = !args.no_end_card;
    look.progress_bar = !args.no_progress_bar;
    look.landscape = args.landscape;
    look.theme = theme;

    // 9. Where the video goes: the --output path, written by the writers' rule (a file there
    // replaced only once the new video is whole, keeping its permissions; a link followed;
    // a device or a pipe written into), else a new name in the home folder's "videos". The
    // video never takes the place of the files it is made from, nor of a folder, and its
    // folder must be there.
    if (args.output) {
        if (auto s = check_video_output(*args.output, midi, picture); !s) {
            return s;
        }
    }
    const fs::path folder = args.output ? fs::path() : home_folder() / "videos";

    // 10. Sound.
    auto params = args.sound.player_params();
    if (!params) {
        return std::unexpected(params.error());
    }

    // 11. The job, on this thread.
    make::Job job;
    job.midi = midi;
    job.folder = folder;
    job.output = args.output;
    job.look = std::move(look);
    job.hardware = !args.software;
    job.engine = [sound = args.sound, params = *params](double rate) { return sound.engine(params, rate); };
    make::Progress progress;
    auto made = make::make(std::move(job), progress);
    if (!made) {
        return std::unexpected(made.error());
    }

    const std::string shown_path = rhombel_core::one_line(made->path.native());
    // A device or a pipe has no name that says what it holds.
    const auto place = args.output ? destination_of(*args.output) : rhombel_core::Result<Destination>();
    if (args.output && !mp4_named(*args.output) && !(place && place->kind == Destination::Kind::Stream)) {
        std::cerr << fmt::format("warning: {} is an MP4 video, whatever its name says\n", shown_path);
    }

    // 12. The result line.
    std::cout << fmt::format("{} ({:.1f} s, made in {:.1f} s{}): {}\n", shown_path, made->length, made->took,
                             made->software ? ", on FFmpeg's own encoder after the hardware's failed" : "",
                             made->level);
    return {};
}

}  // namespace rhombel::video
