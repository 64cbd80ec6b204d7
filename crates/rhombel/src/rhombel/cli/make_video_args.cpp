#include "rhombel/video/hand/make_video_args.hpp"

#include <cctype>
#include <charconv>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "rhombel/cli/checks.hpp"
#include "rhombel/files/os_text.hpp"
#include "rhombel/video/song/song.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::video::hand {
namespace {

// A whole number in decimal within the signed 64-bit range: an optional sign, digits.
std::optional<std::int64_t> whole_number(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    const std::size_t digits_from = !v.empty() && v.front() == '-' ? 1 : 0;
    if (v.size() == digits_from) return std::nullopt;
    for (std::size_t i = digits_from; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
    std::int64_t n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
    return n;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::variant<bool, std::string> on_off(const std::string& text) {
    const std::string w = lower(text);
    if (w == "on" || w == "yes" || w == "true" || w == "1") return true;
    if (w == "off" || w == "no" || w == "false" || w == "0") return false;
    return fmt::format("The video's --tag, --end-card and --progress-bar take on or off, not \u201c{}\u201d.", text);
}

void MakeVideoArgs::augment_args(CLI::App& app) {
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
    app.add_option_function<std::string>(
           "--picture-position", [this](const std::string& v) { picture_position = whole_number(v); },
           "Which part of the picture the video shows, 0 to 1000 along the cropped direction (0 the left or top "
           "edge, 500 the middle, as when left out; out of range: clamped) (with --make-video)")
        ->type_name("0..1000")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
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
               if (const auto n = rhombel_core::numtext::parse_unsigned(v, 65535))
                   reply_port = static_cast<std::uint16_t>(*n);
           },
           "Send the video's news (/qv/video) to this UDP port on 127.0.0.1 (with --make-video)")
        ->type_name("REPLY_PORT")
        ->check(udp_port_check());
}

std::optional<Request> MakeVideoArgs::request() const {
    if (!make_video) return std::nullopt;
    Request r;
    r.path = *make_video;
    r.title = first_characters(title ? *title : song::title_of(make_video->string()), 200);
    r.preset_text = preset_text;
    r.folder_choice = folder_sent(folder);

    // The switches first, in their order: the first bad word is the choices' message.
    std::optional<bool> switches[3];
    const std::optional<std::string>* words[3] = {&tag, &end_card, &progress_bar};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!*words[i]) continue;
        auto word = on_off(**words[i]);
        if (auto* why = std::get_if<std::string>(&word)) {
            r.choices = std::move(*why);
            break;
        }
        switches[i] = std::get<bool>(word);
    }
    if (!std::holds_alternative<std::string>(r.choices)) {
        const std::optional<std::string> picture_text =
            picture ? std::optional<std::string>(display_text(picture->string())) : std::nullopt;
        auto choices = choices_sent(second_line, colors, shape, switches[0], switches[1], switches[2], picture_text,
                                    note_color, picture_position);
        if (auto* c = std::get_if<Choices>(&choices)) {
            r.choices = std::move(*c);
        } else {
            r.choices = std::get<std::string>(std::move(choices));
        }
    }
    if (reply_port) r.reply = sys::linux::SocketAddress::loopback(*reply_port);
    return r;
}

}  // namespace rhombel::video::hand
