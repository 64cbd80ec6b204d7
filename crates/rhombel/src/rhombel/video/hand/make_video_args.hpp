#pragma once
// The window program's --make-video options: how the composing program starts the
// desktop program to make one song video at once, and the request made from them.
// Parsed once on the main thread, read-only afterwards.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "rhombel/video/hand/request.hpp"

namespace CLI {
class App;
}

namespace rhombel::video::hand {

// The option group as typed; every field is optional. Values the parser refuses (a
// --picture-position that is not a whole number within 64 bits, a --reply-port outside
// 0..65535) never get here; words are checked only when the request is made.
struct MakeVideoArgs {
    std::optional<std::filesystem::path> make_video;  // the MIDI file
    std::optional<std::string> title;
    std::optional<std::string> second_line;
    std::optional<std::string> colors;
    std::optional<std::string> shape;
    std::optional<std::string> folder;
    std::optional<std::string> tag;
    std::optional<std::string> end_card;
    std::optional<std::string> progress_bar;
    std::optional<std::filesystem::path> picture;
    std::optional<std::int64_t> picture_position;
    std::optional<std::string> note_color;
    std::optional<std::uint16_t> reply_port;
    // The composing program's preset: no option fills it; the desktop program's entry
    // moves a --preset typed with --make-video here.
    std::optional<std::string> preset_text;

    // Adds the thirteen options after those the command has, bound to this object, which
    // must outlive the parse. --title to --note-color are refused without --make-video.
    void augment_args(CLI::App& app);

    // None without --make-video; else the request, whose bad words are messages inside
    // it (never a failure here). Its news go to 127.0.0.1 at --reply-port when given.
    [[nodiscard]] std::optional<Request> request() const;
};

// A switch word, ignoring ASCII case: on, yes, true, 1 or off, no, false, 0; anything
// else (the empty text too) is the message naming the three switch options.
[[nodiscard]] std::variant<bool, std::string> on_off(const std::string& text);

}  // namespace rhombel::video::hand
