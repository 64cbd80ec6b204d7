#include "rhombel/compare/draw.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/compare/time_text.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::compare {

namespace {

const char* const HELP[] = {
    " 1-9 or \u2190 \u2192   switch version            click / drag the timeline   set the origin and play from it",
    " \u2191 \u2193          another piece             o   origin here      c   clear the origin",
    " Space        pause / resume            Enter   play from the origin again",
    " , .          back / forward 5 s        m   mark this spot (written to compare_marks.txt)     q   quit",
};
const char* const HELP_MIDI =
    " 0            MIDI out: the piece's MIDI goes to the MIDI port from the same spot (held notes start at their "
    "next strike)";

// The eight block elements from the lowest to the full block, after a space.
const char* const BARS[] = {" ", "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"};
// The highest step of BARS.
constexpr int BAR_STEPS = 8;
// The timeline's bars run from this far below the loudest column (dB) to it.
constexpr double TIMELINE_FLOOR_DB = 48.0;

// The version labels' background when not chosen, and the timeline's.
constexpr Colour LABEL_BACK = Colour::rgb(50, 54, 66);
constexpr Colour TIMELINE_BACK = Colour::rgb(30, 34, 44);

// Where the screen's parts sit, in cells of the frame: the lines from the frame's top, the
// piece list and the version labels one column in, the timeline two columns in and as wide
// as the frame less four, within 20..240 columns.
struct ScreenLayout {
    static constexpr std::size_t LIST_INDENT = 1;      // the pieces' and versions' labels
    static constexpr std::size_t TIMELINE_INDENT = 2;  // the timeline's first column
    static constexpr std::size_t TIMELINE_MARGIN = 4;  // the frame's columns the timeline leaves
    static constexpr std::size_t TIMELINE_LEAST = 20, TIMELINE_MOST = 240;
    static constexpr std::size_t LABEL_GAP = 2;  // the spaces after each version label

    std::size_t left = 0, top = 0;
    std::size_t columns = 0;  // the timeline's width

    explicit ScreenLayout(const Frame& frame)
        : left(static_cast<std::size_t>(frame.left)), top(static_cast<std::size_t>(frame.top)) {
        columns = std::clamp<std::size_t>(frame.width >= TIMELINE_MARGIN ? frame.width - TIMELINE_MARGIN : 0u,
                                          TIMELINE_LEAST, TIMELINE_MOST);
    }
    // The row of line `index`.
    [[nodiscard]] std::size_t row(std::size_t index) const { return top + index; }
    [[nodiscard]] std::size_t list_left() const { return left + LIST_INDENT; }
    [[nodiscard]] std::size_t timeline_left() const { return left + TIMELINE_INDENT; }
};

Style fg(Colour c, bool bold = false) { return Style{c, Colour{}, bold}; }

// A hit area kept within column and row 65535.
Rect bounded(std::size_t column, std::size_t row, std::size_t width) {
    Rect r;
    r.column = static_cast<std::uint16_t>(std::min<std::size_t>(column, 65535));
    r.row = static_cast<std::uint16_t>(std::min<std::size_t>(row, 65535));
    r.width = static_cast<std::uint16_t>(std::min<std::size_t>(width, 65535 - r.column));
    r.height = row >= 65535 ? 0 : 1;
    return r;
}

bool starts_with_number(const std::string& name, std::size_t number) {
    const std::string n = std::to_string(number);
    return name.compare(0, n.size(), n) == 0;
}

std::size_t column_of(std::uint64_t at, std::uint64_t len, std::size_t columns) {
    const double f = static_cast<double>(at) / static_cast<double>(std::max<std::uint64_t>(len, 1));
    const double c = std::round(f * static_cast<double>(columns - 1));
    return std::min(static_cast<std::size_t>(std::max(c, 0.0)), columns - 1);
}

// The title line: the output and whether the versions are loudness matched; a blank line.
void title_line(std::vector<Line>& lines, const App& app) {
    lines.push_back({Span{" rhombel-cli compare ", fg(Colour{}, true)},
                     Span{fmt::format("  {}   {}", rhombel_core::one_line(app.player.output_name),
                                      app.matched ? "loudness matched" : "levels as in the files"),
                          fg(DARK_GREY)}});
    lines.push_back({});
}

// The pieces, one a line with the current one marked, when there are two or more.
void piece_list(std::vector<Line>& lines, App& app, const ScreenLayout& lay) {
    if (app.sets.size() < 2) return;
    for (std::size_t i = 0; i < app.sets.size(); ++i) {
        const bool current = i == app.piece;
        const std::string text = fmt::format(" {} {} ", current ? "\u25b6" : " ", app.sets[i].name);
        app.hits.push_back(Hit{bounded(lay.list_left(), lay.row(lines.size()), char_count(text)), Hit::Kind::Piece, i});
        lines.push_back({Span{" ", Style{}}, Span{text, current ? fg(Colour{}, true) : fg(DARK_GREY)}});
    }
    lines.push_back({});
}

// The current piece's versions side by side, the chosen one lit.
void version_labels(std::vector<Line>& lines, App& app, const Set* set, const ScreenLayout& lay) {
    Line versions{Span{" ", Style{}}};
    std::size_t at = lay.list_left();
    if (set) {
        for (std::size_t i = 0; i < set->versions.size(); ++i) {
            const auto& name = set->versions[i].name;
            const std::string label =
                starts_with_number(name, i + 1) ? fmt::format(" {} ", name) : fmt::format(" {} {} ", i + 1, name);
            const Style style = i == app.version ? Style{BLACK, GREEN, true} : Style{WHITE, LABEL_BACK};
            versions.push_back(Span{label, style});
            versions.push_back(Span{std::string(ScreenLayout::LABEL_GAP, ' '), Style{}});
            app.hits.push_back(Hit{bounded(at, lay.row(lines.size()), char_count(label)), Hit::Kind::Version, i});
            at += char_count(label) + ScreenLayout::LABEL_GAP;
        }
    }
    lines.push_back(std::move(versions));
}

// The chosen version's file (and its gain when matched), or where its MIDI goes; a blank line.
void version_path(std::vector<Line>& lines, const App& app, const Set* set) {
    if (set && app.version < set->versions.size()) {
        const auto& v = set->versions[app.version];
        const bool midi_version = set->midi_file && app.version + 1 == set->versions.size();
        std::string text;
        if (midi_version) {
            text = fmt::format(" {} sent to {}: the instrument listening there plays (its level is its own)",
                               rhombel_core::one_line(v.path.native()),
                               app.midi ? rhombel_core::one_line(app.midi->port) : std::string("(not connected)"));
        } else {
            text = " " + rhombel_core::one_line(v.path.native());
            if (app.matched)
                text += fmt::format("   ({} dB to match)",
                                    rhombel_core::numtext::fixed(
                                        app.version < app.gains_db.size() ? app.gains_db[app.version] : 0.0, 1, true));
        }
        lines.push_back({Span{text, fg(DARK_GREY)}});
    } else {
        lines.push_back({});
    }
    lines.push_back({});
}

// Where the play is: the heard frame, the origin (clips::NONE for none), the clip's length.
struct PlayPlace {
    std::uint64_t len = 0, heard = 0, origin = clips::NONE;
    bool paused = false;
};

// The timeline: the chosen version's overview in block elements against the loudest of all
// versions, the origin's column in yellow and the heard one in blue.
void timeline(std::vector<Line>& lines, App& app, const ScreenLayout& lay, const PlayPlace& at) {
    const std::size_t columns = lay.columns;
    app.timeline = bounded(lay.timeline_left(), lay.row(lines.size()), columns);
    const std::vector<float>* shown = nullptr;
    if (!app.overviews.empty()) shown = &app.overviews[std::min(app.version, app.overviews.size() - 1)];
    float top = 1e-9f;
    for (const auto& o : app.overviews)
        for (float v : o) top = std::max(top, v);
    const std::size_t n = shown ? shown->size() : 0;
    const std::size_t head = column_of(at.heard, at.len, columns);
    // The origin's column, or `columns` when there is no origin.
    const std::size_t mark = at.origin != clips::NONE ? column_of(at.origin, at.len, columns) : columns;
    Line line{Span{std::string(ScreenLayout::TIMELINE_INDENT, ' '), Style{}}};
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t a = c * n / columns;
        const std::size_t b = std::min(n, std::max(a + 1, (c + 1) * n / columns));
        float m = 0.0f;
        for (std::size_t i = a; i < b; ++i) m = std::max(m, (*shown)[i]);
        const double db = 20.0 * std::log10(std::max(static_cast<double>(m) / top, 1e-6));
        const auto step = static_cast<int>(std::round(
            std::clamp((db + TIMELINE_FLOOR_DB) / TIMELINE_FLOOR_DB, 0.0, 1.0) * static_cast<double>(BAR_STEPS)));
        Style style{CYAN, TIMELINE_BACK};
        if (mark == c)
            style = Style{BLACK, YELLOW};
        else if (c == head)
            style = Style{WHITE, BLUE};
        if (!line.empty() && line.back().style == style && c > 0)
            line.back().text += BARS[step];
        else
            line.push_back(Span{BARS[step], style});
    }
    lines.push_back(std::move(line));
}

// The heard time and the length, paused, and what switching does with the origin; a blank line.
void times(std::vector<Line>& lines, const App& app, const PlayPlace& at) {
    Line line{Span{fmt::format("  {} / {}", frames_text(at.heard, app.rate),
                               frames_text(std::max<std::uint64_t>(at.len, 1), app.rate)),
                   fg(Colour{}, true)}};
    if (at.paused) line.push_back(Span{"   paused", fg(YELLOW)});
    line.push_back(Span{at.origin != clips::NONE ? fmt::format("   origin at {}: switching jumps back there",
                                                               frames_text(at.origin, app.rate))
                                                 : std::string("   no origin: switching keeps the position"),
                        fg(DARK_GREY)});
    lines.push_back(std::move(line));
    lines.push_back({});
}

// The keys, the piece being loaded and the status message.
void help_and_status(std::vector<Line>& lines, const App& app, const Set* set) {
    for (const char* h : HELP) lines.push_back({Span{h, fg(DARK_GREY)}});
    if (set && set->midi_file) lines.push_back({Span{HELP_MIDI, fg(DARK_GREY)}});

    if (app.pending && *app.pending < app.sets.size()) {
        lines.push_back({});
        lines.push_back({Span{fmt::format(" loading {} ...", app.sets[*app.pending].name), fg(YELLOW)}});
    }
    if (!app.status.empty()) {
        lines.push_back({});
        lines.push_back({Span{" " + app.status, fg(app.status.starts_with("marked") ? GREEN : RED)}});
    }
}

}  // namespace

std::size_t char_count(std::string_view text) noexcept {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void draw_screen(Frame& frame, App& app) {
    app.hits.clear();
    frame.lines.clear();
    auto& lines = frame.lines;
    const ScreenLayout lay(frame);
    const Set* set = app.piece < app.sets.size() ? &app.sets[app.piece] : nullptr;
    title_line(lines, app);
    piece_list(lines, app, lay);
    version_labels(lines, app, set, lay);
    version_path(lines, app, set);
    const PlayPlace at{app.control.len, app.position(), app.control.origin->load(std::memory_order_relaxed),
                       app.control.paused->load(std::memory_order_relaxed)};
    timeline(lines, app, lay, at);
    times(lines, app, at);
    help_and_status(lines, app, set);
}

}  // namespace rhombel::compare
