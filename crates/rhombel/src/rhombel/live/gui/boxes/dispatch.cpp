// The pop-up frame every box shares, the dispatch from the open dialog to its body, and
// the answer carried out after the box in the same frame.
#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/unistr.h>

#include "rhombel/live/gui/boxes/bodies.hpp"
#include "rhombel/live/label.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/live/gui/boxes/saved.hpp"
#include "rhombel/live/gui/boxes/video.hpp"

namespace rhombel::live::gui {
namespace {

using namespace box;

// The bodies' widths: the help table, the lists but the presets' (which has the
// default), the naming entry, the questions, the curve editor and the compare box.
constexpr float HELP_WIDTH = 980, LIST_WIDTH = 1180, NAMING_WIDTH = 560, QUESTION_WIDTH = 520, CURVE_WIDTH = 640,
                COMPARE_WIDTH = 1060, BOX_WIDTH = 600;

// How a box is framed: its title, whether the window behind is dimmed (a click there
// is then the backdrop's), where the box hangs, and its body's width; the frame's sizes.
struct PopUp {
    static constexpr float TOP_GAP = 84;                    // a box that hangs from the top: below it
    static constexpr float PADDING_X = 16, PADDING_Y = 10;  // around the body
    static constexpr float BORDER = 2, ROUNDING = 6;
    static constexpr float BELOW = 4;      // under the scroll area; with the item spacing, 14 in all
    static constexpr float TITLE_GAP = 6;  // under the title
    static constexpr ImU32 BACKDROP = IM_COL32(0, 0, 0, 150);

    std::string title;
    bool backdrop = true;
    bool top = false;         // hangs TOP_GAP points below the window's top instead of centred
    float width = BOX_WIDTH;  // the body's content width
};

// Draws the backdrop (when asked) and the framed box around `body`; true when the
// backdrop took a primary click in this frame.
bool show(Fonts& fonts, Rect view, BoxState& state, const PopUp& pop, const std::function<void(Ui&)>& body) {
    bool outside = false;
    const ImGuiWindowFlags still = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    if (pop.backdrop) {
        ImGui::SetNextWindowPos(ImVec2(view.left, view.top));
        ImGui::SetNextWindowSize(ImVec2(view.width(), view.height()));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::Begin("##box backdrop", nullptr, still | ImGuiWindowFlags_NoBackground);
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(view.left, view.top), ImVec2(view.right, view.bottom),
                                                  PopUp::BACKDROP);
        ImGui::InvisibleButton("##outside", ImVec2(std::max(view.width(), 1.0f), std::max(view.height(), 1.0f)));
        outside = ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        ImGui::End();
        ImGui::PopStyleVar(3);
    }

    const float H = view.height();
    const float most = room(H);
    if (pop.top)
        ImGui::SetNextWindowPos(ImVec2(view.cx(), view.top + PopUp::TOP_GAP), ImGuiCond_Always, ImVec2(0.5f, 0));
    else
        ImGui::SetNextWindowPos(ImVec2(view.cx(), view.cy()), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(PopUp::PADDING_X, PopUp::PADDING_Y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, PopUp::BORDER);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, PopUp::ROUNDING);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(FILL.packed()));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(OUTLINE.packed()));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    const std::string name = "over the sheet##" + pop.title;
    ImGui::Begin(name.c_str(), nullptr, still | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);

    // The scroll area: as tall as its content was last frame, at most `most`.
    ImGuiStorage* kept = ImGui::GetStateStorage();
    const ImGuiID height_id = ImGui::GetID("##content height");
    const float content = kept->GetFloat(height_id, most);
    const float shown = std::min(content, most);
    const bool scrolls = content > most + 0.5f;
    const float width = pop.width + (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##box scroll", ImVec2(width, std::max(shown, 1.0f)), false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PushItemWidth(pop.width);
    Ui ui{fonts, ImGui::GetWindowDrawList()};
    if (!pop.title.empty()) {
        const std::string shown = fitted_label(ui, pop.title, Family::Strong, 14, TEXT, pop.width);
        state.placed.emplace_back("title:" + shown, last_rect());
        gap(PopUp::TITLE_GAP);
    }
    body(ui);
    ImGui::PopItemWidth();
    const float measured = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    if (std::abs(measured - content) > 0.5f) {
        kept->SetFloat(height_id, measured);
        state.repaint_ms = 1;  // settle the box's size in the next frame
    }
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, PopUp::BELOW - ImGui::GetStyle().ItemSpacing.y));
    ImGui::End();
    return outside;
}

float body_width(const Dialog& d) {
    return std::visit(
        [](const auto& k) -> float {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Dialog::List>)
                return k.kind == ListKind::Help ? HELP_WIDTH : k.kind == ListKind::Presets ? BOX_WIDTH : LIST_WIDTH;
            else if constexpr (std::is_same_v<K, Dialog::Naming>)
                return NAMING_WIDTH;
            else if constexpr (std::is_same_v<K, Dialog::Question>)
                return QUESTION_WIDTH;
            else if constexpr (std::is_same_v<K, Dialog::Curve>)
                return CURVE_WIDTH;
            else if constexpr (std::is_same_v<K, Dialog::Compare>)
                return COMPARE_WIDTH;
            else
                return BOX_WIDTH;
        },
        d.kind);
}

// The open dialog's frame. The curve editor and the compare box leave the window
// undimmed, and the compare box hangs from its top.
PopUp pop_up(const App& app) {
    PopUp pop{box_title(app), true, false, body_width(*app.dialog)};
    if (std::holds_alternative<Dialog::Curve>(app.dialog->kind)) pop.backdrop = false;
    if (std::holds_alternative<Dialog::Compare>(app.dialog->kind)) {
        pop.backdrop = false;
        pop.top = true;
    }
    return pop;
}

}  // namespace

std::pair<std::string, std::optional<std::string>> split_title(std::string_view text) {
    const auto at = text.find('\n');
    if (at == std::string_view::npos) return {std::string(text), std::nullopt};
    return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

std::string question_title(const Then& then) {
    if (std::holds_alternative<Then::Quit>(then.kind)) return fmt::format("Exit {}", product::current().name);
    if (std::holds_alternative<Then::Open>(then.kind)) return "Open preset";
    return "Delete preset";
}

std::string box_title(const App& app) {
    if (!app.dialog) return {};
    return std::visit(
        [&](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Dialog::List>) {
                if (k.kind == ListKind::Help) return k.title;
                return split_title(k.title).first;
            } else if constexpr (std::is_same_v<K, Dialog::Naming>) {
                return k.title;
            } else if constexpr (std::is_same_v<K, Dialog::Slots>) {
                return fmt::format("Slot {}: {}", letter(k.slot), app.sound_name(k.slot));
            } else if constexpr (std::is_same_v<K, Dialog::Curve>) {
                return fmt::format("{} along the keyboard", live::label(k.param));
            } else if constexpr (std::is_same_v<K, Dialog::About>) {
                return {};
            } else if constexpr (std::is_same_v<K, Dialog::Compare>) {
                if (!app.compare) return {};
                return fmt::format("Compare {} with {}", app.compare->own_name, app.compare->name);
            } else if constexpr (std::is_same_v<K, Dialog::Question>) {
                return question_title(k.then);
            } else if constexpr (std::is_same_v<K, Dialog::Video>) {
                return "Make a song video";
            } else {
                return "Render to audio";
            }
        },
        app.dialog->kind);
}

std::string without_stops(std::string_view text) {
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return std::string(text);
}

std::string question_hint(std::string_view label) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(label.data(), static_cast<std::int32_t>(label.size())))
        .toLower()
        .toUTF8String(lower);
    return fmt::format("Enter: {} \u00B7 Esc: cancel", lower);
}

float room(float height) { return std::max(height - 48.0f, 60.0f); }

namespace {

// The repaint a saved panel asks for while its copy line is to turn back, in milliseconds.
constexpr int COPY_REPAINT_MS = 200;

// One frame of the open box: what each kind's drawing takes, and its answer.
struct BoxCall {
    App& app;
    Fonts& fonts;
    Rect view;
    BoxState& state;
    const PopUp& pop;
    Answer& answer;

    [[nodiscard]] float height() const { return view.height(); }
    [[nodiscard]] Placed* placed() const { return &state.placed; }
    [[nodiscard]] Pointer pointer() const {
        return Pointer{app.fine || state.mods_held, state.wheel_steps, state.pointer_active};
    }
    // The framed box around `body`; true when the backdrop took a click outside it.
    bool draw(const std::function<void(Ui&)>& body) const { return show(fonts, view, state, pop, body); }
};

// The help table, or a list to choose a row from, which a click outside cancels.
void list_box(const BoxCall& c, const Dialog::List& list) {
    if (list.kind == ListKind::Help) {
        c.draw([&](Ui& ui) { help_body(ui, c.app, c.height(), c.answer, c.placed()); });
        return;
    }
    const auto [title, note] = split_title(list.title);
    const bool scroll = !c.state.shown_row || *c.state.shown_row != list.selected;
    c.state.shown_row = list.selected;
    std::optional<std::size_t> hovered;
    const Dialog::List shown = list;
    const bool outside =
        c.draw([&](Ui& ui) { list_body(ui, shown, note, scroll, c.height(), hovered, c.answer, c.placed()); });
    if (outside) c.answer.action = Action{Action::CANCEL};
}

// The preset naming entry (or its overwrite question).
void naming_box(const BoxCall& c, const Dialog::Naming& naming) {
    const Dialog::Naming shown = naming;
    c.draw([&](Ui& ui) { confirm_body(ui, shown, c.answer, c.placed()); });
}

// A yes/cancel question, which a click outside cancels.
void question_box(const BoxCall& c, const Dialog::Question& question) {
    const Dialog::Question shown = question;
    if (c.draw([&](Ui& ui) { question_body(ui, shown, c.answer, c.placed()); }))
        c.answer.action = Action{Action::CANCEL};
}

// A slot's settings, which a click outside closes; the edit goes to the App.
void slots_box(const BoxCall& c, std::size_t slot) {
    std::optional<LayerEdit> edit;
    if (c.draw([&](Ui& ui) { edit = slots_body(ui, c.app, slot, c.placed()); }))
        edit = LayerEdit{LayerEdit::Kind::Close, 0};
    if (edit) c.app.layer_edit(*edit);
}

// The curve editor's report carried out on the parameter's bars: flattened to their mean,
// shifted within the range, or one bar set (and chosen).
void curve_edits(App& app, const Dialog::Curve& shown, const CurveReport& report) {
    const auto& row = rhombel_core::params::TABLE[*Params::index(shown.param)];
    const double step = curve_step(row.min, row.max);
    const int decimals = curve_decimals(step);
    if (report.flat) {
        const auto bars = app.curve_values(shown.param);
        double mean = 0;
        for (double b : bars) mean += b / 8;
        const double v = curve_round(mean, step, decimals, row.min, row.max);
        std::array<double, 8> flat;
        flat.fill(v);
        app.put_curve_values(shown.param, flat);
        app.status = fmt::format("{}: no curve. It is the same on every key.", live::label(shown.param));
    } else if (report.shift != 0) {
        auto bars = app.curve_values(shown.param);
        const auto [lo, hi] = std::minmax_element(bars.begin(), bars.end());
        const double d = std::clamp(report.shift, row.min - *lo, row.max - *hi);
        for (double& b : bars) b += d;
        app.put_curve_values(shown.param, bars);
    }
    if (report.set && report.set->first < 8) {
        auto bars = app.curve_values(shown.param);
        bars[report.set->first] = curve_round(report.set->second, step, decimals, row.min, row.max);
        app.put_curve_values(shown.param, bars);
        if (app.dialog)
            if (auto* open = std::get_if<Dialog::Curve>(&app.dialog->kind)) open->bar = report.set->first;
    }
}

// A parameter's curve along the keyboard.
void curve_box(const BoxCall& c, const Dialog::Curve& curve) {
    const Dialog::Curve shown = curve;
    const Pointer pointer = c.pointer();
    CurveReport report;
    c.draw([&](Ui& ui) { curve_body(ui, c.app, shown, pointer, c.state.mods_held, report, c.placed()); });
    curve_edits(c.app, shown, report);
    c.answer.action = report.answer;
}

// About: copy the details, the credits shown or hidden, Close (or a click outside), a link.
void about_box(const BoxCall& c, const Dialog::About& about) {
    const Dialog::About shown = about;
    const bool host = c.app.output_mode == player::HOST;
    std::optional<AboutPress> press;
    const bool outside = c.draw([&](Ui& ui) { press = about_body(ui, shown, host, c.height(), c.placed()); });
    if (!press) {
        if (outside) c.answer.action = Action{Action::CANCEL};
    } else if (press->kind == AboutPress::Kind::CopyDetails) {
        c.answer.action = Action{Action::COPY_DETAILS};
    } else if (press->kind == AboutPress::Kind::Credits) {
        c.app.dialog = Dialog{Dialog::About{shown.copied, !shown.credits}};
    } else if (press->kind == AboutPress::Kind::Close) {
        c.answer.action = Action{Action::CANCEL};
    } else {
        c.app.open_link(press->link);
    }
}

// The compare box's report carried out on the comparison: a row or all of them moved, a
// lock, the unseen settings, everything put back, or saved as a new preset.
void compare_edits(App& app, const CompareReport& report) {
    if (report.row_move) app.compare_set(report.row_move->first, report.row_move->second);
    if (report.all_move && app.compare) compare_all(app, std::clamp(*report.all_move, 0.0, 1.0));
    if (report.lock && app.compare) {
        auto& locked = app.compare->marked;
        if (auto it = std::find(locked.begin(), locked.end(), *report.lock); it != locked.end())
            locked.erase(it);
        else
            locked.push_back(*report.lock);
    }
    if (report.unseen_theirs && app.compare) compare_unseen(app, *report.unseen_theirs);
    if (report.put_back && app.compare) compare_put_back(app);
    if (report.save_as_new && app.compare) {
        app.end_compare();
        app.run_action(Action{Action::SAVE_PRESET});
    }
}

// The comparison under way (nothing without one), with the open MIDI file's play button.
void compare_box(const BoxCall& c) {
    App& app = c.app;
    if (!app.compare) return;
    const Pointer pointer = c.pointer();
    CompareReport report;
    const FileState file = !app.file ? FileState::None : app.file_playing() ? FileState::Playing : FileState::Stopped;
    c.draw([&](Ui& ui) { compare_body(ui, app, pointer, file, c.height(), report, c.placed()); });
    compare_edits(app, report);
    if (report.action) c.answer.action = Action{*report.action};
}

// The Make-a-video box (nothing without its state); its button goes to the App.
void video_box(const BoxCall& c, const Dialog::Video& video) {
    if (!video.box) return;
    video::hand::VideoBox& box = *video.box;
    box::VideoFrame got;
    c.draw([&](Ui& ui) { got = box::video_body(ui, box, product::current().name, c.app.now(), c.placed()); });
    BoxState& state = c.state;
    if (got.repaint_ms)
        state.repaint_ms = state.repaint_ms ? std::min(state.repaint_ms, got.repaint_ms) : got.repaint_ms;
    if (got.code != video::hand::BOX_NONE) c.app.video_box(got.code);
}

// A rendered audio file: played or shown through the desktop (a failure on the status
// line), or the box closed.
void audio_saved_box(const BoxCall& c, Dialog::AudioSaved& saved) {
    App& app = c.app;
    box::SavedFrame got;
    const std::string path = saved.path.string();
    c.draw([&](Ui& ui) {
        got = box::saved_body(ui, "Audio saved", path, saved.note, saved.copy, "Play", app.now(), c.placed());
    });
    BoxState& state = c.state;
    if (got.repaint_soon)
        state.repaint_ms = state.repaint_ms ? std::min(state.repaint_ms, COPY_REPAINT_MS) : COPY_REPAINT_MS;
    if (got.code != box::SAVED_NONE && app.dialog && std::holds_alternative<Dialog::AudioSaved>(app.dialog->kind)) {
        if (got.code == box::SAVED_ACTION || got.code == box::SAVED_SHOW)
            app.open_saved(path, got.code == box::SAVED_SHOW, false);
        else
            app.dialog.reset();
    }
}

// The answer step: a confirmation (a list's chosen row first) or an action.
void answer_step(App& app, const Answer& answer) {
    if (answer.confirm) {
        if (app.dialog)
            if (auto* list = std::get_if<Dialog::List>(&app.dialog->kind)) list->selected = answer.row;
        app.confirm_dialog();
    } else if (answer.action) {
        app.run_action(*answer.action);
    }
}

}  // namespace

void boxes(App& app, Fonts& fonts, Rect view, BoxState& state) {
    state.placed.clear();
    state.repaint_ms = 0;
    if (!app.dialog) return;
    Answer answer;
    const PopUp pop = pop_up(app);
    const BoxCall call{app, fonts, view, state, pop, answer};
    Dialog& d = *app.dialog;
    if (auto* list = std::get_if<Dialog::List>(&d.kind))
        list_box(call, *list);
    else if (auto* naming = std::get_if<Dialog::Naming>(&d.kind))
        naming_box(call, *naming);
    else if (auto* question = std::get_if<Dialog::Question>(&d.kind))
        question_box(call, *question);
    else if (auto* slots = std::get_if<Dialog::Slots>(&d.kind))
        slots_box(call, slots->slot);
    else if (auto* curve = std::get_if<Dialog::Curve>(&d.kind))
        curve_box(call, *curve);
    else if (auto* about = std::get_if<Dialog::About>(&d.kind))
        about_box(call, *about);
    else if (std::holds_alternative<Dialog::Compare>(d.kind))
        compare_box(call);
    else if (auto* video = std::get_if<Dialog::Video>(&d.kind))
        video_box(call, *video);
    else if (auto* saved = std::get_if<Dialog::AudioSaved>(&d.kind))
        audio_saved_box(call, *saved);
    answer_step(app, answer);
}

}  // namespace rhombel::live::gui
