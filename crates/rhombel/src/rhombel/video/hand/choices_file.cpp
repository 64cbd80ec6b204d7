/*
 * Turns the video choices into a JSON object and back, and merges them into what the file already
 * holds. Reading goes member by member, so a bad value costs only itself; load_choices then adds
 * what is remembered for the picture and checks the picture. Keeping reads the file again and lays
 * this run's values over it, with per-picture entries replaced only where `touched` names them.
 * keep_for_picture fills that set, so it has to run before keep_choices for a changed entry to
 * reach the file.
 */
#include "rhombel/video/hand/choices_file.hpp"

#include <cmath>

#include <fmt/format.h>

#include "rhombel/desktop/known_folder.hpp"
#include "rhombel/files/small_json.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::video::hand {
namespace {

using nlohmann::json;

// Here and in WAYS, a word's index is the number of its enumerator: the readers cast the index to
// the enum and choices_json casts back, so array and enum must change together.
constexpr const char* THEMES[] = {"Vantle", "Warm", "Light"};
constexpr const char* WAYS[] = {"Eyedropper", "Picker", "Theme"};

std::optional<draw::ThemeName> theme_of(const json& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    for (int i = 0; i < 3; ++i)
        if (s == THEMES[i]) return static_cast<draw::ThemeName>(i);
    return std::nullopt;
}

std::optional<Way> way_of(const json& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    for (int i = 0; i < 3; ++i)
        if (s == WAYS[i]) return static_cast<Way>(i);
    return std::nullopt;
}

// [255, 128, 0] reads as a colour; [255, 128], [256, 0, 0] and [1.0, 0, 0] don't, the last because
// a number with a decimal point is stored as floating.
std::optional<draw::Rgb> colour_of(const json& v) {
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    std::uint8_t c[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const json& e = v[i];
        if (!e.is_number_integer()) return std::nullopt;
        // is_number_integer is true for unsigned values as well, so they are compared in their own
        // type first; one above the signed 64-bit range would not survive the signed read below.
        if (e.is_number_unsigned()) {
            const auto u = e.get<std::uint64_t>();
            if (u > 255) return std::nullopt;
            c[i] = static_cast<std::uint8_t>(u);
        } else {
            const auto n = e.get<std::int64_t>();
            if (n < 0 || n > 255) return std::nullopt;
            c[i] = static_cast<std::uint8_t>(n);
        }
    }
    return draw::Rgb{c[0], c[1], c[2]};
}

// A position never fails: a number rounds half away from zero and is clamped; anything
// else is the middle.
std::int64_t position_of(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return 500;
    // Kept apart from the signed case: 2^63 read as signed would turn negative and clamp to 0
    // instead of 1000.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() > 1000 ? 1000 : static_cast<std::int64_t>(it->get<std::uint64_t>());
    if (it->is_number_integer()) return std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, 1000);
    // The bounds are tested before the cast, since casting an out-of-range double to an integer is
    // undefined. 499.5 gives 500, 1e30 gives 1000 and -3.2 gives 0.
    const double d = std::round(it->get<double>());
    if (!(d >= 0)) return 0;
    if (d > 1000) return 1000;
    return static_cast<std::int64_t>(d);
}

// A note colour or a per-picture entry: "way" and "colour" both required.
std::optional<std::pair<Way, draw::Rgb>> way_and_colour(const json& v) {
    if (!v.is_object()) return std::nullopt;
    const auto w = v.find("way");
    const auto c = v.find("colour");
    if (w == v.end() || c == v.end()) return std::nullopt;
    const auto way = way_of(*w);
    const auto colour = colour_of(*c);
    if (!way || !colour) return std::nullopt;
    return std::pair{*way, *colour};
}

std::optional<Kept> kept_of(const json& v) {
    const auto wc = way_and_colour(v);
    if (!wc) return std::nullopt;
    return Kept{wc->first, wc->second, position_of(v, "position_tall"), position_of(v, "position_wide")};
}

std::optional<std::uint64_t> version_of(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

json colour_json(draw::Rgb c) { return json::array({c.r, c.g, c.b}); }

// The top-level object of the text: UTF-8, JSON within the nesting bound, an object;
// none otherwise.
std::optional<json> object_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto top = json_object(*text);
    if (!top) return std::nullopt;
    return std::move(*top);
}

// The file's text for the choices and the object the file held (none for no file).
std::optional<std::string> merged_with(const Choices& choices, const std::optional<json>& o) {
    // Per-picture entries start from the file and only touched keys are laid over them, so what
    // another run wrote meanwhile survives. If the file has a picture at 300 and this run holds it
    // untouched at 500, 300 is written.
    Choices n = choices;
    if (o) {
        n.colours = read_choices(*o).colours;
        for (const auto& key : choices.touched)
            if (const auto it = choices.colours.find(key); it != choices.colours.end()) n.colours[key] = it->second;
    }
    json top = choices_json(n);
    if (o) {
        // The file's own version number is carried over, so a file marked 3 stays 3; a missing,
        // unreadable or zero version becomes 1.
        const auto v = o->find("version");
        std::uint64_t version = 1;
        if (v != o->end())
            if (const auto read = version_of(*v)) version = *read == 0 ? 1 : *read;
        top["version"] = version;
        // Entries that read_choices skipped are copied back raw, and so are unknown top-level
        // members further down. The `contains` tests keep old values from replacing those just
        // written.
        if (const auto oc = o->find("colours"); oc != o->end() && oc->is_object()) {
            for (const auto& [key, value] : oc->items())
                if (!top["colours"].contains(key)) top["colours"][key] = value;
        }
        for (const auto& [key, value] : o->items())
            if (!top.contains(key)) top[key] = value;
    }
    // A picture path or second line that isn't valid UTF-8 makes the strict dump throw; the none
    // returned here stops keep_choices from writing.
    try {
        return choices_text(top);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::filesystem::path> choices_file() {
    auto folder = desktop::known_folder(false);
    if (!folder) return std::nullopt;
    return *folder / "Ferrowick" / "video.json";
}

// A value of the wrong type leaves the default in place. The crop positions aren't read at the top
// level: they come only with the `colours` entries, and bring_back copies the chosen picture's
// pair up.
Choices read_choices(const json& top) {
    Choices c;
    if (!top.is_object()) return c;
    if (const auto it = top.find("version"); it != top.end())
        if (const auto v = version_of(*it)) c.version = *v;
    if (const auto it = top.find("second"); it != top.end() && it->is_string()) c.second = it->get<std::string>();
    if (const auto it = top.find("theme"); it != top.end())
        if (const auto t = theme_of(*it)) c.theme = *t;
    for (auto [name, field] : {std::pair{"tag", &c.tag}, std::pair{"card", &c.card}, std::pair{"bar", &c.bar},
                               std::pair{"landscape", &c.landscape}}) {
        if (const auto it = top.find(name); it != top.end() && it->is_boolean()) *field = it->get<bool>();
    }
    if (const auto it = top.find("picture"); it != top.end() && it->is_string()) c.picture = it->get<std::string>();
    if (const auto it = top.find("note"); it != top.end()) {
        if (const auto wc = way_and_colour(*it)) {
            c.note_way = wc->first;
            c.note = wc->second;
        }
    }
    if (const auto it = top.find("colours"); it != top.end() && it->is_object()) {
        for (const auto& [key, value] : it->items())
            if (const auto k = kept_of(value)) c.colours.emplace(key, *k);
    }
    return c;
}

json choices_json(const Choices& c) {
    // Made an object explicitly because a default json is null, which is what `colours` would be
    // with no remembered pictures.
    json colours = json::object();
    for (const auto& [key, k] : c.colours) {
        colours[key] = {{"way", WAYS[static_cast<int>(k.way)]},
                        {"colour", colour_json(k.colour)},
                        {"position_tall", k.position_tall},
                        {"position_wide", k.position_wide}};
    }
    json top = json::object();
    top["version"] = c.version;
    top["second"] = c.second;
    top["theme"] = THEMES[static_cast<int>(c.theme)];
    top["tag"] = c.tag;
    top["card"] = c.card;
    top["bar"] = c.bar;
    top["landscape"] = c.landscape;
    top["picture"] = c.picture ? json(*c.picture) : json(nullptr);
    top["note"] =
        c.note ? json{{"way", WAYS[static_cast<int>(c.note_way)]}, {"colour", colour_json(*c.note)}} : json(nullptr);
    top["colours"] = std::move(colours);
    return top;
}

std::string choices_text(const json& object) { return object.dump(2, ' ', false, json::error_handler_t::strict); }

std::optional<std::string> merged_text(const Choices& choices, const std::optional<std::string>& old) {
    return merged_with(choices, object_of(old));
}

std::string keep_choices(const Choices& choices, const std::filesystem::path& file) {
    // Nothing is set aside for choices that cannot be written.
    if (!merged_with(choices, std::nullopt)) return {};
    auto prior = prior_for_rewrite(file, MAX_CHOICES_BYTES);
    if (!prior)
        return fmt::format("The video choices file {} can't be read ({}), so the choices aren't kept in it.",
                           rhombel_core::one_line(file.native()), prior.error());
    if (const auto text = merged_with(choices, prior->object)) (void)write_whole(file, *text);
    // A moved file is reported whether or not the new one could be written.
    if (!prior->aside) return {};
    return fmt::format("The video choices file couldn't be read ({}), so it was moved to {}.", prior->damage,
                       rhombel_core::one_line(prior->aside->native()));
}

std::string keep_choices(const Choices& choices) {
    const auto file = choices_file();
    return file ? keep_choices(choices, *file) : std::string();
}

// Keys end up in JSON, whose strict dump refuses invalid UTF-8, so bad bytes are replaced. Storing
// and looking up both use this function, so a path finds its own entry again.
std::string picture_key(const std::string& path) {
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto lead = static_cast<unsigned char>(path[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string_view piece(path.data() + i, std::min(len, path.size() - i));
        if (piece.size() == len && rhombel_core::valid_utf8(piece)) {
            out.append(piece);
            i += len;
        } else {
            // Only one byte is skipped, so a good character right after a broken one isn't lost.
            // An "a" followed by E2 82 at the end gives "a" and two U+FFFD, one for each byte.
            out.append("\xEF\xBF\xBD");
            i += 1;
        }
    }
    return out;
}

void keep_for_picture(Choices& c) {
    if (!c.picture || !c.note) return;
    const std::string key = picture_key(*c.picture);
    c.colours[key] = Kept{c.note_way, *c.note, c.position_tall, c.position_wide};
    // Without this mark merged_with would write the file's older entry, or none, instead of this
    // one.
    c.touched.insert(key);
}

void bring_back(Choices& c) {
    const Kept* found = nullptr;
    if (c.picture) {
        const auto it = c.colours.find(picture_key(*c.picture));
        if (it != c.colours.end()) found = &it->second;
    }
    if (found) {
        c.note_way = found->way;
        c.note = found->colour;
        c.position_tall = found->position_tall;
        c.position_wide = found->position_wide;
    } else {
        c.note.reset();
        c.position_tall = 500;
        c.position_wide = 500;
    }
}

Choices load_choices(const std::optional<std::filesystem::path>& file, std::optional<std::string>* refused) {
    Choices c;
    if (file)
        if (const auto top = read_json_object(*file, MAX_CHOICES_BYTES)) c = read_choices(*top);
    // bring_back replaces the note along with the positions, so the file's note and way are saved
    // first and put back afterwards. A red note in the file and a remembered green at position 300
    // give red at 300.
    const auto note = c.note;
    const auto way = c.note_way;
    bring_back(c);
    if (note) {
        c.note = note;
        c.note_way = way;
    }
    // Checked last because bring_back looks the positions up by the picture's path; dropping the
    // picture earlier would reset them to 500.
    if (c.picture)
        if (auto allowed = backdrop::allowed(*c.picture); !allowed) {
            c.picture.reset();
            if (refused) *refused = allowed.error();
        }
    return c;
}

}  // namespace rhombel::video::hand
