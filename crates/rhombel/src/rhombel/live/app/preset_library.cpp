// The preset library: the user's files, the list order and stepping through it, the
// preset list's rows, safe file names and deleting a preset into presets/deleted.
#include "rhombel/live/app/preset_library.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "rhombel/files/json_read.hpp"
#include "rhombel/files/move_new.hpp"
#include "rhombel/files/read_whole.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace fs = std::filesystem;
namespace {

// The code points of a text; ill-formed bytes become U+FFFD.
std::vector<UChar32> code_points(std::string_view text) {
    std::vector<UChar32> out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    // No step in the loop head: U8_NEXT moves i past the bytes it reads and sets c negative for an
    // ill-formed sequence.
    for (std::int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? 0xFFFD : c);
    }
    return out;
}

// The way back from code_points. A value that has no UTF-8 form, such as a surrogate, is left out.
std::string utf8_of(const std::vector<UChar32>& points) {
    std::string out;
    for (UChar32 c : points) {
        std::uint8_t buf[4];
        std::int32_t len = 0;
        UBool error = false;
        U8_APPEND(buf, len, 4, c, error);
        if (error) continue;
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    }
    return out;
}

// Goes through code points first, so ICU gets well-formed UTF-8. The result can be longer than the
// text: "ß" becomes "SS".
std::string upper_text(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(utf8_of(code_points(text))).toUpper().toUTF8String(out);
    return out;
}

// Control characters, and the characters that separate paths or that Windows forbids in file
// names.
bool dropped(UChar32 c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

// The note beside a saved preset in the preset list.
std::string file_note(const fs::path& path) {
    // The file is read only to count its layers. If it can't be read or parsed, or has no "layers"
    // array, it still gets the plain note, so a broken preset stays in the list.
    const auto text = read_whole(path.string(), MAX_PRESET_BYTES);
    if (!text) return "Your saved preset.";
    const auto root = parse_json(*text);
    if (root && root->is_object())
        if (const auto it = root->find("layers"); it != root->end() && it->is_array())
            return fmt::format("Your saved preset, {} layers.", it->size());
    return "Your saved preset.";
}

}  // namespace

// Used to compare preset names without regard to case.
std::string lower_text(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(utf8_of(code_points(text))).toLower().toUTF8String(out);
    return out;
}

// Counts code points, not bytes: "é" is 1 as a single code point but 2 when written as "e" and a
// combining accent.
std::size_t char_count(std::string_view text) { return code_points(text).size(); }

// Goes by Unicode's classes, so letters of any script count. Ill-formed bytes have become U+FFFD,
// which is neither a letter nor a digit.
bool has_letter_or_digit(std::string_view text) {
    const auto points = code_points(text);
    return std::any_of(points.begin(), points.end(), [](UChar32 c) { return u_isalnum(c) != 0; });
}

// Trims Unicode white space, such as the no-break space, at both ends; a text of nothing else
// gives "". Ill-formed bytes in the middle come back as U+FFFD, so the result need not be a piece
// of the original bytes.
std::string trim_white(std::string_view text) {
    auto points = code_points(text);
    std::size_t a = 0, b = points.size();
    while (a < b && u_isUWhiteSpace(points[a])) ++a;
    while (b > a && u_isUWhiteSpace(points[b - 1])) --b;
    return utf8_of(std::vector<UChar32>(points.begin() + static_cast<std::ptrdiff_t>(a),
                                        points.begin() + static_cast<std::ptrdiff_t>(b)));
}

std::vector<std::string> preset_names(const OpenFolder& presets) {
    auto names = presets.names();
    if (!names) return {};
    // The extension has to be exactly ".json": "a.JSON" is left out, and so is a file named just
    // ".json", which counts as having no extension.
    std::erase_if(*names, [](const std::string& name) { return fs::path(name).extension() != ".json"; });
    // Sorted by bytes, so "Zed.json" comes before "alpha.json". This is also the order in which
    // stepping reaches the files.
    std::sort(names->begin(), names->end());
    return std::move(*names);
}

// A folder that can't be opened gives an empty list, just like one without presets.
std::vector<fs::path> preset_files(const fs::path& home) {
    const fs::path folder = home / "presets";
    const auto open = open_folder(folder);
    if (!open) return {};
    std::vector<fs::path> out;
    for (const std::string& name : preset_names(**open)) out.push_back(folder / name);
    return out;
}

// Turns a preset's name into a file name without its extension. " ..My/Lead. " loses the slash,
// then the space and dot at its end, then the space and dots at its start, and gives "MyLead". A
// name made only of such characters gives "", which the caller has to expect.
std::string preset_file_name(std::string_view name) {
    std::vector<UChar32> kept;
    for (UChar32 c : code_points(name))
        if (!dropped(c)) kept.push_back(c);
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.pop_back();
    // Nor does a name begin with a dot: that would hide the file, and the preset list
    // would never show it.
    auto first = kept.begin();
    while (first != kept.end() && (*first == '.' || u_isUWhiteSpace(*first))) ++first;
    const std::string result = trim_white(utf8_of(std::vector<UChar32>(first, kept.end())));
    const std::string upper = upper_text(result);
    // Windows reserves these names in any case, hence the comparison in capitals. "com1" becomes
    // "com1 preset", while "COM10" has five characters and stays. The size is tested before
    // upper[3] is read.
    const bool device = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
                        (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
                         upper[3] >= '0' && upper[3] <= '9' && code_points(upper).size() == 4);
    return device ? fmt::format("{} preset", result) : result;
}

// Gives pairs of id and name: the default preset, the built-in ones by index, then the user's
// files. The folder is read anew at each call, so files added or removed show up. A "set:" id here
// holds a position in built_ins().
std::vector<std::pair<std::string, std::string>> App::preset_order() const {
    std::vector<std::pair<std::string, std::string>> order;
    order.emplace_back("builtin:default", std::string(product::current().default_preset));
    const auto list = built_ins();
    for (std::size_t i = 0; i < list.size(); ++i) order.emplace_back(fmt::format("set:{}", i), list[i].name);
    for (const fs::path& p : preset_files(home)) order.emplace_back("file:" + p.string(), path_stem(p.string()));
    return order;
}

// Finds the current preset in the order and gives its neighbour's id, or nothing past either end:
// there is no wrapping. In an order of 5, going forward from index 4 gives 5, which is out of
// range. A preset not found is entered from the side one comes from: the first going forward, the
// last going back.
std::optional<std::string> App::preset_step(const std::vector<std::pair<std::string, std::string>>& order,
                                            bool forward) const {
    if (order.empty()) return std::nullopt;
    std::optional<std::size_t> at;
    // The id is tried first because names can repeat: for a user file named like a built-in
    // preset, a search by name would stop at the built-in one and step from the wrong place.
    if (opened && opened->second == preset_name)
        for (std::size_t i = 0; i < order.size() && !at; ++i)
            if (order[i].first == opened->first) at = i;
    for (std::size_t i = 0; i < order.size() && !at; ++i)
        if (order[i].second == preset_name) at = i;
    std::size_t next = 0;
    if (!at) {
        next = forward ? 0 : order.size() - 1;
    } else if (forward) {
        next = *at + 1;
    } else {
        if (*at == 0) return std::nullopt;
        next = *at - 1;
    }
    if (next >= order.size()) return std::nullopt;
    return order[next].first;
}

void App::step_preset(bool forward) {
    const auto id = preset_step(preset_order(), forward);
    if (!id) return;
    if (unsaved()) {
        // The step isn't taken yet: the dialog carries the id, to be opened if the question is
        // answered with yes.
        dialog = Dialog{Dialog::Question{"Open preset", Then{Then::Open{*id}},
                                         "Open this preset? The changes you have made are not saved."}};
    } else {
        open_preset(*id);
    }
    // Makes the next tick_preset_steps work out both directions again without waiting for its
    // second to pass.
    steps_at.reset();
}

// Builds the rows in preset_order's sequence and with the same ids, with heading rows in between.
// A tab separates a row's name from its description. Each user file is read for its note, so the
// cost grows with the number of presets.
std::vector<Row> App::preset_items(const fs::path& home) {
    const auto& product = product::current();
    std::vector<Row> rows;
    rows.push_back({"builtin:default", fmt::format("{}\t{}", product.default_preset, product.default_description)});
    std::string family;
    const auto list = built_ins();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A heading is added whenever the family differs from the row before, which gives one
        // heading per family as long as built_ins() keeps its members together.
        if (list[i].family != family) {
            family = list[i].family;
            rows.push_back({"heading:" + family, family});
        }
        rows.push_back({fmt::format("set:{}", i), fmt::format("{}\t{}", list[i].name, list[i].description)});
    }
    const auto files = preset_files(home);
    if (!files.empty()) rows.push_back({"heading:saved", "Your presets"});
    for (const fs::path& p : files)
        rows.push_back(
            {"file:" + p.string(), fmt::format("{}\t{}", rhombel_core::one_line(path_stem(p.string())), file_note(p))});
    return rows;
}

// Only asks; the file is moved later by delete_preset_file. The user's files are searched by name,
// ignoring case, so "Warm Pad" finds "warm pad.json", and the first match is taken.
void App::delete_preset() {
    const std::string wanted = lower_text(preset_name);
    for (const fs::path& p : preset_files(home)) {
        if (lower_text(path_stem(p.string())) != wanted) continue;
        dialog = Dialog{
            Dialog::Question{"Delete", Then{Then::Delete{p, preset_name}},
                             fmt::format("Delete the preset \u201c{}\u201d?", rhombel_core::one_line(preset_name))}};
        return;
    }
    status = "A built-in preset can't be deleted. Only your own presets can.";
}

void App::delete_preset_file(const fs::path& path, const std::string& name) {
    // The presets folder is walked to once, by the writers' rule, and the file is moved
    // from the folder reached into its "deleted" folder, never by the path again.
    const std::string shown = rhombel_core::one_line(name);
    // Gathers the three steps that can fail into one status: opening the presets folder, opening
    // "deleted" inside it, and moving the file.
    auto moved = [&]() -> rhombel_core::Status {
        const auto presets = open_folder(path.parent_path());
        if (!presets) return std::unexpected(presets.error());
        const auto deleted = open_folder(**presets, "deleted", true);
        if (!deleted) return std::unexpected(deleted.error());
        // The callback gives the name for the n-th try: "Lead.json" for 1 and "Lead_2.json" for 2,
        // so a preset deleted earlier under the same name can stay beside it.
        auto target = move_new(**presets, path.filename().native(), **deleted, [&](int n) {
            return n == 1 ? fmt::format("{}.json", name) : fmt::format("{}_{}.json", name, n);
        });
        if (!target) return std::unexpected(target.error());
        return {};
    }();
    status = moved ? fmt::format("Preset deleted: {}.", shown)
                   : fmt::format("The preset {} could not be deleted: {}.", shown, moved.error());
}

// Keeps whether there is a preset before and after the current one. Working this out reads the
// presets folder, so the result is kept for a second unless the preset name changes or step_preset
// clears the time. A time earlier than the kept one counts as out of date.
void App::tick_preset_steps() {
    const Clock::time_point t = now();
    if (preset_name == steps_name && steps_at && t >= *steps_at && t - *steps_at < std::chrono::seconds(1)) return;
    const auto order = preset_order();
    preset_steps = {preset_step(order, false).has_value(), preset_step(order, true).has_value()};
    steps_at = t;
    steps_name = preset_name;
}

}  // namespace rhombel::live
