/*
 * Answers two questions about X windows over xcb: which window is in front, and which top-level
 * window and process a given window belongs to. Both functions build a Connection on the stack,
 * give up when it is not up, and then ask the server one blocking round trip at a time. The
 * destructor disconnects on every return path. xcb allocates replies with malloc, so each is held
 * by a unique_ptr that calls std::free.
 */
#include "rhombel/sys/linux/x11_windows.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace rhombel::sys::linux {
namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    Connection() {
        if (const char* d = std::getenv("DISPLAY"); d == nullptr || *d == 0) return;  // no X display
        int screen_number = 0;
        // xcb_connect never gives null: a failed connect yields an error object that must still be
        // disconnected, so c stays set for the destructor.
        c = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(c)) return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // The screen number comes from DISPLAY (":0.1" gives 1). If the list ends first, root
        // stays 0 and up() is false.
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        if (it.rem) root = it.data->root;
    }
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool up() const { return c && !xcb_connection_has_error(c) && root != 0; }

    xcb_atom_t atom(const char* name) const {
        // The 1 asks for existing atoms only: a name nobody has interned gives XCB_ATOM_NONE,
        // which the callers must handle.
        auto cookie = xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A 32-bit property of `w` holding one value of `type`; none when absent or unreadable.
    std::optional<std::uint32_t> card32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const {
        if (property == XCB_ATOM_NONE) return std::nullopt;
        // Offset and length count 32-bit units, so 0, 1 reads just the first value.
        auto cookie = xcb_get_property(c, 0, w, property, type, 0, 1);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
        if (!r || r->format != 32 || r->type != type || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
        std::uint32_t v = 0;
        std::memcpy(&v, xcb_get_property_value(r.get()), sizeof v);
        return v;
    }
};

}  // namespace

std::uint32_t front_window() {
    Connection x;
    if (!x.up()) return 0;
    if (auto active = x.card32(x.root, x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW); active && *active != 0)
        return *active;
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr), &std::free);
    if (!focus) return 0;
    const xcb_window_t w = focus->focus;
    // None, PointerRoot and the root window name no window of anyone's.
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == x.root) return 0;
    return w;
}

std::optional<WindowFacts> window_facts(std::uint32_t w) {
    if (w == 0) return std::nullopt;
    Connection x;
    if (!x.up()) return std::nullopt;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr), &std::free);
    if (!attributes) return std::nullopt;  // gone (BadWindow)
    const xcb_atom_t wm_state = x.atom("WM_STATE");
    xcb_window_t top = w;
    // A handful of levels at most in practice; the bound keeps a strange tree from looping.
    for (int depth = 0; depth < 64; ++depth) {
        if (wm_state != XCB_ATOM_NONE) {
            // Zero length fetches no data: a missing property answers with type none, which is all
            // the test needs.
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> state(
                xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, top, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                                       nullptr),
                &std::free);
            if (state && state->type != XCB_ATOM_NONE) break;  // managed: a top-level
        }
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(x.c, xcb_query_tree(x.c, top), nullptr), &std::free);
        // The root itself has no parent. If a window vanishes during the walk, the last one
        // reached stands as the top.
        if (!tree || tree->parent == XCB_NONE || tree->parent == x.root) break;
        top = tree->parent;
    }
    return WindowFacts{top, x.card32(top, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL)};
}

}  // namespace rhombel::sys::linux
