// One editor frame: the queued input to the toolkit, the main window's frame step on the
// hosted application's GUI, the host told of an edit or asked for a new size, and the
// painting into the child window.
#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <mutex>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel_vst/told_of.hpp"
#include "rhombel_vst/view_window.hpp"
#include "rhombel_vst/vst3/iids.hpp"

namespace rhombel_vst::view {

using namespace vst3;
namespace gui = rhombel::live::gui;

namespace {

// The longest wait for the next frame, and the wait when the toolkit asked for none.
constexpr auto LONGEST_WAIT = std::chrono::seconds(1);

std::optional<gui::RawKey> raw_key(Key k) {
    switch (k) {
        case Key::Backspace: return gui::RawKey::Backspace;
        case Key::Tab: return gui::RawKey::Tab;
        case Key::Enter: return gui::RawKey::Enter;
        case Key::Escape: return gui::RawKey::Escape;
        case Key::PageUp: return gui::RawKey::PageUp;
        case Key::PageDown: return gui::RawKey::PageDown;
        case Key::End: return gui::RawKey::End;
        case Key::Home: return gui::RawKey::Home;
        case Key::Left: return gui::RawKey::Left;
        case Key::Up: return gui::RawKey::Up;
        case Key::Right: return gui::RawKey::Right;
        case Key::Down: return gui::RawKey::Down;
        case Key::Delete: return gui::RawKey::Delete;
        case Key::R: return gui::RawKey::R;
        case Key::A: return gui::RawKey::A;
        case Key::F1: return gui::RawKey::F1;
        case Key::F2: return gui::RawKey::F2;
        case Key::Space: return std::nullopt;  // Space reaches the GUI as its text
    }
    return std::nullopt;
}

// Control, Shift and Alt as the keyboard holds them now.
std::uint8_t modifiers_now(const Window& w) {
    char keys[32];
    XQueryKeymap(w.display, keys);
    auto down = [&](KeyCode code) { return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0; };
    std::uint8_t mods = 0;
    if (down(w.modifier_codes[0]) || down(w.modifier_codes[1])) mods |= rhombel::live::CTRL;
    if (down(w.modifier_codes[2]) || down(w.modifier_codes[3])) mods |= rhombel::live::SHIFT;
    if (down(w.modifier_codes[4]) || down(w.modifier_codes[5])) mods |= rhombel::live::ALT;
    return mods;
}

}  // namespace

Current::Current(Display* display, GLXDrawable drawable, GLXContext context)
    : ours_(display),
      display_(glXGetCurrentDisplay()),
      draw_(glXGetCurrentDrawable()),
      read_(glXGetCurrentReadDrawable()),
      context_(glXGetCurrentContext()) {
    ok = glXMakeCurrent(display, drawable, context) == True;
}

Current::~Current() {
    if (context_ != nullptr && display_ != nullptr)
        glXMakeContextCurrent(display_, draw_, read_, context_);
    else
        glXMakeCurrent(ours_, None, nullptr);
}

void tell_edit(Locked<Host>& host) {
    IComponentHandler* handler = nullptr;
    double value = 0;
    {
        std::lock_guard lock(host.mutex);
        host.value.edited = host.value.edited < 0.5 ? 1.0 : 0.0;
        value = host.value.edited;
        handler = host.value.handler;
        if (handler != nullptr) handler->addRef();
    }
    if (handler == nullptr) return;
    void* second = nullptr;
    if (handler->queryInterface(reinterpret_cast<const char*>(iids::IComponentHandler2.bytes.data()), &second) ==
            kResultOk &&
        second != nullptr) {
        auto* h2 = static_cast<IComponentHandler2*>(second);
        h2->setDirty(1);
        h2->release();
    }
    handler->beginEdit(SOUND_EDITED);
    handler->performEdit(SOUND_EDITED, value);
    handler->endEdit(SOUND_EDITED);
    handler->release();
}

void Window::draw() {
    if (drawing || !shown()) return;
    drawing = true;
    bool edited = false;
    {
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{drawing};
        edited = paint();
    }
    // The host hears of an edit with no lock held and none of our contexts current.
    if (edited) tell_edit(*host);
}

bool Window::paint() {
    // Everything that touches OpenGL runs with this window's context current, the
    // frame's toolkit pass included (the screen makes its icon's texture there); the
    // host's pair is current again afterwards.
    Current current(display, handle, gl);
    if (!current.ok) return false;
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui);
    struct Restore {
        ImGuiContext* context;
        ~Restore() { ImGui::SetCurrentContext(context); }
    } restore{before};

    const auto now = Clock::now();
    const std::uint8_t mods = modifiers_now(*this);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - last_frame).count());
    last_frame = now;

    // The toolkit sees one state of each mouse button per frame: a record that would
    // change a button a second time waits for the next frame, which comes at once.
    gui::Input input;
    input.width = static_cast<float>(width);
    input.height = static_cast<float>(height);
    std::array<bool, 3> changed{};
    bool more = false;
    while (!queue.empty()) {
        In& in = queue.front();
        if (in.kind == In::Kind::Button && changed[static_cast<std::size_t>(in.button)]) {
            more = true;
            break;
        }
        switch (in.kind) {
            case In::Kind::Move:
                mouse_x = in.x, mouse_y = in.y, mouse_in = true;
                input.pointer_moved = true;
                break;
            case In::Kind::Button:
                mouse_x = in.x, mouse_y = in.y, mouse_in = true;
                changed[static_cast<std::size_t>(in.button)] = true;
                buttons[static_cast<std::size_t>(in.button)] = in.pressed;
                if (in.pressed) input.pointer_pressed = true;
                break;
            case In::Kind::Wheel: input.events.emplace_back(gui::Input::Wheel{0, in.lines, false}); break;
            case In::Kind::Leave: mouse_in = false; break;
            case In::Kind::Key:
                if (in.pressed) {
                    if (const auto k = raw_key(in.key))
                        input.events.emplace_back(
                            gui::Input::Key{*k, static_cast<std::uint8_t>(mods | (in.alt ? rhombel::live::ALT : 0))});
                }
                break;
            case In::Kind::Text: input.events.emplace_back(gui::Input::Text{std::move(in.text), mods}); break;
        }
        queue.pop_front();
    }

    bool changed_sound = false;
    std::uint8_t sliders = last_sliders;
    bool drawn = false;
    gui::Output out;
    {
        std::lock_guard lock(kept->mutex);
        if (kept->value && kept->value->hosted) {
            Kept& k = *kept->value;
            gui::Gui& g = *k.hosted->gui;
            // A fresh toolkit context (or another application's GUI) has none of the
            // fonts baked yet.
            if (drawn_gui != &g) {
                g.fonts().forget();
                drawn_gui = &g;
            }
            if (g.prepare(input)) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            const float s = g.scale();
            io.DisplaySize = ImVec2(input.width / s, input.height / s);
            io.DisplayFramebufferScale = ImVec2(s, s);
            io.MousePos = mouse_in ? ImVec2(mouse_x / s, mouse_y / s) : ImVec2(-FLT_MAX, -FLT_MAX);
            for (std::size_t b = 0; b < 3; ++b) io.MouseDown[b] = buttons[b];
            (void)g.shut_out(input);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            out = g.update(input);
            ImGui::Render();
            gui::snap_glyphs(*ImGui::GetDrawData());
            drawn = true;
            const std::uint64_t hash = told_of(k.hosted->piano());
            if (hash != k.told) {
                k.told = hash;
                changed_sound = true;
            }
            k.keep_ready(false);
            sliders = k.hosted->app().sliders;
        }
    }

    // A change of the sliders setting asks the host for a new size, after this frame.
    if (sliders != last_sliders && last_sliders != 0) ++posted;
    last_sliders = sliders;

    if (!drawn)
        deadline = now + LONGEST_WAIT;
    else if (more)
        deadline = now;
    else
        deadline = now + std::min<Clock::duration>(std::chrono::milliseconds(out.repaint_ms), LONGEST_WAIT);

    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (drawn) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glXSwapBuffers(display, handle);
    return changed_sound;
}

}  // namespace rhombel_vst::view
