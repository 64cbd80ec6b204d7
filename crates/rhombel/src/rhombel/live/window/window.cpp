#include "rhombel/live/window/window.hpp"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>

#include "rhombel/files/guarded_temporary.hpp"
#include "rhombel/live/gui/base/frame_math.hpp"

namespace rhombel::live::window {

using gui::drop_icon;
using gui::Gui;
using gui::icon_pixels;
using gui::IconPixels;
using gui::Input;
using gui::Output;
using gui::RawKey;

namespace {

std::uint8_t mods_of(std::uint16_t m) {
    std::uint8_t bits = 0;
    if (m & KMOD_SHIFT) bits |= SHIFT;
    if (m & KMOD_CTRL) bits |= CTRL;
    if (m & KMOD_ALT) bits |= ALT;
    return bits;
}

RawKey raw_key(SDL_Keycode k) {
    switch (k) {
        case SDLK_BACKSPACE: return RawKey::Backspace;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return RawKey::Enter;
        case SDLK_LEFT: return RawKey::Left;
        case SDLK_RIGHT: return RawKey::Right;
        case SDLK_UP: return RawKey::Up;
        case SDLK_DOWN: return RawKey::Down;
        case SDLK_HOME: return RawKey::Home;
        case SDLK_END: return RawKey::End;
        case SDLK_PAGEUP: return RawKey::PageUp;
        case SDLK_PAGEDOWN: return RawKey::PageDown;
        case SDLK_TAB: return RawKey::Tab;
        case SDLK_DELETE: return RawKey::Delete;
        case SDLK_F1: return RawKey::F1;
        case SDLK_F2: return RawKey::F2;
        case SDLK_F5: return RawKey::F5;
        case SDLK_F6: return RawKey::F6;
        case SDLK_ESCAPE: return RawKey::Escape;
        case SDLK_q: return RawKey::Q;
        case SDLK_r: return RawKey::R;
        case SDLK_c: return RawKey::C;
        case SDLK_a: return RawKey::A;
        default: return RawKey::Other;
    }
}

// The window, its GL context and the toolkit context, taken down in reverse order.
struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* imgui = nullptr;
    bool renderer = false;
    ~Window() {
        if (renderer) ImGui_ImplOpenGL3_Shutdown();
        if (imgui) ImGui::DestroyContext(imgui);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// SDL falls back to a window nobody can see ("offscreen", "dummy") when no X11 or Wayland
// display answers; the program would then run unseen and never end. Those stand-ins are
// used only when named in SDL_VIDEODRIVER.
rhombel_core::Status start_video() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return rhombel_core::fail("{}", SDL_GetError());
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view used = driver != nullptr ? driver : "";
    if ((asked == nullptr || *asked == '\0') && (used == "offscreen" || used == "dummy")) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return rhombel_core::fail("there is no display (DISPLAY is not set)");
        return rhombel_core::fail("the display \"{}\" cannot be reached", display);
    }
    return {};
}

void set_icon(SDL_Window* window) {
    IconPixels p = icon_pixels();
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(p.rgba.data(), p.width, p.height, 32, p.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
}

}  // namespace

rhombel_core::Status event_loop(const Options& options, const std::function<std::unique_ptr<Gui>()>& create) {
    Window w;
    if (auto started = start_video(); !started) return started;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const int x = options.position ? static_cast<int>(std::lround(options.position->first)) : SDL_WINDOWPOS_UNDEFINED;
    const int y = options.position ? static_cast<int>(std::lround(options.position->second)) : SDL_WINDOWPOS_UNDEFINED;
    w.window = SDL_CreateWindow(options.title.c_str(), x, y, static_cast<int>(std::lround(options.width)),
                                static_cast<int>(std::lround(options.height)),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w.window) return rhombel_core::fail("{}", SDL_GetError());
    // Below it labels would be cut or drawn over each other.
    SDL_SetWindowMinimumSize(w.window, static_cast<int>(gui::MIN_WINDOW_WIDTH),
                             static_cast<int>(gui::MIN_WINDOW_HEIGHT));
    if (options.icon) set_icon(w.window);
    w.gl = SDL_GL_CreateContext(w.window);
    if (!w.gl) return rhombel_core::fail("{}", SDL_GetError());
    SDL_GL_MakeCurrent(w.window, w.gl);
    SDL_GL_SetSwapInterval(1);
    w.imgui = ImGui::CreateContext();
    if (!ImGui_ImplOpenGL3_Init("#version 150")) return rhombel_core::fail("OpenGL 3.2 could not be set up");
    w.renderer = true;

    // SIGINT and SIGTERM: noted while the window runs, so that a take being recorded is
    // written before the program ends as the signal asks (below, and as `asking` goes when
    // one came while the window closed).
    const SignalsAsk asking;
    std::unique_ptr<Gui> gui = create();
    ImGuiIO& io = ImGui::GetIO();
    int wait = 0;
    auto last = std::chrono::steady_clock::now();
    // When the frame began: the next repaint is counted from there, so that the frame's
    // own work is part of its repaint wait rather than added to it.
    auto frame_start = last;
    // Where the pointer was when a button went down or came up. The window system's pointer
    // state runs ahead of the events read so far, so a slow frame would otherwise see a
    // press or a release where the pointer went afterwards (and a click let go over a
    // button, then moved away at once, would miss it).
    // A left button let go is let go in the next frame, at the point it came up: a click
    // that went down and up between two frames is pressed in this one, and a drag reaches
    // the point where it ended.
    std::optional<std::pair<int, int>> release_at;
    while (true) {
        Input input;
        std::optional<std::pair<int, int>> at = std::exchange(release_at, std::nullopt);
        SDL_Event e;
        bool got = SDL_WaitEventTimeout(&e, wait) != 0;
        frame_start = std::chrono::steady_clock::now();
        while (got) {
            switch (e.type) {
                case SDL_QUIT: input.close_requested = true; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) input.close_requested = true;
                    break;
                case SDL_KEYDOWN: {
                    const std::uint8_t mods = mods_of(e.key.keysym.mod);
                    const SDL_Keycode k = e.key.keysym.sym;
                    if ((k == SDLK_v && (mods & CTRL)) || (k == SDLK_INSERT && (mods & SHIFT))) {
                        if (char* text = SDL_GetClipboardText()) {
                            input.events.emplace_back(Input::Paste{text});
                            SDL_free(text);
                        }
                    } else {
                        input.events.emplace_back(Input::Key{raw_key(k), mods});
                    }
                    break;
                }
                case SDL_TEXTINPUT:
                    input.events.emplace_back(Input::Text{e.text.text, mods_of(SDL_GetModState())});
                    break;
                case SDL_MOUSEWHEEL:
                    input.events.emplace_back(Input::Wheel{e.wheel.preciseX, e.wheel.preciseY, false});
                    break;
                case SDL_MOUSEMOTION:
                    if (e.motion.xrel != 0 || e.motion.yrel != 0) input.pointer_moved = true;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (!input.pointer_pressed) at = std::pair{e.button.x, e.button.y};
                    input.pointer_pressed = true;
                    if (e.button.button == SDL_BUTTON_LEFT) io.MouseDown[0] = true;
                    if (e.button.button == SDL_BUTTON_RIGHT) io.MouseDown[1] = true;
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        release_at = std::pair{e.button.x, e.button.y};
                        // Held since an earlier frame: this frame is still held, at the point
                        // it came up, so a drag ends there (the toolkit ignores the pointer in
                        // the frame a button is let go).
                        if (!input.pointer_pressed) at = release_at;
                    }
                    if (e.button.button == SDL_BUTTON_RIGHT) io.MouseDown[1] = false;
                    break;
                default: break;
            }
            got = SDL_PollEvent(&e) != 0;
        }
        // A signal, seen within a frame's wait: the takes are kept, then the program ends as
        // the signal asks, without the rest of the shutdown, so that the other jobs leave
        // the user's files as they were (their temporaries go).
        if (const int signalled = ending_asked()) {
            gui->app().end_takes();
            end_as_signalled(signalled);
        }

        int pw = 0, ph = 0, ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(w.window, &pw, &ph);
        SDL_GetWindowSize(w.window, &ww, &wh);
        input.width = static_cast<float>(pw);
        input.height = static_cast<float>(ph);
        if (gui->prepare(input)) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        const float s = gui->scale();
        const float native = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
        io.DisplaySize = ImVec2(static_cast<float>(pw) / s, static_cast<float>(ph) / s);
        io.DisplayFramebufferScale = ImVec2(s, s);
        const std::uint8_t held = mods_of(static_cast<std::uint16_t>(SDL_GetModState()));
        io.KeyShift = (held & SHIFT) != 0;
        io.KeyCtrl = (held & CTRL) != 0;
        io.KeyAlt = (held & ALT) != 0;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        if (at) std::tie(mx, my) = *at;
        io.MousePos =
            (SDL_GetMouseFocus() == w.window) ? ImVec2(mx * native / s, my * native / s) : ImVec2(-FLT_MAX, -FLT_MAX);
        const auto now = std::chrono::steady_clock::now();
        io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - last).count());
        last = now;
        (void)gui->shut_out(input);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        const Output out = gui->update(input);
        ImGui::Render();
        gui::snap_glyphs(*ImGui::GetDrawData());
        glViewport(0, 0, pw, ph);
        glClearColor(0x10 / 255.0f, 0x12 / 255.0f, 0x16 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(w.window);

        if (release_at) {
            io.MouseDown[0] = false;
            wait = 0;  // one more frame at once, so the click completes
        } else {
            // After a frame placed at a button's event, one more at once where the pointer is now.
            wait = at ? 0 : gui::wait_ms(frame_start, std::chrono::steady_clock::now(), out.repaint_ms);
        }
        if (out.maximize) SDL_MaximizeWindow(w.window);
        if (out.title) SDL_SetWindowTitle(w.window, out.title->c_str());
        if (out.close) break;
    }
    gui.reset();
    drop_icon();
    return {};
}

}  // namespace rhombel::live::window
