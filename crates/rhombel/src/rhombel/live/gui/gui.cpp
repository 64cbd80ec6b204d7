#include "rhombel/live/gui/gui.hpp"

#include <cfloat>
#include <cstdlib>
#include <cstring>

#include <imgui.h>

#include "rhombel/live/gui/boxes/boxes.hpp"
#include "rhombel/product/product.hpp"

namespace rhombel::live::gui {
namespace {

// The code points of UTF-8 text; a malformed byte becomes U+FFFD.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2) ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        out.push_back(ok ? c : 0xFFFD);
        i += ok ? n : 1;
    }
    return out;
}

bool test_no_redraw() {
    const char* v = std::getenv("RHOMBEL_TEST_NO_REDRAW");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

Gui::Gui(std::unique_ptr<App> app, Faces faces) : app_(std::move(app)), fonts_(std::move(faces)) {
    if (app_->output_mode == player::HOST) slider_level = app_->sliders;
}

Gui::~Gui() {
    // Every take is on the disk before the App's drop stops the player, the ports, OSC
    // and the jobs.
    app_->end_takes();
    app_.reset();
}

bool Gui::prepare(const Input& input) {
    // The toolkit's own wheel scrolls the list or table under the pointer; a control that
    // takes the wheel itself (a slider row, the curve, the EQ) keeps it from scrolling.
    float lines = 0;
    for (const Input::Event& e : input.events)
        if (const auto* w = std::get_if<Input::Wheel>(&e)) lines += w->dy * (w->points ? 0.02f : 1.0f);
    ImGui::GetIO().MouseWheel += lines;
    scale_ = next_scale(scale_, target_scale(input.width, input.height, app_->output_mode == player::HOST));
    return fonts_.prepare(scale_);
}

bool Gui::shut_out(Input& input) {
    if (!app_->own_box_open()) return false;
    if (input.pointer_pressed) (void)app_->raise_boxes();
    // The quit keys stay: they close the window, or bring the box forward where there
    // are unsaved changes, as the close button does.
    std::erase_if(input.events, [](const Input::Event& e) {
        const auto* k = std::get_if<Input::Key>(&e);
        return k == nullptr || !(k->mods & CTRL) || (k->key != RawKey::Q && k->key != RawKey::Escape);
    });
    input.pointer_pressed = false;
    input.pointer_moved = false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = 0;
    io.MouseWheelH = 0;
    return true;
}

Motion Gui::motion() const {
    const App& a = *app_;
    Motion m;
    if (a.player && a.player->stats) {
        m.voices = a.player->stats->voices.load(std::memory_order_relaxed);
        m.take_state = a.player->stats->take_state.load(std::memory_order_relaxed);
    }
    m.meter = std::max(a.meter[0], a.meter[1]);
    m.file_playing = a.file_playing();
    m.building = !a.builds.empty();
    m.rendering = a.rendering.has_value();
    m.video = a.video != nullptr;
    m.rebuild_due = a.rebuild_at.has_value();
    const std::uint64_t now = a.player && a.player->clock ? a.player->clock->now() : 0;
    for (std::size_t i = 0; i < m.slot_lights.size(); ++i) m.slot_lights[i] = a.slot_light(i, now);
    return m;
}

Output Gui::update(const Input& input) {
    Output out;
    // First frame.
    if (!started) {
        started = true;
        out.maximize = true;
    }
    pointer_active = input.pointer_pressed || input.pointer_moved;

    // Events. No widget takes the keyboard focus (the toolkit's keyboard navigation is
    // off), so focus is never held.
    const bool focus_held = false;
    double wheel = 0;
    const std::uint8_t held_mods = 0;
    for (const Input::Event& e : input.events) {
        if (const auto* t = std::get_if<Input::Text>(&e)) {
            for (char32_t c : code_points(t->text)) {
                if (is_control(c) || (c == U' ' && focus_held)) continue;
                key(KeyPress{KeyPress::Key::Char, c, static_cast<std::uint8_t>(t->mods | held_mods)});
            }
        } else if (const auto* k = std::get_if<Input::Key>(&e)) {
            if (auto press = translate_key(k->key, k->mods, focus_held)) key(*press);
        } else if (const auto* w = std::get_if<Input::Wheel>(&e)) {
            wheel += (static_cast<double>(w->dx) + w->dy) * (w->points ? 0.02 : 1.0);
        } else if (const auto* p = std::get_if<Input::Paste>(&e)) {
            // Paste reaches only a box's text field.
            box_paste(*app_, p->text);
        }
    }
    wheel_steps = gui::wheel_steps(wheel);

    ++app_->frame_count;
    app_->tick();
    editor_open = app_->dialog && (std::holds_alternative<Dialog::Compare>(app_->dialog->kind) ||
                                   std::holds_alternative<Dialog::Curve>(app_->dialog->kind));

    const ImVec2 size = ImGui::GetIO().DisplaySize;
    frame(app_->dialog.has_value(), {0, 0, size.x, size.y});
    if (!app_->dialog) shown_row.reset();

    out.repaint_ms = repaint_ms(moves(motion()), test_no_redraw());
    if (app_->dialog && box_repaint_ms > 0) out.repaint_ms = std::min(out.repaint_ms, box_repaint_ms);

    const std::string_view title = product::current().name;
    if (!title_sent || *title_sent != title) {
        title_sent = title;
        out.title = std::string(title);
    }

    if (input.close_requested && !app_->quit && app_->unsaved()) {
        // The question replaces any box of the window's own; a box of the box program
        // comes to the front first (ask_quit).
        out.cancel_close = true;
        app_->ask_quit();
    } else if (input.close_requested) {
        app_->quit = true;
    }
    out.close = app_->quit;
    return out;
}

void Gui::key(KeyPress press) {
    using K = KeyPress::Key;
    App& a = *app_;
    if (!a.dialog) {
        a.key(press);
        return;
    }
    if (press.key == K::Escape && (press.mods & CTRL)) {
        a.quit = true;
        return;
    }
    if (press.key == K::Char && press.ch == U'q' && (press.mods & CTRL)) {
        a.run_action(Action{Action::QUIT});
        return;
    }
    // A letter or digit in a list (not the help list) finds the next row it begins.
    if (const auto* list = std::get_if<Dialog::List>(&a.dialog->kind);
        list && list->kind != ListKind::Help && press.key == K::Char && press.ch != U' ' && is_alphanumeric(press.ch)) {
        a.preset_by_letter(press.ch);
        return;
    }
    box_key(a, press, a.fine || (press.mods & SHIFT));
}

void Gui::act(Action action) {
    if (action_seen) action_seen(action);
    app_->run_action(action);
}

void set_up_context() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Keys go to the program's own shortcuts; the toolkit's keyboard navigation and its
    // zoom stay off, and the zoom follows the window's size.
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    io.FontAllowUserScaling = false;
    ImGui::StyleColorsDark();
}

std::unique_ptr<Gui> run(std::unique_ptr<App> app) {
    set_up_context();
    return std::make_unique<Gui>(std::move(app), Faces::find());
}

}  // namespace rhombel::live::gui
