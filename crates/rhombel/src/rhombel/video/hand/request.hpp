#pragma once
// A request for a song video from outside the window (the composing program's OSC
// message or command line), and the checks that turn its words into video choices.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "rhombel/video/hand/answer.hpp"
#include "rhombel/video/draw/look.hpp"

namespace rhombel::video::hand {

// How a fixed note colour was chosen: picked from the picture, in the colour picker (or
// sent as "#RRGGBB"), or the theme's own colours.
enum class Way : std::uint8_t { Eyedropper = 0, Picker = 1, Theme = 2 };

// What is remembered for one backdrop picture: its note colour and crop positions.
struct Kept {
    Way way = Way::Picker;
    draw::Rgb colour;
    std::int64_t position_tall = 500;
    std::int64_t position_wide = 500;
    friend bool operator==(const Kept&, const Kept&) = default;
};

// The choices of one video besides the song and its title.
struct Choices {
    std::uint64_t version = 1;  // the format version of the choices file they came from
    std::string second;         // the line under the title, at most 200 characters
    draw::ThemeName theme = draw::ThemeName::Vantle;
    bool tag = true;
    bool card = true;
    bool bar = true;
    bool landscape = false;
    std::optional<std::string> picture;   // the backdrop photo's whole path
    std::optional<draw::Rgb> note;        // a fixed note colour (only with a picture)
    std::int64_t position_tall = 500;     // the crop position 0..1000 of an upright video
    std::int64_t position_wide = 500;     // and of a landscape one
    Way note_way = Way::Picker;           // how `note` was chosen
    std::map<std::string, Kept> colours;  // per picture path: its note colour and positions
    std::set<std::string> touched;        // the picture keys whose memory this run changed
    friend bool operator==(const Choices&, const Choices&) = default;
};

struct Request {
    std::filesystem::path path;              // the MIDI file
    std::string title;                       // at most 200 characters
    std::optional<std::string> preset_text;  // only its presence is used (the tag line)
    // The composing program's videos folder (true), the program's own (false), or why not.
    std::variant<bool, std::string> folder_choice = false;
    // The choices, why they were refused, or none (the window's own request).
    std::variant<std::monostate, Choices, std::string> choices;
    Answer reply;  // the video's news, to whoever asked
};

// Why the request is refused, the first reason found: its MIDI file (on the network, not
// a whole path, or no MIDI file that opens), then its choices' message, then its folder's;
// none when it can be made.
[[nodiscard]] std::optional<std::string> refusal(const Request& request);

// The folder word: absent or empty is the own folder; "lyrandel" (any ASCII case) the
// composing program's; the program's own name the own; anything else a message.
[[nodiscard]] std::variant<bool, std::string> folder_sent(const std::optional<std::string>& word);

// The choices from the composing program's words; the first refusal is the message.
[[nodiscard]] std::variant<Choices, std::string> choices_sent(
    const std::optional<std::string>& second_line, const std::optional<std::string>& colors,
    const std::optional<std::string>& shape, std::optional<bool> tag, std::optional<bool> end_card,
    std::optional<bool> progress_bar, const std::optional<std::string>& picture,
    const std::optional<std::string>& note_colour, std::optional<std::int64_t> position);

// The first `count` characters (UTF-8 code points) of `text`.
[[nodiscard]] std::string first_characters(const std::string& text, std::size_t count);

}  // namespace rhombel::video::hand
