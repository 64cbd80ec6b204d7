/*
 * Supplies the video box's preview, texts and file-picker settings. The stateful part is
 * VideoBox::thumb, which keeps the cached preview in step with the choices and may change those
 * choices: it fills in a missing note colour and drops a picture that cannot be read. The other
 * functions build their result from their arguments, though picture_kind also looks at the disk
 * and the environment.
 */
#include "rhombel/video/hand/video_box.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/hand/choices_file.hpp"
#include "rhombel/video/make/make.hpp"
#include "rhombel/video/palette/palette.hpp"

namespace rhombel::video::hand {

Thumb* VideoBox::thumb() {
    if (!choices.picture) return nullptr;
    const std::string& path = *choices.picture;
    // Paths are compared as paths, not text, so a doubled slash does not force another decode.
    const bool same = preview && std::filesystem::path(preview->path) == std::filesystem::path(path) &&
                      preview->landscape == choices.landscape && preview->theme == choices.theme;
    if (!same) {
        auto made = make_thumb(path, choices.landscape, choices.theme);
        if (!made) {
            picture_error = made.error();
            // `path` refers to the string inside choices.picture and dangles from here on. With
            // the picture dropped, later calls return at once instead of retrying the file each
            // time.
            choices.picture.reset();
            preview.reset();
            return nullptr;
        }
        preview = std::move(*made);
    }
    // This runs for a reused preview too, so clearing the note colour is enough to have it filled
    // again. A colour remembered for this picture comes before one derived from its pixels.
    if (!choices.note) {
        const auto it = choices.colours.find(picture_key(path));
        if (it != choices.colours.end()) {
            choices.note_way = it->second.way;
            choices.note = it->second.colour;
        } else {
            choices.note_way = Way::Eyedropper;
            choices.note = palette::vivid(preview->small.rgb);
        }
    }
    // The pointer leads into `preview` and holds only until that is rebuilt or reset.
    return &*preview;
}

std::optional<std::string> Saved::shown(const std::optional<Saved>& saved, std::string_view status) {
    if (saved && saved->message == status) return saved->path;
    return std::nullopt;
}

std::string file_name(const std::filesystem::path& path) {
    if (!path.has_filename()) return {};
    return backdrop::name_of(path.string());
}

std::string video_length(std::optional<double> song, bool card) {
    if (!song || !std::isfinite(*song)) return "unknown";
    // The ending is added before rounding: 125.2 s with a 3.5 s card is 128.7, shown as 2:09. Sums
    // below zero show as 0:00, and the upper bound keeps the cast defined.
    const double seconds = std::round(*song + make::ending_seconds(card));
    const auto whole = seconds > 0 ? static_cast<std::uint64_t>(std::min(seconds, 1e15)) : 0;
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

LengthLine length_line(const std::string& file, std::optional<double> song, bool card) {
    // An unknown length cannot be checked, so it is not refused and the line says "unknown".
    if (song) {
        if (auto fits = make::check_length(*song + make::ending_seconds(card)); !fits) {
            return {fmt::format("{} \u00B7 {}", file, fits.error()), true};
        }
    }
    return {fmt::format("{} \u00B7 the whole song: the video is {} long", file, video_length(song, card)), false};
}

std::string making_line(const std::string& file, const Making& making) {
    return fmt::format("Making your video of {}\u2026 {}%{}", file, making.percent,
                       making.left.empty() ? std::string() : ", " + making.left);
}

std::string_view theme_shown(draw::ThemeName theme) {
    switch (theme) {
        case draw::ThemeName::Warm: return "Warm";
        case draw::ThemeName::Light: return "Light";
        default: return "Dark";
    }
}

browse::Kind picture_kind(const std::optional<std::string>& picture) {
    namespace fs = std::filesystem;
    browse::Kind kind;
    kind.title = "Choose a picture";
    kind.filters = {{"Pictures", "*.jpg;*.jpeg;*.png"}};
    kind.client = "6f3b1c2e-8d4a-4e57-9b21-5a0c7d9e4f13";
    std::error_code ec;
    if (picture) {
        const fs::path folder = fs::path(*picture).parent_path();
        // The error_code form reports a missing or unreadable folder as false instead of throwing,
        // which leads on to the fallback below. A bare file name has an empty parent and goes the
        // same way.
        if (!folder.empty() && fs::is_directory(folder, ec)) kind.folder = folder;
    }
    if (!kind.folder) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') {
            const fs::path pictures = fs::path(home) / "Pictures";
            if (fs::is_directory(pictures, ec)) kind.folder = pictures;
        }
    }
    return kind;
}

}  // namespace rhombel::video::hand
