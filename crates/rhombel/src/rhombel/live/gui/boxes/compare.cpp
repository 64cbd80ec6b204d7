// The compare box: yours beside another preset, each differing slider from yours to
// theirs, all of them at once, the settings no panel shows, and the way out.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/live/app/knob_text.hpp"
#include "rhombel/live/gui/boxes/bodies.hpp"
#include "rhombel/live/label.hpp"

namespace rhombel::live::gui {
namespace {

using rhombel_core::params::TABLE;

// Shows two sets of settings side by side, with the present value of each differing slider as a
// place between them, and holds the steps that change the settings. The drawing takes the App as
// const and writes the user's wishes into a report; the compare_ functions that take a changeable
// App carry such wishes out, and do nothing without a comparison. Both sides share the App's
// comparison: the two sets, the list of differing rows, the locked names, the place of the
// all-at-once slider and a flag that an undo step has been taken. Drawing needs a comparison to be
// under way.
std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The spaces round the formatted number are cut off, so that a text aligned by its left or right
// edge ends at a digit and not at padding.
std::string value_text(std::size_t row, double v) { return trimmed(fmt_knob(v, TABLE[row].min, TABLE[row].max)); }

// A lock holds a row back from compare_all. The row's own slider still moves it, and
// compare_put_back resets it with the rest.
bool locked(const Compare& c, std::string_view name) {
    return std::find(c.marked.begin(), c.marked.end(), name) != c.marked.end();
}

// Puts one undo step before the first change made here and none before later ones, so that a
// single undo takes them all back. Call it before touching the settings, and with a comparison
// present, as it does not test for one.
void take_first_change(App& app) {
    if (!app.compare->taken) {
        app.push_undo();
        app.compare->taken = true;
    }
}

// The width a big button of the top row takes for a text.
float big_width(Ui& ui, std::string_view text, float least) {
    // The 26 points beside the text are the same 26 that big() takes off `most` before shortening;
    // the two must stay equal or a shortened text would not fit its button. A text 200 wide gives
    // 226, or 300 where `least` is 300.
    return std::max(least, width(ui, text, Family::Strong, 14) + 26);
}

// A big button of the top row: "strong" 14 points, at least `least` x 32 and at most `most`
// wide, a longer text ending in "…" with the whole text as its tip. Noted under the whole
// text.
bool big(Ui& ui, box::Placed* placed, const std::string& text, Colour fill, float least, float most = FLT_MAX) {
    ImFont* font = ui.fonts.get(Family::Strong, 14);
    const std::string shown = shortened(text, most - 26, [&](std::string_view s) { return text_width(ui, s, font); });
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(box::TEXT.packed()));
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(fill.packed()));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    // The whole text follows "##", unseen, so that two long names shortened to the same words
    // still have different ids.
    const std::string id = shown + "##" + text;
    bool clicked = false;
    {
        const LabelScope own;
        // `most` wins over `least`: with a least width of 300 and a most of 250 the button is 250
        // wide.
        clicked = ImGui::Button(id.c_str(), ImVec2(std::min(most, big_width(ui, shown, least)), 32));
    }
    mark_control(ImGui::GetWindowDrawList(), text, box::last_rect());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    box::note(placed, text);
    if (shown != text) box::tip(ui, text);
    return clicked;
}

// The track of a row: (start, end) x within the row rectangle.
std::pair<float, float> track(Rect r) { return {r.left + 300, r.right - 230}; }

}  // namespace

// 1 gives "1 slider differs", 2 gives "2 sliders differ".
std::string compare_count_text(std::size_t count, std::string_view theirs) {
    if (count == 0) return "No slider differs: the two are the same sound.";
    return fmt::format(
        "{} slider{} differ{}. Each row goes from yours on the left to {}'s on the right: drag it, or turn the wheel "
        "over it.",
        count, count == 1 ? "" : "s", count == 1 ? "s" : "", theirs);
}

// The share of the way gone, in either direction: from 2 to 4 a present value of 3.5 gives 0.75,
// and from 4 to 2 a value of 3 gives 0.5. Values beyond either end count as that end.
double compare_position(double yours, double theirs, double now) {
    // Equal ends would divide by zero; such a row stands at yours.
    if (std::abs(theirs - yours) < 1e-12) return 0;
    // With theirs below yours and nothing moved, the quotient is 0 / -2, a negative zero that
    // clamp lets through and that would print as "-0%". Adding 0.0 makes it a plain zero.
    return std::clamp((now - yours) / (theirs - yours), 0.0, 1.0) + 0.0;  // never a negative zero
}

// 24 and 26 are the heights compare_rows gives a heading and a row. Two headings and five rows
// need 178 points: with a room of 700 that is the least and 480 the most, with a room of 250 both
// are 100. The least cannot exceed the most, which the std::clamp in compare_rows relies on.
std::pair<float, float> compare_area(float height, std::size_t headings, std::size_t rows) {
    const float most = std::clamp(room(height) - 150, 72.0f, 480.0f);
    const float least = std::min(most, std::min(24.0f * headings + 26.0f * rows, 480.0f));
    return {most, least};
}

void compare_all(App& app, double x) {
    if (!app.compare) return;
    app.compare->blend = x;
    // Worked through on a copy, and the comparison is looked up again for each row, so the loop
    // does not depend on what compare_set does to either.
    const auto rows = app.compare->rows;
    for (const auto& [group, name] : rows)
        if (app.compare && !locked(*app.compare, name)) app.compare_set(name, x);
}

// Copies the settings that Compare::unseen names from one side as they stand, with no values in
// between; the rows with sliders are left alone.
void compare_unseen(App& app, bool theirs) {
    if (!app.compare) return;
    take_first_change(app);
    // A reference into the comparison, which therefore has to stay in place until the loop is
    // done.
    const Params& from = theirs ? app.compare->other : app.compare->own;
    for (std::size_t row = 0; row < TABLE.size(); ++row)
        if (Compare::unseen(TABLE[row].name)) (void)app.params.set(TABLE[row].name, from.at(row));
    // Due in 100 ms, whereas compare_put_back asks for the rebuild at once.
    app.rebuild_at = app.now() + std::chrono::milliseconds(100);
}

void compare_put_back(App& app) {
    if (!app.compare) return;
    // With the settings already as yours there is nothing to undo or rebuild; just the all-at-once
    // slider goes back to its start.
    if (app.params == app.compare->own) {
        app.compare->blend = 0;
        return;
    }
    take_first_change(app);
    // The whole set is copied, so locked rows and the settings without a slider go back too. The
    // locks themselves stay.
    app.params = app.compare->own;
    app.rebuild_at = app.now();
    app.compare->blend = 0;
}

namespace box {

namespace {

// The rows area: a heading before each group, the differing rows, and the settings no
// panel shows; it scrolls when they are more than it shows.
void compare_rows(Ui& ui, const App& app, Pointer pointer, float height, std::size_t headings, std::size_t rows,
                  CompareReport& report, Placed* placed) {
    const Compare& c = *app.compare;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // 20 wheel steps take a row from end to end, or 100 in fine mode.
    const double step = pointer.fine ? 0.01 : 0.05;
    const auto [most, least] = compare_area(height, headings, rows);
    // The rows' height as measured in the last frame (first an estimate).
    ImGuiStorage* kept = ImGui::GetStateStorage();
    // Storage and id are both taken before BeginChild and so belong to the outer window. The
    // height written at the end of this function, while the child is still open, is then found
    // again here in the next frame.
    const ImGuiID kept_id = ImGui::GetID("##compare rows height");
    const float content = kept->GetFloat(kept_id, 24.0f * headings + 26.0f * rows);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Content lower than `most` gets its own height; anything higher is cut there and scrolls.
    ImGui::BeginChild("##compare rows", ImVec2(0, std::clamp(content, least, most)), false,
                      ImGuiWindowFlags_NoBackground);
    // The zero padding is meant for the child alone; popped here, it does not reach windows begun
    // inside it, such as tooltips.
    ImGui::PopStyleVar();
    Ui in{ui.fonts, ImGui::GetWindowDrawList()};
    ImDrawList* d = in.painter;
    auto heading = [&](std::string_view title) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        ImGui::Dummy(ImVec2(w, 24));
        text_at(in, at.x + 4, at.y + 12 + 3, Align::Left, title, Family::Strong, 13, WARN);
        d->AddLine(ImVec2(at.x + 4, at.y + 23), ImVec2(at.x + w - 8, at.y + 23), RULE.packed(), 1.0f);
    };
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const auto& [group, name] = c.rows[i];
        // A heading comes wherever the group changes, so rows of one group must lie next to each
        // other in the list. compare_body counts headings by the same test, and the two must agree
        // for the height estimate.
        if (i == 0 || group != c.rows[i - 1].first) heading(group);
        // Dereferenced without a test: each name in the rows must be one that Params knows.
        const std::size_t row = *Params::index(name);
        const double yours = c.own.at(row), theirs = c.other.at(row), now = app.params.at(row);
        const double pos = compare_position(yours, theirs, now);
        const bool is_locked = locked(c, name);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x - 12;
        const Rect r{at.x, at.y, at.x + w, at.y + 26};
        // The track leaves 300 points on the left for the lock box, the name and your value, and
        // 230 on the right for theirs and the present value.
        const auto [t0, t1] = track(r);
        // Each row uses the same two button ids, "##compare" and "##lock"; the name keeps them
        // apart.
        ImGui::PushID(name.c_str());
        ImGui::Dummy(ImVec2(w, 26));
        note(placed, "row:" + name);
        // The cursor goes back over the space the Dummy took. The button reaches 8 points past
        // each end of the track, so that the knob, 6 in radius, can be gripped whole at 0 and at
        // 100%.
        ImGui::SetCursorScreenPos(ImVec2(t0 - 8, r.top + 4));
        ImGui::InvisibleButton("##compare", ImVec2(t1 - t0 + 16, 18));
        ImGui::SetItemUsingMouseWheel();  // the wheel moves the row, not the list
        const bool over = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
        ImGui::SetCursorScreenPos(ImVec2(r.left + 11 - 10, r.cy() - 10));
        const bool lock_click = ImGui::InvisibleButton("##lock", ImVec2(20, 20));
        const bool lock_over = ImGui::IsItemHovered();
        note(placed, "lock:" + name);
        if (lock_over) tooltip(in, "locked: the row above (All at once) leaves it where you set it");
        // The buttons were set by hand inside the row, so the cursor is brought to its lower edge
        // for the next row to start below it.
        ImGui::SetCursorScreenPos(ImVec2(r.left, r.bottom));
        ImGui::Dummy(ImVec2(0, 0));
        gap(0);
        ImGui::PopID();
        // Painted after the buttons have been tested, so that the colours follow this frame's
        // pointer, and before the row's texts and lines, which would otherwise lie under it.
        if (over || held) d->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), rgb(0x282C36).packed(), 3);
        const ImVec2 lc(r.left + 11, r.cy());
        d->AddRect(ImVec2(lc.x - 7, lc.y - 7), ImVec2(lc.x + 7, lc.y + 7), (lock_over ? rgb(0xFFFFFF) : HINT).packed(),
                   2, 0, 1);
        if (is_locked) d->AddRectFilled(ImVec2(lc.x - 4, lc.y - 4), ImVec2(lc.x + 4, lc.y + 4), WARN.packed(), 1);
        text_at(in, r.left + 28, r.cy(), Align::Left, live::label(name), Family::Proportional, 13.5f,
                is_locked ? WARN : TEXT);
        text_at(in, t0 - 16, r.cy(), Align::Right, value_text(row, yours), Family::Monospace, 12.5f, BLUE);
        text_at(in, t1 + 16, r.cy(), Align::Left, value_text(row, theirs), Family::Monospace, 12.5f, PINK);
        // The percentage is padded to three places, so in the monospaced face the values before it
        // line up from row to row. It is dimmed while the row stands at yours.
        text_at(in, r.right - 4, r.cy(), Align::Right, fmt::format("{}  {:>3.0f}%", value_text(row, now), pos * 100),
                Family::Monospace, 12.5f, pos > 0 ? TEXT : HINT);
        d->AddLine(ImVec2(t0, r.cy()), ImVec2(t1, r.cy()), RULE.packed(), 2.0f);
        const float kx = t0 + static_cast<float>(pos) * (t1 - t0);
        d->AddRectFilled(ImVec2(t0, r.cy() - 2), ImVec2(kx, r.cy() + 2), PINK.packed(), 2.0f);
        d->AddCircleFilled(ImVec2(t0, r.cy()), 4, BLUE.packed());
        d->AddCircleFilled(ImVec2(t1, r.cy()), 4, PINK.packed());
        d->AddCircleFilled(ImVec2(kx, r.cy()), 6, (over || held ? rgb(0xFFFFFF) : KNOB).packed());
        // A button held still reports nothing; the row is set when the pointer goes down or moves.
        // The pointer may leave the track while held, hence the clamp.
        if (held && pointer.active)
            report.row_move = std::pair{name, std::clamp((mouse.x - t0) / (t1 - t0), 0.0f, 1.0f)};
        // Counted from the place shown, so a wheel step continues from wherever the row stands. It
        // comes after the drag and replaces it if both happen in one frame.
        if (over && pointer.wheel != 0) report.row_move = std::pair{name, pos + pointer.wheel * step};
        if (lock_click) report.lock = name;
    }
    if (c.hidden_differs) {
        heading("Not on the screen");
        gap(14);
        {
            // At least 272 points; the whole label where the face is wider.
            constexpr std::string_view text = "Character seed, and the settings not on the panels";
            const float w = std::max(272.0f, width(in, text, Family::Proportional, 13.5f) + 4);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(w, 26));
            words_in(in, {at.x, at.y, at.x + w, at.y + 26}, text, Family::Proportional, 13.5f, TEXT);
        }
        ImGui::SameLine();
        // True when each of these settings equals theirs to within 1e-9. It decides which button
        // is lit and which one still has something to do.
        bool taken = true;
        for (std::size_t row = 0; row < TABLE.size(); ++row)
            if (Compare::unseen(TABLE[row].name) && std::abs(app.params.at(row) - c.other.at(row)) > 1e-9)
                taken = false;
        // The button stands before the && because the call also draws it; the other way round it
        // would vanish whenever `taken` is false.
        if (button(in, placed, "Yours", taken ? PLAIN : SECOND) && taken) report.unseen_theirs = false;
        ImGui::SameLine();
        // Their button leaves room for the hint after it.
        constexpr std::string_view either = "One or the other: a seed has no in-between.";
        const std::string theirs = fmt::format("{}'s", c.name);
        // What is left of the line once the spacing, the hint and 26 points round the button's own
        // text are taken off: 600 free with a hint of 250 and a spacing of 8 leave 316 for the
        // name.
        const float most = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x -
                           width(in, either, Family::Proportional, 12.5f) - 26;
        const std::string shown =
            shortened(theirs, most, [&](std::string_view s) { return width(in, s, Family::Proportional, 13); });
        if (button(in, placed, shown, taken ? SECOND : PLAIN) && !taken) report.unseen_theirs = true;
        if (shown != theirs) tip(in, theirs);
        ImGui::SameLine();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6.75f);
        hint(in, either);
    }
    // The cursor's y counts from the top of the content even when scrolled, so this is the full
    // height, less the spacing after the last item. It has to be read before EndChild, while the
    // cursor is still the child's.
    kept->SetFloat(kept_id, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    ImGui::EndChild();
}

}  // namespace

void compare_body(Ui& ui, const App& app, Pointer pointer, FileState file, float height, CompareReport& report,
                  Placed* placed) {
    const Compare& c = *app.compare;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const double step = pointer.fine ? 0.01 : 0.05;
    ImGui::Dummy(ImVec2(1060, 0));
    gap(0);

    // Hear one or the other. The row keeps room for the file's button: long names are
    // shortened, the shorter keeping its whole width where it can.
    const std::string play = "\u25B6 Play file", stop = "\u25A0 Stop file";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Room for the wider of the two texts, so that the buttons before it keep their width when the
    // file starts or stops.
    const float file_part =
        file == FileState::None ? 0 : 8 + spacing + std::max(big_width(ui, play, 120), big_width(ui, stop, 120));
    const float hear_room = ImGui::GetContentRegionAvail().x - spacing - file_part;
    const std::string hear_yours = fmt::format("Hear yours: {}", c.own_name),
                      hear_theirs = fmt::format("Hear {}", c.name);
    const float yours_w = big_width(ui, hear_yours, 300), theirs_w = big_width(ui, hear_theirs, 300);
    float yours_most = yours_w, theirs_most = theirs_w;
    // Of 900 points, with yours wanting 700 and theirs 320, yours gets max(450, 580) = 580 and
    // theirs its full 320. If both want 600, each gets 450.
    if (yours_w + theirs_w > hear_room) {
        yours_most = std::min(yours_w, std::max(hear_room / 2, hear_room - theirs_w));
        theirs_most = hear_room - yours_most;
    }
    // Both buttons report the same action, which switches sides, so just the side not being heard
    // may send it; a click on the lit one does nothing.
    if (big(ui, placed, hear_yours, c.hearing ? PLAIN : SECOND, 300, yours_most) && c.hearing)
        report.action = Action::COMPARE_HEAR;
    ImGui::SameLine();
    if (big(ui, placed, hear_theirs, c.hearing ? SECOND : PLAIN, 300, theirs_most) && !c.hearing)
        report.action = Action::COMPARE_HEAR;
    // The hint goes under the buttons where the row has no room left for it.
    if (file == FileState::None) {
        row_hint(ui, "Tab: switch \u00B7 Play the keys below or your keyboard", 32,
                 8 + ImGui::GetStyle().ItemSpacing.x);
        note(placed, "Tab: switch \u00B7 Play the keys below or your keyboard");
    } else {
        ImGui::SameLine(0, 8 + ImGui::GetStyle().ItemSpacing.x);
        const bool playing = file == FileState::Playing;
        if (big(ui, placed, playing ? stop : play, playing ? rgb(0x781E14) : GO, 120)) report.action = Action::PLAY;
        row_hint(ui, "Tab: switch \u00B7 Space: play the file \u00B7 or play the keys below", 32);
        note(placed, "Tab: switch \u00B7 Space: play the file \u00B7 or play the keys below");
    }
    if (c.has_layers)
        label(ui, fmt::format("{} has layers: compared with its first layer.", c.name), Family::Proportional, 13, HINT,
              true);
    gap(4);
    const std::size_t count = c.differences();
    label(ui, compare_count_text(count, c.name), Family::Proportional, 13, TEXT, true);
    note(placed, "count");
    gap(4);

    const auto unlocked = static_cast<std::size_t>(
        std::count_if(c.rows.begin(), c.rows.end(), [&](const auto& r) { return !locked(c, r.second); }));
    // With no rows, or each of them locked, there is nothing for this slider to move, and it is
    // left out.
    if (!c.rows.empty() && unlocked > 0) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x - 12;
        const Rect r{at.x, at.y, at.x + w, at.y + 32};
        const auto [t0, t1] = track(r);
        ImGui::Dummy(ImVec2(w, 32));
        note(placed, "all at once");
        ImGui::SetCursorScreenPos(ImVec2(t0 - 8, r.top + 6));
        ImGui::InvisibleButton("##all at once", ImVec2(t1 - t0 + 16, 20));
        ImGui::SetItemUsingMouseWheel();  // the wheel moves the row, not the box
        const bool over = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
        ImGui::SetCursorScreenPos(ImVec2(r.left, r.bottom));
        ImGui::Dummy(ImVec2(0, 0));
        gap(0);
        ImDrawList* d = ui.painter;
        d->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), rgb(0x2C283A).packed(), 4.0f);
        text_at(ui, r.left + 14, r.cy(), Align::Left, fmt::format("All at once ({} not locked)", unlocked),
                Family::Strong, 14, TEXT);
        text_at(ui, t0 - 16, r.cy(), Align::Right, "yours", Family::Proportional, 13, BLUE);
        d->AddLine(ImVec2(t0, r.cy()), ImVec2(t1, r.cy()), RULE.packed(), 3.0f);
        // Drawn from the value that compare_all stores and compare_put_back sets to 0; it is not
        // worked out from where the rows stand.
        const float kx = t0 + static_cast<float>(c.blend) * (t1 - t0);
        d->AddRectFilled(ImVec2(t0, r.cy() - 3), ImVec2(kx, r.cy() + 3), PINK.packed(), 2.0f);
        d->AddCircleFilled(ImVec2(kx, r.cy()), 8, (over || held ? rgb(0xFFFFFF) : KNOB).packed());
        // Drawn before the name, because its left edge sets how far the name may run.
        const Rect percent = text_at(ui, r.right - 4, r.cy(), Align::Right, fmt::format("{:>3.0f}%", c.blend * 100),
                                     Family::Monospace, 13, TEXT);
        fitted_words(ui, {t1 + 16, r.top, percent.left - 8, r.bottom}, c.name, Family::Proportional, 13, PINK);
        // A drag is held within 0 to 1, while the wheel's sum is handed on as it comes.
        if (held && pointer.active) report.all_move = std::clamp((mouse.x - t0) / (t1 - t0), 0.0f, 1.0f);
        if (over && pointer.wheel != 0) report.all_move = c.blend + pointer.wheel * step;
        label(ui, "Tick a row's lock box to keep it where you set it by hand.", Family::Proportional, 13, HINT);
        gap(2);
    }

    // The rows.
    std::size_t headings = c.hidden_differs ? 1 : 0;
    // Rows in groups A, A, B make two headings; the settings no panel shows add one heading and
    // one row, giving 3 and 4 and a first height estimate of 72 + 104 = 176.
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        if (i == 0 || c.rows[i].first != c.rows[i - 1].first) ++headings;
    const std::size_t rows = c.rows.size() + (c.hidden_differs ? 1 : 0);
    // Two identical sounds have no rows and no area for them: the toolkit would take an
    // area 0 high as one reaching the window's bottom, and the buttons would go under it.
    if (rows > 0) compare_rows(ui, app, pointer, height, headings, rows, report, placed);

    gap(8);
    // Closing needs no step of its own to keep the sound, as the sliders have been changing the
    // settings all along.
    if (button(ui, placed, "Keep and close", GO)) report.action = Action::CANCEL;
    tip(ui, "The sliders stay as set here. Undo afterwards takes them all back.");
    ImGui::SameLine();
    // Just noted in the report, since the App is const here; compare_put_back does the work.
    if (button(ui, placed, "Put all back", PLAIN)) report.put_back = true;
    tip(ui, "Every slider back to yours, as when this was opened.");
    ImGui::SameLine();
    if (button(ui, placed, "Save as new preset\u2026", PLAIN)) report.save_as_new = true;
    ImGui::SameLine();
    if (button(ui, placed, "Compare with another\u2026", PLAIN)) report.action = Action::COMPARE_WITH;
    row_hint(ui, "Esc: keep and close");
    note(placed, "Esc: keep and close");
}

}  // namespace box
}  // namespace rhombel::live::gui
