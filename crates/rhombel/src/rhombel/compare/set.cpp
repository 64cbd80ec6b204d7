/*
 * Finds the files to compare and sorts them into pieces by name. Paths go through `collect` to
 * become a flat file list, `group` splits each file's stem into a piece and a version name, and
 * `add_midi_out` may then append a MIDI version to each piece, using `find_midi`. That last step
 * has to follow the grouping, as it looks beside a piece's first file and compares with the
 * piece's name. Nothing is kept between calls.
 */
#include "rhombel/compare/set.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "rhombel_core/utf8.hpp"

namespace rhombel::compare {

namespace fs = std::filesystem;

namespace {

// The text after the last '.' of a file name; none when there is no '.' or the only one
// is the first character.
std::optional<std::string> extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    // "a.b.wav" gives "wav"; "take." gives an empty extension, which is not the same as none.
    return name.substr(dot + 1);
}

// Folds A to Z only; all other bytes, including those of accented letters in UTF-8, must be
// identical.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (low(a[i]) != low(b[i])) return false;
    }
    return true;
}

bool has_extension(const fs::path& file, std::initializer_list<std::string_view> wanted) {
    const auto ext = extension(file.filename().string());
    if (!ext || !rhombel_core::valid_utf8(*ext)) return false;
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](std::string_view w) { return ascii_equal_ignoring_case(*ext, w); });
}

// The error_code overload does not throw: a path that cannot be examined counts as no file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The file name without its last extension, as text with invalid sequences replaced.
std::string stem(const fs::path& path) {
    const std::string name = path.filename().string();
    std::string s = name;
    // Without this exception ".." would count as a name with an empty extension and be cut to ".".
    if (name != "..") {
        if (auto ext = extension(name)) s = name.substr(0, name.size() - ext->size() - 1);
    }
    return rhombel_core::one_line(s);
}

// Empty parts are kept, so "a__b" gives "a", "" and "b", and `join` can rebuild the exact text.
std::vector<std::string> split_parts(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto at = s.find('_', from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// Joins the parts from `from` up to but not including `to`.
std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '_';
        out += parts[i];
    }
    return out;
}

// (piece name, version name) at the stem's split point, or none.
std::optional<std::pair<std::string, std::string>> split(const std::string& s) {
    const auto parts = split_parts(s);
    if (parts.size() < 3) return std::nullopt;
    // The first all-digit part with something on both sides is the split point:
    // "my_song_01_loud_mix" gives piece "my_song" and version "01 loud_mix". The first and last
    // parts are passed over, so "song_01" does not split.
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        const auto& p = parts[i];
        if (!p.empty() && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::pair{join(parts, 0, i), fmt::format("{} {}", p, join(parts, i + 1, parts.size()))};
    }
    return std::nullopt;
}

// Lower case by Unicode rules in the root locale, so the result does not change with the user's
// language.
std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace

// Keeps the order of the arguments, with a folder replaced by its own wav and flac files;
// subfolders are not entered. A file given directly is taken whatever its extension, and one given
// twice appears twice.
rhombel_core::Result<std::vector<fs::path>> collect(const std::vector<fs::path>& paths) {
    std::vector<fs::path> files;
    for (const auto& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            fs::directory_iterator it(path, ec);
            if (ec) return rhombel_core::fail("{}: {}", rhombel_core::one_line(path.native()), ec.message());
            std::vector<fs::path> taken;
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) break;
                const fs::path entry = path / it->path().filename();
                if (is_file(entry) && has_extension(entry, {"wav", "flac"})) taken.push_back(entry);
            }
            // Directory order is unspecified, so names are sorted to keep version numbers steady
            // between runs. The comparison is by character code: "10.wav" comes before "2.wav".
            std::stable_sort(taken.begin(), taken.end(), [](const fs::path& a, const fs::path& b) {
                return a.filename().string() < b.filename().string();
            });
            files.insert(files.end(), taken.begin(), taken.end());
        } else if (is_file(path)) {
            files.push_back(path);
        } else {
            return rhombel_core::fail("{}: not found", rhombel_core::one_line(path.native()));
        }
    }
    // Counted over all arguments together, so two folders with one file each are enough.
    if (files.size() < 2) return rhombel_core::fail_text("give at least two audio files (or a folder holding them)");
    return files;
}

// Grouping is all or nothing: "a_1_x", "a_2_y" and "b_1_x" would leave piece "b" with a single
// version, so all three go into one set called "files" under their full stems. Pieces and versions
// keep the order in which their files come.
std::vector<Set> group(const std::vector<fs::path>& files) {
    std::vector<Set> sets;
    bool grouped = true;
    for (const auto& file : files) {
        const auto names = split(stem(file));
        if (!names) {
            grouped = false;
            break;
        }
        auto found = std::find_if(sets.begin(), sets.end(), [&](const Set& s) { return s.name == names->first; });
        if (found == sets.end()) {
            sets.push_back(Set{names->first, {}, std::nullopt});
            // The push_back may have moved the elements, so the old iterator cannot be used.
            found = sets.end() - 1;
        }
        found->versions.push_back(Version{names->second, file});
    }
    if (grouped && std::all_of(sets.begin(), sets.end(), [](const Set& s) { return s.versions.size() >= 2; }))
        return sets;
    Set all{"files", {}, std::nullopt};
    for (const auto& file : files) all.versions.push_back(Version{stem(file), file});
    return {all};
}

// Looks only in the folder of the first version. A file whose stem equals the piece's name,
// ignoring ASCII case, wins; otherwise a MIDI file is taken only if it is the sole one there,
// since several would leave the choice open.
std::optional<fs::path> find_midi(const Set& set) {
    if (set.versions.empty()) return std::nullopt;
    const fs::path& first = set.versions.front().path;
    if (!first.has_parent_path() && !first.has_filename()) return std::nullopt;
    fs::path folder = first.parent_path();
    // A bare file name has no parent path, and an empty path cannot be listed.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path entry = folder / it->path().filename();
        if (is_file(entry) && has_extension(entry, {"mid", "midi"})) candidates.push_back(entry);
    }
    for (const auto& c : candidates)
        if (ascii_equal_ignoring_case(stem(c), set.name)) return c;
    if (candidates.size() == 1) return candidates.front();
    return std::nullopt;
}

// Returns the message to show, or nothing. A port matches when its name contains `wanted` in any
// case, so "synth" finds "USB Synth 1".
std::string add_midi_out(std::vector<Set>& sets, std::string_view wanted, const std::vector<std::string>& ports) {
    std::vector<std::optional<fs::path>> found;
    found.reserve(sets.size());
    for (const auto& s : sets) found.push_back(find_midi(s));
    const std::string want = lower(wanted);
    const bool matches = std::any_of(ports.begin(), ports.end(),
                                     [&](const std::string& p) { return lower(p).find(want) != std::string::npos; });
    const bool any_midi = std::any_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); });
    if (!matches) {
        // With no MIDI file for any piece, the absent port makes no difference and is not
        // reported.
        if (!any_midi) return {};
        std::string names;
        for (const auto& p : ports) names += (names.empty() ? "" : ", ") + p;
        return fmt::format("no MIDI out: there is no MIDI output port matching '{}' ({})",
                           rhombel_core::one_line(wanted), names);
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!found[i]) continue;
        // Appended last and numbered after the audio versions, so a piece with two gets "3 MIDI
        // out". `load` recognises this version by its path being equal to `midi_file`, so both
        // must be set from the same value.
        sets[i].versions.push_back(Version{fmt::format("{} MIDI out", sets[i].versions.size() + 1), *found[i]});
        sets[i].midi_file = found[i];
    }
    return {};
}

}  // namespace rhombel::compare
