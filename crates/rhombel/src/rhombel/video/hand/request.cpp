/*
 * Checks the words of an outside request and turns them into choices, or into a message saying
 * what was wrong. choices_sent and folder_sent each return a value or a message, and the Request
 * has room for either. `refusal` looks at the MIDI file first and then at those stored messages,
 * so a request with several faults reports one.
 */
#include "rhombel/video/hand/request.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "rhombel/product/product.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/hand/picture_colour.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::video::hand {
namespace {

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An empty word counts as absent, so a sender may fill unused places with empty text.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// A name whose extension (after a last dot that is not its first character) is mid or
// midi, in any case.
bool midi_extension(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    // "song.MID" and "a.b.midi" pass. ".mid" fails because its only dot comes first, and
    // "song.mid.txt" because the last dot decides.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = lowercase(name.substr(dot + 1));
    return ext == "mid" || ext == "midi";
}

}  // namespace

std::optional<std::string> refusal(const Request& request) {
    const std::string path = request.path.string();
    // A path ending in a slash has no file name, so the messages show the whole path instead.
    const std::string name = request.path.has_filename() ? rhombel_core::one_line(request.path.filename().native())
                                                         : rhombel_core::one_line(path);
    switch (backdrop::local_path(path)) {
        case backdrop::PathKind::Network:
            return fmt::format("The MIDI file {} is on the network. Copy it to this PC first.", name);
        case backdrop::PathKind::NotWhole:
            return fmt::format("The MIDI file {} must be named by its whole path on this PC.", name);
        case backdrop::PathKind::Local: {
            std::error_code ec;
            // The disk is asked only once the path is known to be local. With `ec` a failed
            // lookup, such as a missing file, gives false instead of throwing, and so ends in the
            // same message.
            if (!midi_extension(request.path) || !std::filesystem::is_regular_file(request.path, ec))
                return fmt::format("That isn't a MIDI file {} can open: {}.", product::current().name,
                                   rhombel_core::one_line(path));
            break;
        }
    }
    if (const auto* why = std::get_if<std::string>(&request.choices)) return *why;
    if (const auto* why = std::get_if<std::string>(&request.folder_choice)) return *why;
    return std::nullopt;
}

std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and aren't counted, so the cut falls
        // where a new character starts. For "aéb" and a count of 2 the cut is at byte 3, leaving
        // "aé" whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == count) return text.substr(0, i);
        ++chars;
    }
    return text;
}

std::variant<bool, std::string> folder_sent(const std::optional<std::string>& word) {
    if (!given(word)) return false;
    const std::string w = lowercase(*word);
    const std::string own = lowercase(std::string(product::current().name));
    if (w == "lyrandel") return true;
    if (w == own) return false;
    return fmt::format("The video's folder must be lyrandel or {}, not \u201c{}\u201d.", own,
                       rhombel_core::one_line(w));
}

std::variant<Choices, std::string> choices_sent(const std::optional<std::string>& second_line,
                                                const std::optional<std::string>& colors,
                                                const std::optional<std::string>& shape, std::optional<bool> tag,
                                                std::optional<bool> end_card, std::optional<bool> progress_bar,
                                                const std::optional<std::string>& picture,
                                                const std::optional<std::string>& note_colour,
                                                std::optional<std::int64_t> position) {
    Choices c;
    if (given(picture)) {
        if (auto ok = backdrop::allowed(*picture); !ok) return ok.error();
        c.picture = *picture;
    }
    // Stays empty for no word and for "colors", both meaning the theme's own colours.
    std::optional<draw::Rgb> colour;
    if (given(note_colour)) {
        if (lowercase(*note_colour) != "colors") {
            colour = hex_colour(*note_colour);
            if (!colour)
                return fmt::format("The video's note color must be colors or #RRGGBB, not \u201c{}\u201d.",
                                   rhombel_core::one_line(*note_colour));
        }
    }
    if (given(colors)) {
        const std::string w = lowercase(*colors);
        // "dark" is accepted as a second word for Vantle, though the message below doesn't list
        // it.
        if (w == "vantle" || w == "dark") {
            c.theme = draw::ThemeName::Vantle;
        } else if (w == "warm") {
            c.theme = draw::ThemeName::Warm;
        } else if (w == "light") {
            c.theme = draw::ThemeName::Light;
        } else {
            return fmt::format("The video's colors must be Vantle, Warm or Light, not \u201c{}\u201d.",
                               rhombel_core::one_line(*colors));
        }
    }
    if (given(shape)) {
        const std::string w = lowercase(*shape);
        if (w == "landscape") {
            c.landscape = true;
        } else if (w != "vertical") {
            // `w` is "vertical" when this is passed over, and `landscape` keeps its default of
            // false.
            return fmt::format("The video's shape must be vertical or landscape, not \u201c{}\u201d.",
                               rhombel_core::one_line(w));
        }
    }
    c.second = first_characters(second_line.value_or(""), 200);
    c.tag = tag.value_or(true);
    c.card = end_card.value_or(true);
    c.bar = progress_bar.value_or(true);
    // A note colour sent without a picture is still checked above but then dropped. `note_way`
    // keeps its default, Picker, which is also the way meant for a colour sent as "#RRGGBB".
    if (c.picture) c.note = colour;
    // One position is sent, and it goes to the axis of the chosen shape while the other stays in
    // the middle. 1200 with landscape gives 1000 for `position_wide` and 500 for `position_tall`.
    const std::int64_t n = position ? std::clamp<std::int64_t>(*position, 0, 1000) : 500;
    c.position_tall = c.landscape ? 500 : n;
    c.position_wide = c.landscape ? n : 500;
    return c;
}

}  // namespace rhombel::video::hand
