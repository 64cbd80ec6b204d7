// The editor view and its X11 child window.
#include "rhombel_vst/view.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "rhombel/live/gui/base/widgets.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_vst/view_window.hpp"
#include "rhombel_vst/vst3/iids.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel_vst::view {

using namespace vst3;
using rhombel_core::fail;

namespace {

// --- X errors on our own connections ---
//
// Xlib has one error handler per process. Ours answers the errors of the editors' own
// display connections (a window the host destroyed under us, a focus refused) by
// dropping them, and hands every other connection's errors to the handler that was
// there before, so the host's own handling stays as it was. It is put in place when
// the first editor connection opens and the previous one is put back when the last
// closes.
std::mutex errors_mutex;
// Guarded by errors_mutex, as is previous_handler. The list going from empty to filled, and back,
// is what puts on_x_error in place and takes it out.
std::vector<Display*> our_displays;
XErrorHandler previous_handler = nullptr;

// Xlib calls this for errors on any connection in the process, so the display decides who answers.
// Code here that needs to know whether a request failed must therefore ask the server afterwards,
// as make_window does.
int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler next = nullptr;
    {
        std::lock_guard lock(errors_mutex);
        if (std::find(our_displays.begin(), our_displays.end(), display) != our_displays.end()) return 0;
        next = previous_handler;
    }
    // Called after the lock is released, so a slow handler, or one that leads back into this code,
    // does not hold errors_mutex.
    return next != nullptr ? next(display, event) : 0;
}

Display* open_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    std::lock_guard lock(errors_mutex);
    // Only the first connection installs the handler. Doing it again for a second one would store
    // on_x_error as its own predecessor, and a foreign error would then call itself without end.
    if (our_displays.empty()) previous_handler = XSetErrorHandler(on_x_error);
    our_displays.push_back(display);
    return display;
}

void close_display(Display* display) {
    // Brings in errors still on their way while the display is listed, so they are dropped rather
    // than handed to the host's handler. It must stay outside the lock, because on_x_error takes
    // the same mutex on this thread.
    XSync(display, False);
    {
        std::lock_guard lock(errors_mutex);
        our_displays.erase(std::remove(our_displays.begin(), our_displays.end(), display), our_displays.end());
        if (our_displays.empty()) {
            // When another handler was put in after ours, it stays.
            const XErrorHandler current = XSetErrorHandler(previous_handler);
            // XSetErrorHandler returns the handler it replaced, which is how a later one is
            // noticed and put back.
            if (current != on_x_error) XSetErrorHandler(current);
            previous_handler = nullptr;
        }
    }
    XCloseDisplay(display);
}

// --- The run loop's clients ---

template <class I>
class Client : public I {
public:
    // Takes no ownership of the window. The window outlives this pointer because tear_down clears
    // it before deleting the window.
    explicit Client(Window* w) : window(w) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (iids::FUnknown.is(iid) || own_iid().is(iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        return kNoInterface;
    }
    std::uint32_t addRef() override { return ++refs_; }
    std::uint32_t release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Null once tear_down has run. The host may hold a reference longer than that, and its calls
    // then do nothing.
    Window* window;

protected:
    virtual ~Client() = default;
    [[nodiscard]] virtual const Uid& own_iid() const = 0;

private:
    // Starts at 1 for the reference that attached creates with new and tear_down releases; the run
    // loop's own references come on top.
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace

// The host's run loop calls this at the TICK_MS period. It is the caller that lets serve draw
// queued input and due frames.
class Tick final : public Client<linux_ui::ITimerHandler> {
public:
    using Client::Client;
    void onTimer() override {
        // The window may go inside (and unregister this object): it lives to the end.
        addRef();
        // No exception may cross the plug-in interface into the host.
        try {
            if (window != nullptr) window->serve(true);
        } catch (...) {
        }
        release();
    }

private:
    [[nodiscard]] const Uid& own_iid() const override { return iids::ITimerHandler; }
};

// Called when the X connection's descriptor has something to read. It passes false to serve, so
// events are taken in at once while ordinary drawing waits for Tick.
class Wake final : public Client<linux_ui::IEventHandler> {
public:
    using Client::Client;
    void onFDIsSet(int) override {
        // As in Tick, serve can end in tear_down, which gives up the window's reference while this
        // call is still running.
        addRef();
        try {
            if (window != nullptr) window->serve(false);
        } catch (...) {
        }
        release();
    }

private:
    [[nodiscard]] const Uid& own_iid() const override { return iids::IEventHandler; }
};

namespace {

// A code point typed as text: a scalar value from U+0020 on, outside U+007F..U+009F.
std::string text_of(unsigned long keysym) {
    // Latin-1 keysyms equal their code points; other Unicode characters are keysyms offset by
    // 0x01000000, so 0x010020AC is U+20AC. Keysyms outside both ranges, such as function keys,
    // give no text.
    char32_t c = 0;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        c = static_cast<char32_t>(keysym);
    else if (keysym >= 0x01000100 && keysym <= 0x0110FFFF)
        c = static_cast<char32_t>(keysym - 0x01000000);
    else
        return {};
    // The second range also spans the surrogates: 0x0100D800 would become U+D800, which is not a
    // character and has no UTF-8 form.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {};
    std::string out;
    rhombel_core::append_utf8(out, c);
    return out;
}

// Takes the unshifted keysym that drain looks up. Keys not listed give nothing here but can still
// produce text through text_of.
std::optional<Key> key_of(unsigned long keysym) {
    switch (keysym) {
        case XK_BackSpace: return Key::Backspace;
        case XK_Tab:
        case XK_ISO_Left_Tab: return Key::Tab;
        case XK_Return:
        case XK_KP_Enter: return Key::Enter;
        case XK_Escape: return Key::Escape;
        case XK_space: return Key::Space;
        case XK_Prior: return Key::PageUp;
        case XK_Next: return Key::PageDown;
        case XK_End: return Key::End;
        case XK_Home: return Key::Home;
        case XK_Left: return Key::Left;
        case XK_Up: return Key::Up;
        case XK_Right: return Key::Right;
        case XK_Down: return Key::Down;
        case XK_Delete: return Key::Delete;
        case XK_r:
        case XK_R: return Key::R;
        case XK_a:
        case XK_A: return Key::A;
        case XK_F1: return Key::F1;
        case XK_F2: return Key::F2;
        default: return std::nullopt;
    }
}

// round(v) half away from zero, saturating at the largest 32-bit integer.
std::int32_t saturating_round(float v) {
    const float r = std::round(v);
    // Tested before the cast, because converting a float outside the integer's range is undefined.
    // Written as a negated comparison so that NaN ends up here too. 2147483648 is used because the
    // largest 32-bit integer has no exact float form.
    if (!(r < 2147483648.0f)) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

// --- Attaching ---

struct Attach {
    // Filled step by step by make_window, so the destructor can tell from what is set how far it
    // came. A null display means there is nothing to undo, either because none was opened or
    // because attached has moved it to a Window.
    Display* display = nullptr;
    ::Window handle = 0;
    Colormap colormap = 0;
    GLXContext gl = nullptr;
    ImGuiContext* imgui = nullptr;
    bool painter = false;

    // Undoes a failed attachment.
    ~Attach() {
        if (display == nullptr) return;
        if (gl != nullptr) {
            if (imgui != nullptr) {
                // The painter frees OpenGL objects, so this window's context must be current. Its
                // own data hang on the toolkit's context, so that one is selected too and
                // destroyed only afterwards.
                Current current(display, handle, gl);
                ImGuiContext* before = ImGui::GetCurrentContext();
                ImGui::SetCurrentContext(imgui);
                if (painter) ImGui_ImplOpenGL3_Shutdown();
                ImGui::DestroyContext(imgui);
                // A context that was just destroyed must not be left as the current one.
                ImGui::SetCurrentContext(before == imgui ? nullptr : before);
            }
            glXDestroyContext(display, gl);
        }
        if (handle != 0) XDestroyWindow(display, handle);
        if (colormap != 0) XFreeColormap(display, colormap);
        // Last, because every release above goes through this connection.
        close_display(display);
    }
};

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

// Makes the child window with its GLX context, the toolkit's context and its painter.
rhombel_core::Status make_window(Attach& a, ::Window parent, std::int32_t width, std::int32_t height) {
    // Each resource goes into `a` as soon as it exists, so any return with a failure below leaves
    // the clean-up to Attach's destructor.
    a.display = open_display();
    if (a.display == nullptr) return fail("the window could not be made");
    Display* d = a.display;
    const int screen = DefaultScreen(d);

    // Pairs of attribute and value, ended by None: a double-buffered true colour surface for
    // windows, with at least 8 bits for each of red, green and blue.
    const int wanted[] = {GLX_X_RENDERABLE,
                          True,
                          GLX_DRAWABLE_TYPE,
                          GLX_WINDOW_BIT,
                          GLX_RENDER_TYPE,
                          GLX_RGBA_BIT,
                          GLX_X_VISUAL_TYPE,
                          GLX_TRUE_COLOR,
                          GLX_RED_SIZE,
                          8,
                          GLX_GREEN_SIZE,
                          8,
                          GLX_BLUE_SIZE,
                          8,
                          GLX_DOUBLEBUFFER,
                          True,
                          None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, screen, wanted, &count);
    if (configs == nullptr || count == 0) {
        if (configs != nullptr) XFree(configs);
        return fail("no OpenGL surface for the window");
    }
    // The first configuration whose visual has the screen's depth, so that the child
    // matches an ordinary parent.
    GLXFBConfig config = configs[0];
    XVisualInfo* visual = nullptr;
    for (int i = 0; i < count; ++i) {
        XVisualInfo* v = glXGetVisualFromFBConfig(d, configs[i]);
        if (v == nullptr) continue;
        // The last configuration is taken whatever its depth, so an unusual screen depth does not
        // by itself prevent a window. Visuals passed over are freed, and the chosen one is kept
        // until the window is made.
        if (v->depth == DefaultDepth(d, screen) || i == count - 1) {
            config = configs[i];
            visual = v;
            break;
        }
        XFree(v);
    }
    XFree(configs);
    if (visual == nullptr) return fail("no OpenGL surface for the window");

    // A window whose visual differs from its parent's cannot inherit the parent's colormap or
    // border. Without both set explicitly, the server would refuse the window with BadMatch.
    a.colormap = XCreateColormap(d, parent, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = a.colormap;
    attributes.border_pixel = 0;
    // With no background the server does not clear exposed areas before they are drawn, which
    // would show as flicker.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | LeaveWindowMask | EnterWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | VisibilityChangeMask;
    a.handle = XCreateWindow(d, parent, 0, 0, static_cast<unsigned>(std::max(width, 1)),
                             static_cast<unsigned>(std::max(height, 1)), 0, visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(visual);
    // XCreateWindow returns an id before the server has seen the request, and on_x_error drops any
    // refusal. Only after a round trip does asking for the attributes show whether the window
    // exists, for instance when the parent is not valid.
    XSync(d, False);
    XWindowAttributes check{};
    if (a.handle == 0 || XGetWindowAttributes(d, a.handle, &check) == 0) {
        // Cleared so that the destructor does not try to destroy a window that was never made.
        a.handle = 0;
        return fail("the window could not be made");
    }
    XStoreName(d, a.handle, "Rhombel");

    const auto create = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (create == nullptr) return fail("no OpenGL for the window: {}", "no glXCreateContextAttribsARB");
    // OpenGL 3.2 core, the version that goes with the shader header "#version 150" given to the
    // painter below.
    const int version[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                           3,
                           GLX_CONTEXT_MINOR_VERSION_ARB,
                           2,
                           GLX_CONTEXT_PROFILE_MASK_ARB,
                           GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                           GLX_CONTEXT_FLAGS_ARB,
                           GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                           None};
    a.gl = create(d, config, nullptr, True, version);
    XSync(d, False);
    if (a.gl == nullptr) return fail("no OpenGL for the window: {}", "no OpenGL 3.2 core context");

    {
        Current current(d, a.handle, a.gl);
        if (!current.ok) return fail("no OpenGL for the window: {}", "the context cannot be made current");
        ImGuiContext* before = ImGui::GetCurrentContext();
        a.imgui = ImGui::CreateContext();
        a.painter = ImGui_ImplOpenGL3_Init("#version 150");
        ImGui::SetCurrentContext(before);
        if (!a.painter) return fail("the screen cannot be drawn with this OpenGL: {}", "the painter's set-up failed");
    }
    rhombel::live::hosted::Hosted::prepare(a.imgui);
    // Mapped last, once the context and painter are ready, so a failure above never shows an empty
    // window.
    XMapWindow(d, a.handle);
    XFlush(d);
    return {};
}

}  // namespace

// Turns one key event into no, one or two records: the key from the unshifted keysym, the text
// from the typed one. Plain "a" gives only text, Ctrl+A only the key A, and a press of Space both
// the key and " ".
std::deque<In> key_records(unsigned long keysym, unsigned long typed, bool pressed, bool ctrl, bool alt) {
    std::deque<In> out;
    const std::optional<Key> key = key_of(keysym);
    if (alt) {
        // With Alt held only Page Up and Page Down count (with their Alt).
        if (key == Key::PageUp || key == Key::PageDown) {
            In in;
            in.kind = In::Kind::Key;
            in.pressed = pressed;
            in.alt = true;
            in.key = *key;
            out.push_back(in);
        }
        return out;
    }
    // R and A count as keys only with Ctrl; without it they are just letters to type.
    if (key && ((*key != Key::R && *key != Key::A) || ctrl)) {
        In in;
        in.kind = In::Kind::Key;
        in.pressed = pressed;
        in.key = *key;
        out.push_back(in);
    }
    // Text comes with the press; Ctrl with a key types a control character, which is
    // dropped.
    if (pressed && !ctrl) {
        if (std::string text = text_of(typed); !text.empty()) {
            In in;
            in.kind = In::Kind::Text;
            in.text = std::move(text);
            out.push_back(in);
        }
    }
    return out;
}

// Keeps the left and top edges and moves the other two. The width is held to 640..6400 and the
// height follows at 938:1600, so a proposal 200 wide becomes 640 by 375 (375.2 rounded) and one
// 1600 wide gets 938.
void constrain(ViewRect& rect) noexcept {
    // Subtracted in 64 bits, since edges far apart would overflow 32. A rectangle with its edges
    // swapped gives a negative width, which the clamp raises to 640.
    const std::int64_t proposed = static_cast<std::int64_t>(rect.right) - rect.left;
    const auto width = static_cast<std::int32_t>(std::clamp<std::int64_t>(proposed, 640, 6400));
    rect.right = rect.left + width;
    const std::int32_t height = saturating_round(938.0f * static_cast<float>(width) / 1600.0f);
    rect.bottom = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(rect.top) + height, std::numeric_limits<std::int32_t>::max()));
}

// Brings the level into 1..3, so 0 becomes 1 and 5 becomes 3. It locks kept itself, so the caller
// must not hold that mutex.
void fit_level(Locked<std::optional<Kept>>& kept, std::uint8_t level) {
    std::lock_guard lock(kept.mutex);
    if (!kept.value || !kept.value->hosted) return;
    kept.value->hosted->gui->slider_level = level == 0 ? 1 : std::min<std::uint8_t>(level, 3);
}

// --- The view ---

View::View(KeptRef k, HostRef h) : kept(std::move(k)), host(std::move(h)) {}

// The host may drop the view without calling removed, so a window still open is closed here.
View::~View() {
    if (window != nullptr) tear_down(window, false);
    if (frame != nullptr) frame->release();
}

tresult View::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (iids::FUnknown.is(iid) || iids::IPlugView.is(iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

std::uint32_t View::addRef() { return ++refs_; }

std::uint32_t View::release() {
    const std::uint32_t left = --refs_;
    if (left == 0) {
        try {
            delete this;
        } catch (...) {
        }
    }
    return left;
}

tresult View::isPlatformTypeSupported(FIDString type) {
    // Compared as a string_view, by content, because the host passes its own copy of the name.
    // Null is refused first, as a string_view cannot be built from it.
    return type != nullptr && std::string_view(type) == kPlatformTypeX11EmbedWindowID ? kResultTrue : kResultFalse;
}

tresult View::attached(void* parent, FIDString type) {
    try {
        // Refuses a second attachment while a window is open. The host must also have called
        // setFrame before, as the run loop is reached through the frame.
        if (isPlatformTypeSupported(type) != kResultTrue || window != nullptr || parent == nullptr) return kResultFalse;
        // The timer and the connection's events come from the host's run loop.
        IPlugFrame* f = frame;
        if (f == nullptr) return kResultFalse;
        void* got = nullptr;
        if (f->queryInterface(reinterpret_cast<const char*>(iids::IRunLoop.bytes.data()), &got) != kResultOk ||
            got == nullptr)
            return kResultFalse;
        // queryInterface handed over a reference. It is released here if the window cannot be
        // made; otherwise it passes to the Window, and tear_down releases it.
        auto* loop = static_cast<linux_ui::IRunLoop*>(got);

        Attach a;
        if (!make_window(a, static_cast<::Window>(reinterpret_cast<std::uintptr_t>(parent)), width, height)) {
            loop->release();
            return kResultFalse;
        }
        auto* w = new Window;
        w->imgui = std::exchange(a.imgui, nullptr);
        w->painter = a.painter;
        // A deadline of now makes the first timer tick draw.
        w->start = w->deadline = w->last_frame = Clock::now();
        w->kept = kept;
        w->host = host;
        // With its display gone, Attach's destructor returns at once, which leaves the window,
        // colormap and OpenGL context to the Window.
        w->display = std::exchange(a.display, nullptr);
        w->handle = a.handle;
        w->colormap = a.colormap;
        w->gl = a.gl;
        w->width = static_cast<std::uint32_t>(std::max(width, 1));
        w->height = static_cast<std::uint32_t>(std::max(height, 1));
        w->view = this;
        const KeySym modifiers[6] = {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R};
        for (std::size_t i = 0; i < 6; ++i) w->modifier_codes[i] = XKeysymToKeycode(w->display, modifiers[i]);
        w->loop = loop;
        w->tick = new Tick(w);
        w->wake = new Wake(w);
        window = w;
        w->look();
        if (loop->registerTimer(w->tick, TICK_MS) != kResultOk ||
            loop->registerEventHandler(w->wake, ConnectionNumber(w->display)) != kResultOk) {
            // From here on the Window owns everything, so tear_down undoes the attachment,
            // including `window`, and a later attempt can start anew.
            tear_down(w, false);
            return kResultFalse;
        }
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult View::removed() {
    try {
        // Taken out first, so a repeated call finds no window and still answers kResultOk.
        if (Window* w = std::exchange(window, nullptr)) tear_down(w, false);
    } catch (...) {
    }
    return kResultOk;
}

// Wheel and keys reach the editor as X events of its own window, read in drain, so the host is
// told these calls were not used.
tresult View::onWheel(float) { return kResultFalse; }
tresult View::onKeyDown(char16, std::int16_t, std::int16_t) { return kResultFalse; }
tresult View::onKeyUp(char16, std::int16_t, std::int16_t) { return kResultFalse; }

tresult View::getSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = ViewRect{0, 0, width, height};
    return kResultOk;
}

tresult View::onSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    // At least 1, because X refuses a window with a zero side. The size is kept even without a
    // window, for getSize and for the next attachment.
    width = static_cast<std::int32_t>(std::max<std::int64_t>(static_cast<std::int64_t>(size->right) - size->left, 1));
    height = static_cast<std::int32_t>(std::max<std::int64_t>(static_cast<std::int64_t>(size->bottom) - size->top, 1));
    if (window != nullptr) {
        // The Window's own width and height are not set here; they follow in drain when the server
        // reports the new size with ConfigureNotify.
        XResizeWindow(window->display, window->handle, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(window->display);
    }
    return kResultOk;
}

tresult View::onFocus(TBool) { return kResultOk; }

tresult View::setFrame(IPlugFrame* f) {
    // The new reference is taken before the old one is dropped, so that setting the same frame
    // again cannot destroy it. Null takes the frame away.
    if (f != nullptr) f->addRef();
    IPlugFrame* old = std::exchange(frame, f);
    if (old != nullptr) old->release();
    return kResultOk;
}

tresult View::canResize() { return kResultTrue; }

tresult View::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) return kInvalidArgument;
    constrain(*rect);
    return kResultOk;
}

// Asks the host for the size that suits the application's current slider level: the same width,
// with the height at 938:1600. The level is applied before the question and put back if the host
// does not agree.
void View::resize_request() {
    std::uint8_t new_level = 0, old_level = 0;
    {
        std::lock_guard lock(kept->mutex);
        if (!kept->value || !kept->value->hosted) return;
        new_level = kept->value->hosted->app().sliders;
        old_level = kept->value->hosted->gui->slider_level;
    }
    // The lock has ended by here because fit_level takes the same mutex, and because the host may
    // call back into the view while it answers.
    ViewRect target{0, 0, width, saturating_round(938.0f * static_cast<float>(width) / 1600.0f)};
    fit_level(*kept, new_level);
    if (frame == nullptr || frame_borrowed) {
        fit_level(*kept, old_level);
        return;
    }
    IPlugFrame* f = nullptr;
    frame_borrowed = true;
    f = frame;
    // Holds the frame through the call, since the host may replace it with setFrame before
    // resizeView returns.
    f->addRef();
    frame_borrowed = false;
    const tresult answer = f->resizeView(this, &target);
    f->release();
    if (answer != kResultTrue) fit_level(*kept, old_level);
}

// --- The window ---

bool Window::drain() {
    // Handles what is waiting and returns without blocking. A result of false means this window
    // has been deleted, so the caller must not touch its members again.
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.xany.window != handle) {
            // An ancestor was mapped, unmapped or given another parent.
            if (e.type == MapNotify || e.type == UnmapNotify || e.type == ReparentNotify) look();
            continue;
        }
        switch (e.type) {
            case MapNotify:
            case UnmapNotify:
            case ReparentNotify: look(); break;
            case VisibilityNotify:
                covered = e.xvisibility.state == VisibilityFullyObscured;
                look();
                break;
            case DestroyNotify:
                // The host destroyed its window (and ours with it) before removing the view.
                if (e.xdestroywindow.window == handle) {
                    // The window is already gone on the server, so it must not be destroyed or
                    // drawn to again. This deletes the object the loop runs in, hence the
                    // immediate return.
                    tear_down(this, true);
                    return false;
                }
                break;
            case ConfigureNotify:
                width = static_cast<std::uint32_t>(std::max(e.xconfigure.width, 1));
                height = static_cast<std::uint32_t>(std::max(e.xconfigure.height, 1));
                // A new size needs a new frame, which the next timer tick draws.
                deadline = Clock::now();
                break;
            case Expose:
                // An exposure can come as several rectangles; count tells how many are still to
                // follow, so one draw on the last covers them all. This draw does not wait for the
                // timer.
                if (e.xexpose.count == 0) draw();
                break;
            case MotionNotify: {
                In in;
                in.kind = In::Kind::Move;
                in.x = static_cast<float>(e.xmotion.x);
                in.y = static_cast<float>(e.xmotion.y);
                queue.push_back(in);
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                const bool pressed = e.type == ButtonPress;
                const unsigned b = e.xbutton.button;
                if (b == Button4 || b == Button5) {
                    // X reports each wheel step as a press and a release, so counting both would
                    // double the movement.
                    if (pressed) {
                        In in;
                        in.kind = In::Kind::Wheel;
                        in.lines = b == Button4 ? 1.0f : -1.0f;
                        queue.push_back(in);
                    }
                    break;
                }
                if (b != Button1 && b != Button2 && b != Button3) break;
                // The pointer stays with the window while a button is held (X's own grab).
                if (pressed) XSetInputFocus(display, handle, RevertToParent, CurrentTime);
                In in;
                in.kind = In::Kind::Button;
                in.x = static_cast<float>(e.xbutton.x);
                in.y = static_cast<float>(e.xbutton.y);
                // X numbers the middle button 2 and the right one 3. Here left, right and middle
                // become 0, 1 and 2, the order the toolkit uses.
                in.button = b == Button1 ? 0 : b == Button3 ? 1 : 2;
                in.pressed = pressed;
                queue.push_back(in);
                break;
            }
            case LeaveNotify:
                // Grabs starting and ending also send LeaveNotify, with other modes, though the
                // pointer has not moved out.
                if (e.xcrossing.mode == NotifyNormal) {
                    In in;
                    in.kind = In::Kind::Leave;
                    queue.push_back(in);
                }
                break;
            case KeyPress:
            case KeyRelease: {
                // Index 0 ignores Shift, so a shortcut is the same key with or without it.
                // XLookupString applies the modifiers and gives the keysym for text; the bytes it
                // writes are not used.
                const KeySym plain = XLookupKeysym(&e.xkey, 0);
                KeySym typed = NoSymbol;
                char ignored[32];
                XLookupString(&e.xkey, ignored, sizeof ignored, &typed, nullptr);
                const bool ctrl = (e.xkey.state & ControlMask) != 0;
                const bool alt = (e.xkey.state & Mod1Mask) != 0;
                for (In& in : key_records(plain, typed, e.type == KeyPress, ctrl, alt)) queue.push_back(std::move(in));
                break;
            }
            default: break;
        }
    }
    return true;
}

// Finds the windows above this one and watches them. A window is viewable only while all its
// ancestors are mapped, and a change to one of them sends this window no event of its own.
void Window::look() {
    const bool was = shown();
    std::vector<::Window> chain;
    for (::Window at = handle;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, at, &root, &parent, &children, &count) == 0) break;
        if (children != nullptr) XFree(children);
        // Stops below the root: with the editor in P, P in T and T on the root, the chain is P, T.
        // A failed query ends the walk with what was found so far.
        if (parent == 0 || parent == root) break;
        chain.push_back(parent);
        at = parent;
    }
    // Only this connection's selection changes: the host's own stays as it is.
    for (const ::Window a : ancestors)
        if (std::find(chain.begin(), chain.end(), a) == chain.end()) XSelectInput(display, a, NoEventMask);
    // StructureNotifyMask reports mapping, unmapping and reparenting, which bring drain back here
    // to read the chain again.
    for (const ::Window a : chain) XSelectInput(display, a, StructureNotifyMask);
    ancestors = std::move(chain);
    // Read after the selections, so that a change in between is not missed.
    XWindowAttributes attributes{};
    viewable = XGetWindowAttributes(display, handle, &attributes) != 0 && attributes.map_state == IsViewable;
    if (shown() && !was) deadline = Clock::now();
}

bool Window::serve(bool from_timer) {
    // The timer drains as well, because round trips such as those in look can move events from the
    // socket into Xlib's queue, where the descriptor no longer announces them.
    if (!drain()) return false;
    while (posted > 0) {
        --posted;
        if (view == nullptr) continue;
        view->resize_request();
        // The host may have removed the view from inside its answer.
        if (view == nullptr || view->window != this) return false;
    }
    // However many events arrive, their records wait in the queue for one draw per tick.
    if (from_timer && (!queue.empty() || Clock::now() >= deadline)) draw();
    // Xlib buffers requests, and without this some could wait until the next call that happens to
    // send them.
    XFlush(display);
    return true;
}

// Ends a window in a fixed order: it leaves the view and the run loop, then frees the toolkit and
// OpenGL, then the X resources. `w` is deleted, so no caller may use it afterwards. Pass
// window_gone when the server has already destroyed the window.
void tear_down(Window* w, bool window_gone) {
    if (w->view != nullptr && w->view->window == w) w->view->window = nullptr;
    w->view = nullptr;
    if (w->loop != nullptr) {
        // Done while the display is still open, since the host watches its descriptor.
        w->loop->unregisterTimer(w->tick);
        w->loop->unregisterEventHandler(w->wake);
        w->loop->release();
        w->loop = nullptr;
    }
    // Cleared before the references are dropped, because the run loop or a call still under way
    // may keep either object alive.
    w->tick->window = nullptr;
    w->wake->window = nullptr;
    w->tick->release();
    w->wake->release();
    {
        // With the window gone there is no drawable to make current: no context is
        // current while the painter lets go (so nothing of the host's is touched), and
        // the context's objects go with the context.
        std::optional<Current> current;
        if (!window_gone) {
            current.emplace(w->display, w->handle, w->gl);
            if (!current->ok) current.reset();
        }
        if (!current) current.emplace(w->display, None, nullptr);
        ImGuiContext* before = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(w->imgui);
        rhombel::live::gui::drop_icon();
        // Needs w->imgui to be current and not yet destroyed, as the painter's data are stored
        // there.
        if (w->painter) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(w->imgui);
        ImGui::SetCurrentContext(before == w->imgui ? nullptr : before);
    }
    glXDestroyContext(w->display, w->gl);
    if (!window_gone) XDestroyWindow(w->display, w->handle);
    XFreeColormap(w->display, w->colormap);
    // Also takes the display off the error handler's list, so it comes after every request that
    // could fail.
    close_display(w->display);
    delete w;
}

}  // namespace rhombel_vst::view
