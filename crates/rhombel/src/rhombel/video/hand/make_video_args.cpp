/*
 * Builds a Request from the --make-video options as typed. Bad words don't stop it: a message
 * takes the place of the choices or the folder inside the Request, where `refusal` finds it.
 * Switch words are converted here and the other choices in choices_sent.
 */
#include "rhombel/video/hand/make_video_args.hpp"

#include <cctype>

#include <fmt/format.h>

#include "rhombel/files/os_text.hpp"
#include "rhombel/video/song/song.hpp"

namespace rhombel::video::hand {
namespace {

std::string lower(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which bytes above 0x7F can
    // be.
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
        // A switch that wasn't typed stays empty, and choices_sent then takes it as on.
        if (!*words[i]) continue;
        auto word = on_off(**words[i]);
        if (auto* why = std::get_if<std::string>(&word)) {
            r.choices = std::move(*why);
            break;
        }
        switches[i] = std::get<bool>(word);
    }
    // Skipped after a bad switch word, so that its message isn't overwritten by a later one.
    // Otherwise choices_sent supplies either the choices or its own first message.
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
    if (reply_port) r.reply = Answer(sys::linux::SocketAddress::loopback(*reply_port));
    return r;
}

}  // namespace rhombel::video::hand
