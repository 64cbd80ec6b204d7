/*
 * Defines --make-video and the options that refine it, bound to the fields of one MakeVideoArgs
 * that must outlive the parse. Each refining option needs --make-video, so CLI11 refuses it when
 * given alone. Text options are stored as typed, while the picture position and the reply port are
 * checked as text first and then converted by a callback.
 */
#include "rhombel/video/hand/make_video_args.hpp"

#include <charconv>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "rhombel/cli/checks.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::video::hand {
namespace {

// A whole number in decimal within the signed 64-bit range: an optional sign, digits.
std::optional<std::int64_t> whole_number(std::string_view v) {
    // std::from_chars reads a leading minus but not a plus, so the plus is dropped here.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    const std::size_t digits_from = !v.empty() && v.front() == '-' ? 1 : 0;
    // Refuses a text without digits: an empty one, "+" or "-".
    if (v.size() == digits_from) return std::nullopt;
    for (std::size_t i = digits_from; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
    std::int64_t n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    // Digits alone can still be too large: 9223372036854775807 is read, while 9223372036854775808
    // gives an out-of-range error and so no number.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
    return n;
}

}  // namespace

void MakeVideoArgs::augment_args(CLI::App& app) {
    // The pointer is kept because the options below name this one in needs().
    CLI::Option* make =
        app.add_option("--make-video", make_video, "Make a song video of this MIDI file (Lyrandel's Make video\u2026)")
            ->type_name("FILE");
    const auto text = [&](const char* name, std::optional<std::string>& field, const char* value_name,
                          const std::string& help) {
        app.add_option(name, field, help)->type_name(value_name)->needs(make);
    };
    text("--title", title, "TITLE", "The video's title (with --make-video)");
    text("--second-line", second_line, "SECOND_LINE", "The line under the title (with --make-video)");
    text("--colors", colors, "COLORS", "The colors: Vantle, Warm or Light (with --make-video)");
    text("--shape", shape, "SHAPE", "vertical or landscape (with --make-video)");
    text("--folder", folder, "FOLDER",
         "Where the video is saved: lyrandel (Documents/Lyrandel/videos) or rhombel (Documents/Rhombel/videos, "
         "the first) (with --make-video)");
    text("--tag", tag, "TAG", "The \"Made with\" line along the bottom: on or off (with --make-video)");
    text("--end-card", end_card, "END_CARD", "The end card: on or off (with --make-video)");
    text("--progress-bar", progress_bar, "PROGRESS_BAR",
         "The progress bar under the title: on or off (with --make-video)");
    app.add_option("--picture", picture,
                   "A JPEG or PNG picture behind the falling notes, by its whole path (with --make-video)")
        ->type_name("FILE")
        ->needs(make);
    // No clamping happens here: 1200 is stored as 1200 and -20 as -20. A separate "-20" can arrive
    // as the value because ready_words lists this option among those that take hyphen values.
    app.add_option_function<std::string>(
           "--picture-position", [this](const std::string& v) { picture_position = whole_number(v); },
           "Which part of the picture the video shows, 0 to 1000 along the cropped direction (0 the left or top "
           "edge, 500 the middle, as when left out; out of range: clamped) (with --make-video)")
        ->type_name("0..1000")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // Runs before the callback above and uses the same whole_number, so what passes
                // here is also what the callback can convert.
                return whole_number(v) ? "" : fmt::format("'{}' is not a whole number", v);
            },
            ""))
        ->needs(make);
    text("--note-color", note_color, "#RRGGBB",
         "The falling notes' and lit keys' colour with a picture: #RRGGBB, or colors (the theme's, as when left "
         "out) (with --make-video)");
    app.add_option_function<std::string>(
           "--reply-port",
           [this](const std::string& v) {
               // The limit is the largest value of a 16-bit port, so the cast loses nothing.
               // udp_port_check has already refused other texts by the time this runs, with the
               // same function and limit.
               if (const auto n = rhombel_core::numtext::parse_unsigned(v, 65535))
                   reply_port = static_cast<std::uint16_t>(*n);
           },
           "Send the video's news (/qv/video) to this UDP port on 127.0.0.1 (with --make-video)")
        ->type_name("REPLY_PORT")
        ->check(udp_port_check());
}

}  // namespace rhombel::video::hand
