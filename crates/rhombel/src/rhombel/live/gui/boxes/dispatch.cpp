// The pop-up frame every box shares, the dispatch from the open dialog to its body, and
// the answer carried out after the box in the same frame.
#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/unistr.h>

#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/gui/boxes/bodies.hpp"
#include "rhombel/live/label.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/live/gui/boxes/saved.hpp"
#include "rhombel/live/gui/boxes/video.hpp"

namespace rhombel::live::gui {
namespace {

using namespace box;

// How a box is framed.
struct PopUp {
    std::string title;
    bool backdrop = true;
    bool top = false;   // hangs 84 points below the window's top instead of centred
    float width = 600;  // the body's content width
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
                                                  IM_COL32(0, 0, 0, 150));
        ImGui::InvisibleButton("##outside", ImVec2(std::max(view.width(), 1.0f), std::max(view.height(), 1.0f)));
        outside = ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        ImGui::End();
        ImGui::PopStyleVar(3);
    }

    const float H = view.height();
    const float most = room(H);
    if (pop.top)
        ImGui::SetNextWindowPos(ImVec2(view.cx(), view.top + 84), ImGuiCond_Always, ImVec2(0.5f, 0));
    else
        ImGui::SetNextWindowPos(ImVec2(view.cx(), view.cy()), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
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
        label(ui, pop.title, Family::Strong, 14, TEXT);
        gap(6);
    }
    body(ui);
    ImGui::PopItemWidth();
    const float measured = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    if (std::abs(measured - content) > 0.5f) {
        kept->SetFloat(height_id, measured);
        state.repaint_ms = 1;  // settle the box's size in the next frame
    }
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));  // 14 points below in all
    ImGui::End();
    return outside;
}

float body_width(const Dialog& d) {
    return std::visit(
        [](const auto& k) -> float {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Dialog::List>)
                return k.kind == ListKind::Help ? 980.0f : k.kind == ListKind::Presets ? 600.0f : 1180.0f;
            else if constexpr (std::is_same_v<K, Dialog::Naming>)
                return 560;
            else if constexpr (std::is_same_v<K, Dialog::Question>)
                return 520;
            else if constexpr (std::is_same_v<K, Dialog::Curve>)
                return 640;
            else if constexpr (std::is_same_v<K, Dialog::Compare>)
                return 1060;
            else
                return 600;
        },
        d.kind);
}

void put_status_error(App& app, const rhombel_core::Status& done, const std::string& path) {
    if (!done) app.status = fmt::format("{}. The file is {}.", without_stops(done.error()), path);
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

void boxes(App& app, Fonts& fonts, Rect view, BoxState& state) {
    state.placed.clear();
    state.repaint_ms = 0;
    if (!app.dialog) return;
    Answer answer;
    Placed* placed = &state.placed;
    const float H = view.height();
    const bool host = app.output_mode == player::HOST;
    const Pointer pointer{app.fine || state.mods_held, state.wheel_steps, state.pointer_active};
    PopUp pop{box_title(app), true, false, body_width(*app.dialog)};
    Dialog& d = *app.dialog;

    if (auto* list = std::get_if<Dialog::List>(&d.kind)) {
        if (list->kind == ListKind::Help) {
            show(fonts, view, state, pop, [&](Ui& ui) { help_body(ui, app, H, answer, placed); });
        } else {
            const auto [title, note] = split_title(list->title);
            const bool scroll = !state.shown_row || *state.shown_row != list->selected;
            state.shown_row = list->selected;
            std::optional<std::size_t> hovered;
            const Dialog::List shown = *list;
            const bool outside = show(fonts, view, state, pop,
                                      [&](Ui& ui) { list_body(ui, shown, note, scroll, H, hovered, answer, placed); });
            if (outside) answer.action = Action{Action::CANCEL};
        }
    } else if (auto* naming = std::get_if<Dialog::Naming>(&d.kind)) {
        const Dialog::Naming shown = *naming;
        show(fonts, view, state, pop, [&](Ui& ui) { confirm_body(ui, shown, answer, placed); });
    } else if (auto* question = std::get_if<Dialog::Question>(&d.kind)) {
        const Dialog::Question shown = *question;
        if (show(fonts, view, state, pop, [&](Ui& ui) { question_body(ui, shown, answer, placed); }))
            answer.action = Action{Action::CANCEL};
    } else if (auto* slots = std::get_if<Dialog::Slots>(&d.kind)) {
        const std::size_t slot = slots->slot;
        std::optional<LayerEdit> edit;
        if (show(fonts, view, state, pop, [&](Ui& ui) { edit = slots_body(ui, app, slot, placed); }))
            edit = LayerEdit{LayerEdit::Kind::Close, 0};
        if (edit) app.layer_edit(*edit);
    } else if (auto* curve = std::get_if<Dialog::Curve>(&d.kind)) {
        pop.backdrop = false;
        const Dialog::Curve shown = *curve;
        CurveReport report;
        show(fonts, view, state, pop,
             [&](Ui& ui) { curve_body(ui, app, shown, pointer, state.mods_held, report, placed); });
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
        answer.action = report.answer;
    } else if (auto* about = std::get_if<Dialog::About>(&d.kind)) {
        const Dialog::About shown = *about;
        std::optional<AboutPress> press;
        const bool outside =
            show(fonts, view, state, pop, [&](Ui& ui) { press = about_body(ui, shown, host, H, placed); });
        if (!press) {
            if (outside) answer.action = Action{Action::CANCEL};
        } else if (press->kind == AboutPress::Kind::CopyDetails) {
            answer.action = Action{Action::COPY_DETAILS};
        } else if (press->kind == AboutPress::Kind::Credits) {
            app.dialog = Dialog{Dialog::About{shown.copied, !shown.credits}};
        } else if (press->kind == AboutPress::Kind::Close) {
            answer.action = Action{Action::CANCEL};
        } else if (const auto opened = desktop::open(press->link); !opened) {
            app.status = opened.error();
        }
    } else if (std::holds_alternative<Dialog::Compare>(d.kind)) {
        if (!app.compare) return;
        pop.backdrop = false;
        pop.top = true;
        CompareReport report;
        const FileState file = !app.file            ? FileState::None
                               : app.file_playing() ? FileState::Playing
                                                    : FileState::Stopped;
        show(fonts, view, state, pop, [&](Ui& ui) { compare_body(ui, app, pointer, file, H, report, placed); });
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
        if (report.action) answer.action = Action{*report.action};
    } else if (auto* video_open = std::get_if<Dialog::Video>(&d.kind)) {
        if (!video_open->box) return;
        video::hand::VideoBox& box = *video_open->box;
        box::VideoFrame got;
        show(fonts, view, state, pop,
             [&](Ui& ui) { got = box::video_body(ui, box, product::current().name, app.now(), placed); });
        if (got.repaint_ms)
            state.repaint_ms = state.repaint_ms ? std::min(state.repaint_ms, got.repaint_ms) : got.repaint_ms;
        if (got.code != video::hand::BOX_NONE) app.video_box(got.code);
    } else if (auto* saved = std::get_if<Dialog::AudioSaved>(&d.kind)) {
        box::SavedFrame got;
        const std::string path = saved->path.string();
        show(fonts, view, state, pop, [&](Ui& ui) {
            got = box::saved_body(ui, "Audio saved", path, saved->note, saved->copy, "Play", app.now(), placed);
        });
        if (got.repaint_soon) state.repaint_ms = state.repaint_ms ? std::min(state.repaint_ms, 200) : 200;
        if (got.code != box::SAVED_NONE && app.dialog && std::holds_alternative<Dialog::AudioSaved>(app.dialog->kind)) {
            if (got.code == box::SAVED_ACTION)
                put_status_error(app, desktop::open(path), path);
            else if (got.code == box::SAVED_SHOW)
                put_status_error(app, desktop::show_in_folder(path), path);
            else
                app.dialog.reset();
        }
    }

    // The answer step.
    if (answer.confirm) {
        if (app.dialog)
            if (auto* list = std::get_if<Dialog::List>(&app.dialog->kind)) list->selected = answer.row;
        app.confirm_dialog();
    } else if (answer.action) {
        app.run_action(*answer.action);
    }
}

}  // namespace rhombel::live::gui
