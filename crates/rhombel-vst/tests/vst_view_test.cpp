// The editor view's answers that need no window: platform types, sizes and their
// constraint, the key records of the child window, and the edit notice to the host.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rhombel_vst/view.hpp"
#include "rhombel_vst/vst3/iids.hpp"

namespace {

using namespace rhombel_vst;
using namespace rhombel_vst::vst3;
using view::In;
using view::Key;

// A view as createView makes it, with empty shared records; released at the end.
struct Made {
    // The shared records start empty, so the sizes the tests see come from the view itself. The
    // view starts with one reference, which the destructor gives back; a test that gains another
    // must release it.
    view::View* v = new view::View(std::make_shared<Locked<std::optional<Kept>>>(), std::make_shared<Locked<Host>>());
    ~Made() { v->release(); }
};

TEST(EditorView, PlatformTypesAndSizes) {
    Made m;
    EXPECT_EQ(m.v->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    // Near misses of the one accepted name: a trailing space, other letter case, a shortened form,
    // then other platforms' names and an empty string. The parent value 1 is no real window, so
    // attached must refuse before using it.
    for (const char* other : {"X11EmbedWindowID ", "x11embedwindowid", "X11", "HWND", "NSView", ""}) {
        EXPECT_EQ(m.v->isPlatformTypeSupported(other), kResultFalse) << other;
        EXPECT_EQ(m.v->attached(reinterpret_cast<void*>(1), other), kResultFalse) << other;
    }
    EXPECT_EQ(m.v->isPlatformTypeSupported(nullptr), kResultFalse);
    // Without a frame there is no run loop to drive a window.
    EXPECT_EQ(m.v->attached(reinterpret_cast<void*>(1), "X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(m.v->window, nullptr);

    // Filled with nines so that an edge getSize left unwritten would show.
    ViewRect r{9, 9, 9, 9};
    EXPECT_EQ(m.v->getSize(&r), kResultOk);
    EXPECT_EQ((std::vector{r.left, r.top, r.right, r.bottom}), (std::vector{0, 0, 1200, 704}));
    EXPECT_EQ(m.v->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(m.v->onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(m.v->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(m.v->canResize(), kResultTrue);
    EXPECT_EQ(m.v->onWheel(1), kResultFalse);
    EXPECT_EQ(m.v->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(m.v->onFocus(1), kResultOk);
    // The width is 5 - 10 = -5 and the height 2 - 10 = -8. The call succeeds, and getSize then
    // reports 1 by 1 rather than a negative size.
    ViewRect inverted{10, 10, 5, 2};
    EXPECT_EQ(m.v->onSize(&inverted), kResultOk);
    EXPECT_EQ(m.v->getSize(&r), kResultOk);
    EXPECT_EQ((std::vector{r.right, r.bottom}), (std::vector{1, 1}));

    // A granted interface carries its own reference, released below, while Made keeps the first
    // one. got is set back to null before the refused request, to show that a refusal hands out no
    // pointer.
    void* got = nullptr;
    EXPECT_EQ(m.v->queryInterface(reinterpret_cast<const char*>(iids::IPlugView.bytes.data()), &got), kResultOk);
    EXPECT_EQ(got, static_cast<IPlugView*>(m.v));
    m.v->release();
    got = nullptr;
    EXPECT_EQ(m.v->queryInterface(reinterpret_cast<const char*>(iids::IPlugFrame.bytes.data()), &got), kNoInterface);
    EXPECT_EQ(got, nullptr);
}

// Left and top stay put, the width is held to 640..6400, and the height follows from the width
// alone; the height asked for is ignored. The expected heights fit width * 938 / 1600, rounded to
// nearest: 641 gives 375.8, so 376, and 1200 gives 703.5, so 704. A right edge left of the left
// one counts as too narrow: -50 + 640 = 590. In the last case 2147483000 + 3752 would overflow, so
// the bottom stops at the largest 32-bit value.
TEST(EditorView, SizeConstraintKeepsTheHostLayoutShape) {
    struct Case {
        ViewRect in;
        ViewRect out;
    };
    const std::vector<Case> cases = {
        {{0, 0, 100, 50}, {0, 0, 640, 375}},
        {{0, 0, 10000, 10}, {0, 0, 6400, 3752}},
        {{0, 0, 1600, 1}, {0, 0, 1600, 938}},
        {{0, 0, 1200, 9999}, {0, 0, 1200, 704}},
        {{0, 0, 500, 500}, {0, 0, 640, 375}},
        {{30, 40, 1230, 0}, {30, 40, 1230, 744}},
        {{-50, -20, -60, 0}, {-50, -20, 590, 355}},
        {{0, 0, 641, 0}, {0, 0, 641, 376}},
        {{0, 2147483000, 6400, 0}, {0, 2147483000, 6400, 2147483647}},
    };
    for (const Case& c : cases) {
        ViewRect r = c.in;
        view::constrain(r);
        EXPECT_EQ((std::vector{r.left, r.top, r.right, r.bottom}),
                  (std::vector{c.out.left, c.out.top, c.out.right, c.out.bottom}))
            << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
}

// Writes the records as one comparable line: text as "text:...", keys as their enum number with +
// for a press or - for a release. No records give an empty string, which is how the cases below
// say that a key is ignored.
std::string shown(const std::deque<In>& records) {
    std::string s;
    for (const In& in : records) {
        if (!s.empty()) s += " ";
        if (in.kind == In::Kind::Text)
            s += "text:" + in.text;
        else
            s += "key" + std::to_string(static_cast<int>(in.key)) + (in.pressed ? "+" : "-") + (in.alt ? "alt" : "");
    }
    return s;
}

TEST(EditorView, KeysBecomeTheChildWindowsRecords) {
    const auto k = [](Key key) { return std::to_string(static_cast<int>(key)); };
    struct Case {
        // keysym names the key and typed the symbol it produces, so XK_r with XK_R gives the text
        // "R". Text comes from typed as UTF-8: U+00E9 takes two bytes, U+20AC three and U+1F600
        // four. Space is the case that gives both a key and a text record, and only on the press.
        unsigned long keysym, typed;
        bool pressed, ctrl, alt;
        std::string want;
    };
    const std::vector<Case> cases = {
        {XK_space, XK_space, true, false, false, "key" + k(Key::Space) + "+ text: "},
        {XK_space, XK_space, false, false, false, "key" + k(Key::Space) + "-"},
        {XK_r, XK_r, true, false, false, "text:r"},
        {XK_r, XK_R, true, false, false, "text:R"},
        {XK_r, XK_r, true, true, false, "key" + k(Key::R) + "+"},
        {XK_v, XK_v, true, true, false, ""},  // Ctrl+V pastes nothing
        {XK_Next, XK_Next, true, false, true, "key" + k(Key::PageDown) + "+alt"},
        {XK_Prior, XK_Prior, false, false, true, "key" + k(Key::PageUp) + "-alt"},
        {XK_Home, XK_Home, true, false, true, ""},  // other keys with Alt go to the host
        {XK_a, XK_a, true, false, true, ""},
        {XK_F5, XK_F5, true, false, false, ""},
        {XK_F6, XK_F6, true, false, false, ""},
        {XK_F2, XK_F2, true, false, false, "key" + k(Key::F2) + "+"},
        {XK_Return, XK_Return, true, false, false, "key" + k(Key::Enter) + "+"},
        {XK_Escape, XK_Escape, true, false, false, "key" + k(Key::Escape) + "+"},
        {XK_BackSpace, XK_BackSpace, true, false, false, "key" + k(Key::Backspace) + "+"},
        {XK_e, XK_eacute, true, false, false, "text:\xC3\xA9"},
        {XK_e, 0x010020AC, true, false, false, "text:\xE2\x82\xAC"},      // the euro sign by its Unicode keysym
        {XK_e, 0x0101F600, true, false, false, "text:\xF0\x9F\x98\x80"},  // beyond the first plane
        {XK_e, 0x0100007F, true, false, false, ""},                       // DEL
        {XK_e, 0x01000085, true, false, false, ""},                       // a C1 control
        {XK_e, 0x0100D800, true, false, false, ""},                       // a surrogate half
        {XK_e, XK_e, false, false, false, ""},                            // text only with the press
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(view::key_records(c.keysym, c.typed, c.pressed, c.ctrl, c.alt)), c.want) << c.keysym;
}

// A component handler that writes down what it is told, with or without the second
// handler interface.
class Recorder final : public IComponentHandler, public IComponentHandler2 {
public:
    explicit Recorder(bool second) : second_(second) {}
    std::vector<std::string> log;
    int refs = 1;
    // Each base class has its own subobject, so the cast is needed to hand out the address of the
    // right one. A grant counts a reference that the caller must release.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (second_ && iids::IComponentHandler2.is(iid)) {
            ++refs;
            *obj = static_cast<IComponentHandler2*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }
    // The recorders live on the test's stack, so release only counts and deletes nothing. A count
    // back at 1 shows that the references taken were returned.
    std::uint32_t addRef() override { return static_cast<std::uint32_t>(++refs); }
    std::uint32_t release() override { return static_cast<std::uint32_t>(--refs); }
    tresult beginEdit(ParamID id) override { return note("begin " + std::to_string(id)); }
    tresult performEdit(ParamID id, ParamValue v) override {
        return note("perform " + std::to_string(id) + " " + std::to_string(static_cast<int>(v)));
    }
    tresult endEdit(ParamID id) override { return note("end " + std::to_string(id)); }
    tresult restartComponent(std::int32_t) override { return kResultOk; }
    tresult setDirty(TBool s) override { return note("dirty " + std::to_string(s)); }
    tresult requestOpenEditor(FIDString) override { return kResultOk; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

private:
    tresult note(std::string s) {
        log.push_back(std::move(s));
        return kResultOk;
    }
    bool second_;
};

// Each tell_edit flips the value between 0 and 1, with or without a handler. The first call leaves
// 1, so the calls to full report 0 and then 1, and the one to plain reports 0 again. The dirty
// mark needs the second interface; without it the begin, perform and end calls still arrive in
// order.
TEST(EditorView, AnEditIsToldAfterTheDirtyMarkInsideABeginEndPair) {
    Locked<Host> host;
    view::tell_edit(host);  // no handler: the value flips all the same
    EXPECT_EQ(host.value.edited, 1.0);

    Recorder full(true), plain(false);
    host.value.handler = &full;
    view::tell_edit(host);
    view::tell_edit(host);
    EXPECT_EQ(full.log, (std::vector<std::string>{"dirty 1", "begin 5", "perform 5 0", "end 5", "dirty 1", "begin 5",
                                                  "perform 5 1", "end 5"}));
    EXPECT_EQ(full.refs, 1);
    host.value.handler = &plain;
    view::tell_edit(host);
    EXPECT_EQ(plain.log, (std::vector<std::string>{"begin 5", "perform 5 0", "end 5"}));
    EXPECT_EQ(plain.refs, 1);
}

}  // namespace
