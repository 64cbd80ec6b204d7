// The main screen on a toolkit context without a window: its texts, the keyboard's
// geometry, the kit picture, and clicks, drags and keys through the frame step.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "support/threaded.hpp"
#include "window_frames.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/base/frame_math.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/keytake/playing.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/transport.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/video/hand/running.hpp"

namespace rhombel::live::gui {
namespace {

TEST(ScreenTexts, TimesRoundToTenthsBeforeMinutesAreSplit) {
    const std::pair<double, const char*> cases[] = {{65.3, "1:05.3"},  {5, "0:05.0"},     {0, "0:00.0"},
                                                    {59.96, "1:00.0"}, {59.94, "0:59.9"}, {3725.5, "62:05.5"},
                                                    {-2, "0:00.0"},    {119.95, "2:00.0"}};
    for (const auto& [t, want] : cases) EXPECT_EQ(time_text(t), want) << t;
}

TEST(ScreenTexts, RecordAndFilesButtons) {
    using rhombel_core::loudness::FileLevel;
    EXPECT_EQ(record_label(player::TAKE_IDLE, 0), "\xE2\x97\x8F Record");
    EXPECT_EQ(record_label(player::TAKE_ARMED, 0), "\xE2\x97\x8F ARMED: play");
    EXPECT_EQ(record_label(player::TAKE_RECORDING, 65.5), "\xE2\x97\x8F REC 1:05.5 (stop)");
    EXPECT_EQ(files_label(FileLevel::Lufs(-14), false), "Files: -14 LUFS, fade out\xE2\x80\xA6");
    EXPECT_EQ(files_label(FileLevel::Lufs(-20), false), "Files: custom, fade out\xE2\x80\xA6");
    EXPECT_EQ(files_label(FileLevel::Peak(), true), "Files: peak -1 dB, ring out\xE2\x80\xA6");
    EXPECT_EQ(files_label(FileLevel::EngineLevel(), false), "Files: engine level, fade out\xE2\x80\xA6");
}

// While a video is made the video button shows how far it is, the job's share done in
// whole percent, rounded down: 999 per mille is 99 %.
THREADED_TEST(ScreenTexts, TheVideoButtonShowsTheJobsProgress) {
    auto app = App::detached(*player_preset("default"), "Vororor Ida", 48000);
    EXPECT_EQ(video_label(*app), "Make video\u2026");
    // A job whose song is missing ends at once and never writes its progress record.
    video::make::Job job;
    job.midi = "/nonexistent/song.mid";
    app->video = video::hand::Running::start(std::move(job), video::hand::Answer());
    const std::pair<std::uint32_t, const char*> cases[] = {{0, "Making video 0%\u2026"},
                                                           {355, "Making video 35%\u2026"},
                                                           {999, "Making video 99%\u2026"},
                                                           {1000, "Making video 100%\u2026"}};
    for (const auto& [permille, want] : cases) {
        app->video->progress->permille.store(permille);
        EXPECT_EQ(video_label(*app), want) << permille;
    }
    app->video.reset();
    EXPECT_EQ(video_label(*app), "Make video\u2026");
}

// A message too long for its line: the longest start of whole characters that fits with
// "…" after it, trailing spaces dropped before the "…".
TEST(ScreenTexts, AMessageTooLongForItsLineEndsInAnEllipsis) {
    const auto measure = [](std::string_view t) {
        return 10.0f * static_cast<float>(std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    const struct {
        const char* text;
        float room;
        const char* shown;
    } cases[] = {
        {"Recorded it.", 1000, "Recorded it."},
        {"Recorded it.", 120, "Recorded it."},
        {"abc def ghi", 75, "abc de\u2026"},
        {"abc def ghi", 50, "abc\u2026"},
        {"\u017Dlu \u0165ou\u0165ou", 50, "\u017Dlu\u2026"},
        {"abc", 5, "\u2026"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shortened(c.text, c.room, measure), c.shown) << c.text << " in " << c.room;
}

TEST(ScreenTexts, SlotSummaries) {
    LayerSettings plain;
    EXPECT_EQ(slot_summary(false, plain), "");
    EXPECT_EQ(slot_summary(true, plain), "0 dB");
    LayerSettings s;
    s.octave = 1;
    s.channels = 0b111;
    EXPECT_EQ(slot_summary(true, s), "0 dB, ch 1-3, +1 oct");
    s.level = -6;
    s.delay = 15;
    EXPECT_EQ(slot_summary(false, s), "-6 dB, ch 1-3, +1 oct, +15 ms");
    LayerSettings up;
    up.level = 2.5f;
    EXPECT_EQ(slot_summary(true, up), "+2.5 dB");
}

TEST(ScreenTexts, EverySliderHasItsHint) {
    for (std::string_view key : App::visible(3)) EXPECT_FALSE(hint_of(key).empty()) << key;
    EXPECT_EQ(hint_of("gain"), "The output level, in dB.");
    // A key the hints leave out falls back to the parameter table's help.
    const auto row = Params::index("drum_machine");
    ASSERT_TRUE(row);
    EXPECT_EQ(hint_of("drum_machine"), rhombel_core::params::TABLE[*row].help);
}

TEST(Keyboard, KeysAndVelocitiesUnderThePointer) {
    const Rect k{0, 0, 52 * 28, 84};
    EXPECT_EQ(key_at(k, 28, 1, 0), (KeyHit{21, 4}));            // A0 at its back edge
    EXPECT_EQ(key_at(k, 28, 1, 84), (KeyHit{21, 120}));         // and at its front edge
    EXPECT_EQ(key_at(k, 28, 52 * 28, 84), (KeyHit{108, 120}));  // the right edge is C8
    // The black key after A0 (A#0) spans 28 +- 8.4; its front edge is 0.62 of the height.
    EXPECT_EQ(key_at(k, 28, 28, 0.62f * 84), (KeyHit{22, 120}));
    EXPECT_EQ(key_at(k, 28, 28, 0.62f * 84 + 1).note, 23);  // below it: B0, a white key
    // Between E and F there is no black key: the white key under the pointer plays.
    const float e_f = 28 * 5;  // the boundary after E1 (index 4)
    EXPECT_EQ(key_at(k, 28, e_f - 1, 10).note, 28);
    EXPECT_EQ(key_at(k, 28, e_f + 1, 10).note, 29);
}

TEST(KitPicture, ShrinksByWholeFactorsToTheLargestTexture) {
    const KitPicture full = kit_picture(16384);
    EXPECT_EQ(full.width, 2079);
    EXPECT_EQ(full.height, 756);
    EXPECT_EQ(full.rgba.size(), 2079u * 756u * 4u);
    EXPECT_EQ(full.rgba[3], 255);
    const KitPicture small = kit_picture(100);  // counts as 256: factor 9
    EXPECT_EQ(small.width, 231);
    EXPECT_EQ(small.height, 84);
}

class Screen : public WindowFrames {
protected:
    Screen() {
        gui->action_seen = [this](const Action& a) { seen.push_back(a); };
    }

    // A press at one point, an optional move, and the release there.
    void drag(ImVec2 from, ImVec2 to) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = from;
        frame();
        io.MouseDown[0] = true;
        Input down;
        down.pointer_pressed = true;
        frame(down);
        io.MousePos = to;
        Input moved;
        moved.pointer_moved = true;
        frame(moved);
        io.MouseDown[0] = false;
        frame();
    }
    void click(ImVec2 at) { drag(at, at); }

    std::vector<Action> seen;
};

THREADED_TEST_F(Screen, EverySettingDrawsAtBothSizesAndInAHost) {
    for (std::uint8_t level : {1, 2, 3}) {
        gui->app().sliders = level;
        for (float w : {1600.0f, 800.0f}) {
            Input in;
            in.width = w;
            in.height = w * 0.62f;
            frame(in);
            ASSERT_TRUE(gui->keyboard_rect);
            EXPECT_NEAR(gui->keyboard_rect->width(), 52 * 28, 0.01);
            EXPECT_NEAR(gui->keyboard_rect->bottom, 992 - 4, 0.01);
        }
    }
    gui->app().output_mode = player::HOST;
    frame();
    EXPECT_TRUE(seen.empty());
}

THREADED_TEST_F(Screen, AClickOnACardEditsThatSlot) {
    frame();
    click(ImVec2(600, 186));  // slot B's title line
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, 47);
    EXPECT_EQ(seen[0].slot, 1u);
    seen.clear();
    click(ImVec2(366.5f + 10 + 20, 220));  // slot B's On button
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, 48);
    EXPECT_EQ(seen[0].slot, 1u);
}

THREADED_TEST_F(Screen, TheTimelineSetsTheStartPointWhereThePointerIsLetGo) {
    // On a 1600-wide screen the timeline runs from x 464 to 1236, its inner width 764 from 468.
    struct Case {
        const char* what;
        double duration;
        ImVec2 from, to;
        double start;
    };
    const Case cases[] = {
        {"the middle", 8.0, {850, 100}, {850, 100}, 4.0},
        {"left of the inner margin", 8.0, {466, 100}, {466, 100}, 0.0},
        {"the far right: the whole length", 8.0, {1235, 100}, {1235, 100}, 8.0},
        {"a drag ends where it is let go", 8.0, {600, 100}, {1000, 120}, 8.0 * 532 / 764},
        {"a file without events", 0.0, {850, 100}, {850, 100}, 0.0},
    };
    App& a = gui->app();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clock = std::make_shared<player::SampleClock>(48000, true);
        a.file.reset();
        a.file.emplace(FilePlay{
            .path = "song.mid", .transport = player::Transport::idle(clock, c.duration), .duration = c.duration});
        frame();
        drag(c.from, c.to);
        ASSERT_TRUE(a.file->start_point);
        EXPECT_NEAR(*a.file->start_point, c.start, 1e-6);
        EXPECT_NEAR(a.file->transport.position(), c.start, 1e-4);  // the stopped file shows it
    }
    EXPECT_TRUE(seen.empty());
    // With no file the timeline shows its help and a click there does nothing.
    a.file.reset();
    frame();
    click(ImVec2(850, 100));
    EXPECT_TRUE(seen.empty());
}

THREADED_TEST_F(Screen, TheSwitchChangesTheSlidersShown) {
    gui->app().sliders = 3;
    frame();
    click(ImVec2(1330, 100));
    EXPECT_EQ(gui->app().sliders, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, 24);
    seen.clear();
    click(ImVec2(1330, 100));  // the current level: nothing
    EXPECT_TRUE(seen.empty());
}

THREADED_TEST_F(Screen, DraggingABarSetsTheSliderAndSelectsIt) {
    App& a = gui->app();
    a.sliders = 3;
    a.selected_slider = 3;
    frame();
    // Drums panel, first row (drum_hardness, 0..1): the bar runs from 140 to 438.67.
    drag(ImVec2(200, 303), ImVec2(400, 303));
    EXPECT_EQ(a.selected_slider, 0u);
    EXPECT_NEAR(a.params.get("drum_hardness"), 0.871, 1e-9);
    EXPECT_TRUE(seen.empty());
    // The EQ graph: one drag, one undo entry.
    const std::size_t undo = a.undo.size();
    const float T0 = 246, y0 = T0 + 422, w = (1584 - 24) * 0.25f;
    const float gx0 = 8 + 2 * (w + 8) + 34, gy0 = y0 + 28, gy1 = T0 + 608 - 50;
    drag(ImVec2(gx0 + 5, (gy0 + gy1) / 2), ImVec2(gx0 + 5, gy0));
    EXPECT_EQ(a.undo.size(), undo + 1);
    EXPECT_DOUBLE_EQ(a.params.get("eq_63"), 12.0);
    EXPECT_EQ(*a.selected(), "eq_63");
}

THREADED_TEST_F(Screen, TheKeyboardHoldsAKeyWhileTheButtonIsDown) {
    frame();
    const Rect k = *gui->keyboard_rect;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(k.left + 10, k.bottom - 10);
    frame();
    io.MouseDown[0] = true;
    frame();
    EXPECT_TRUE(gui->key_held);
    io.MousePos = ImVec2(k.left + 10, k.top - 100);  // outside: still held
    frame();
    EXPECT_TRUE(gui->key_held);
    io.MouseDown[0] = false;
    frame();
    EXPECT_FALSE(gui->key_held);
}

THREADED_TEST_F(Screen, KeysReachTheAppThroughTheFrameStep) {
    frame();
    gui->app().sliders = 3;
    Input f2;
    f2.events.emplace_back(Input::Key{RawKey::F2, 0});
    frame(f2);
    EXPECT_EQ(gui->app().sliders, 1);
    Input text;
    text.events.emplace_back(Input::Text{"f", 0});
    frame(text);
    EXPECT_TRUE(gui->app().fine);
    Input c;
    c.events.emplace_back(Input::Key{RawKey::C, 0});  // a plain c comes as text, not as a key
    EXPECT_FALSE(frame(c).close);
    Input ctrl_c;
    ctrl_c.events.emplace_back(Input::Key{RawKey::C, CTRL});
    EXPECT_TRUE(frame(ctrl_c).close);
}

// After snap_glyphs every glyph of the screen at a laptop's zoom covers whole pixels, one
// texel of its bitmap to a pixel (drawn between pixels, a 9-pixel hyphen was smeared over
// two rows at half strength); the other shapes keep their places.
THREADED_TEST_F(Screen, GlyphsLandOnWholePixelsOneTexelToAPixel) {
    gui->app().status = "Saved my-songs/take-1.flac, at ferrowick.com - and = keys";
    Input in;
    in.width = 1280;
    in.height = 720;
    frame(in);
    frame(in);
    ImDrawData& drawn = *ImGui::GetDrawData();
    const float s = gui->scale();
    drawn.FramebufferScale = ImVec2(s, s);  // as the window gives it
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::vector<ImDrawVert> before;
    for (int l = 0; l < drawn.CmdListsCount; ++l)
        before.insert(before.end(), drawn.CmdLists[l]->VtxBuffer.begin(), drawn.CmdLists[l]->VtxBuffer.end());
    snap_glyphs(drawn);
    const auto whole = [](float px) { return std::abs(px - std::round(px)) < 0.01f; };
    int glyphs = 0, moved_others = 0;
    std::size_t at = 0;
    for (int l = 0; l < drawn.CmdListsCount; ++l) {
        const ImDrawList& list = *drawn.CmdLists[l];
        std::vector<bool> glyph(static_cast<std::size_t>(list.VtxBuffer.Size), false);
        for (const ImDrawCmd& cmd : list.CmdBuffer)
            for (unsigned k = 0; k + 6 <= cmd.ElemCount;) {
                const ImDrawIdx* i = list.IdxBuffer.Data + cmd.IdxOffset + k;
                const bool quad =
                    i[1] == i[0] + 1 && i[2] == i[0] + 2 && i[3] == i[0] && i[4] == i[0] + 2 && i[5] == i[0] + 3;
                k += quad ? 6 : 3;
                const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset + (quad ? i[0] : 0);
                if (!quad || cmd.TextureId != atlas.TexID || !(v[0].uv.x < v[1].uv.x && v[0].uv.y < v[3].uv.y))
                    continue;
                for (int c = 0; c < 4; ++c) glyph[cmd.VtxOffset + i[0] + static_cast<unsigned>(c)] = true;
                // Without a renderer every texture id is none: the icon, drawn over its whole
                // texture (and snapped here with the glyphs), is told from a glyph by that.
                if (v[2].uv.x - v[0].uv.x >= 1.0f) continue;
                ++glyphs;
                EXPECT_TRUE(whole(v[0].pos.x * s) && whole(v[0].pos.y * s)) << v[0].pos.x * s << ", " << v[0].pos.y * s;
                EXPECT_NEAR((v[2].pos.x - v[0].pos.x) * s, (v[2].uv.x - v[0].uv.x) * atlas.TexWidth, 0.01f);
                EXPECT_NEAR((v[2].pos.y - v[0].pos.y) * s, (v[2].uv.y - v[0].uv.y) * atlas.TexHeight, 0.01f);
            }
        for (int n = 0; n < list.VtxBuffer.Size; ++n, ++at)
            if (!glyph[static_cast<std::size_t>(n)] &&
                (list.VtxBuffer[n].pos.x != before[at].pos.x || list.VtxBuffer[n].pos.y != before[at].pos.y))
                ++moved_others;
    }
    EXPECT_GT(glyphs, 500);
    EXPECT_EQ(moved_others, 0);
}

// Every punctuation mark of the words and the strong faces survives the smallest zoom the
// window is drawn at (a 1280 x 720 window's, and its smallest size's): a colon's and a
// semicolon's two marks stay apart (DejaVu Sans Bold's own hints merged a colon into one
// stroke at 9 to 10 pixels, "Slot A:" reading "Slot A\u0131"), and a full stop, comma,
// hyphen and apostrophe each keep a pixel a reader sees, in every size the window uses.
THREADED_TEST_F(Screen, PunctuationSurvivesTheSmallestZoom) {
    std::vector<float> sizes;
    for (float size = 11; size <= 18; size += 0.5f) sizes.push_back(size);
    for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT}}) {
        Input in;
        in.width = w;
        in.height = h;
        frame(in);
        for (const Family family : {Family::Proportional, Family::Strong})
            for (const float size : sizes) (void)gui->fonts().get(family, size);
        frame(in);
        frame(in);
        unsigned char* pixels = nullptr;
        int tw = 0, th = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
        for (const Family family : {Family::Proportional, Family::Strong})
            for (const float size : sizes) {
                const ImFont* font = gui->fonts().get(family, size);
                SCOPED_TRACE(testing::Message()
                             << w << " x " << h << (family == Family::Strong ? " strong " : " words ") << size << " at "
                             << font->FontSize << " px");
                // The strongest texel of each of the glyph's rows.
                const auto rows = [&](char c) {
                    std::vector<int> most;
                    const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                    if (g == nullptr) return most;
                    const int x0 = static_cast<int>(std::lround(g->U0 * tw)),
                              x1 = static_cast<int>(std::lround(g->U1 * tw));
                    const int y0 = static_cast<int>(std::lround(g->V0 * th)),
                              y1 = static_cast<int>(std::lround(g->V1 * th));
                    for (int y = y0; y < y1; ++y) {
                        int m = 0;
                        for (int x = x0; x < x1; ++x) m = std::max<int>(m, pixels[(y * tw + x) * 4 + 3]);
                        most.push_back(m);
                    }
                    return most;
                };
                for (const char c : {':', ';'}) {
                    // Two inked runs with a clear row between them.
                    int runs = 0;
                    bool in_run = false;
                    for (const int m : rows(c)) {
                        if (m >= 128 && !in_run) ++runs, in_run = true;
                        if (m < 64) in_run = false;
                    }
                    EXPECT_GE(runs, 2) << "'" << c << "' is one stroke";
                }
                for (const char c : {'.', ',', '-', '\''}) {
                    const std::vector<int> r = rows(c);
                    const int m = r.empty() ? 0 : *std::max_element(r.begin(), r.end());
                    // The words face's apostrophe is a hairline between two columns of pixels.
                    EXPECT_GE(m, family == Family::Proportional && c == '\'' ? 96 : 128) << "'" << c << "' fades";
                }
            }
    }
}

// The status message, as the screen shows it, reads in one place: at the smallest window's, a
// laptop's, the design's and a large screen's sizes, with and without a take's summary,
// every glyph in the message's colour on its line that its clip lets show lies left of
// the key-take row's first label, never under or after the take's buttons and summary.
THREADED_TEST_F(Screen, TheMessageLineReadsInOnePlaceLeftOfTheTakeRow) {
    App& a = gui->app();
    a.status =
        "record: the take's sound could not be written (No space left on device) and is lost; its notes are kept in "
        "2026-12-16_191126_2_notes.mid, in the recordings folder";
    for (const bool summary : {false, true}) {
        if (summary)
            a.key_take = std::make_shared<const keytake::PlayedTake>(
                keytake::PlayedTake{{{0.0, rhombel_core::midi::EventKind::NoteOn(38, 90)},
                                     {0.5, rhombel_core::midi::EventKind::NoteOn(36, 100)}},
                                    3.4});
        for (const auto& [w, h] :
             {std::pair{MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT}, std::pair{1280.0f, 720.0f}, std::pair{1366.0f, 768.0f},
              std::pair{1600.0f, 992.0f}, std::pair{1920.0f, 1080.0f}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << (summary ? " with a take" : ""));
            Input in;
            in.width = w;
            in.height = h;
            frame(in);
            frame(in);
            ASSERT_TRUE(gui->keyboard_rect);
            const float y1 = gui->keyboard_rect->bottom + 4;
            struct Span {
                float from, to;
            };
            std::vector<Span> message, take;
            const ImDrawData& drawn = *ImGui::GetDrawData();
            for (int l = 0; l < drawn.CmdListsCount; ++l) {
                const ImDrawList& list = *drawn.CmdLists[l];
                for (const ImDrawCmd& cmd : list.CmdBuffer)
                    for (unsigned k = 0; k + 6 <= cmd.ElemCount;) {
                        // A glyph: two triangles (a, a+1, a+2) and (a, a+2, a+3).
                        const ImDrawIdx* i = list.IdxBuffer.Data + cmd.IdxOffset + k;
                        const bool quad = i[1] == i[0] + 1 && i[2] == i[0] + 2 && i[3] == i[0] && i[4] == i[0] + 2 &&
                                          i[5] == i[0] + 3;
                        k += quad ? 6 : 3;
                        if (!quad) continue;
                        const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset + i[0];
                        if (v[0].uv.x == v[1].uv.x) continue;  // a filled shape, not a glyph
                        const float middle = (v[0].pos.y + v[2].pos.y) / 2;
                        if (middle < y1 - 109 || middle > y1 - 91) continue;  // not on the message's line
                        const float from = std::max(v[0].pos.x, cmd.ClipRect.x);
                        const float to = std::min(v[2].pos.x, cmd.ClipRect.z);
                        if (to <= from) continue;  // clipped away
                        (v[0].col == ACCENT_YELLOW.packed() ? message : take).push_back({from, to});
                    }
            }
            ASSERT_GT(message.size(), 20u);
            ASSERT_GE(take.size(), summary ? 20u : 10u) << "Rec, Play and Loop";
            float take_left = take.front().from;
            for (const Span& t : take) take_left = std::min(take_left, t.from);
            for (const Span& m : message)
                EXPECT_LE(m.to, take_left) << "a glyph of the message at " << m.from << ".." << m.to
                                           << " beside the take row from " << take_left;
        }
    }
}

THREADED_TEST_F(Screen, ALetterTypedInAListFindsItsRow) {
    frame();
    Dialog::List list;
    list.rows = {{"a", "Alpha"}, {"heading:x", "Studios"}, {"s", "( ) Studio"}, {"w", "Swing"}};
    gui->app().dialog = Dialog{list};
    Input s;
    s.events.emplace_back(Input::Text{"s", 0});
    frame(s);
    EXPECT_EQ(std::get<Dialog::List>(gui->app().dialog->kind).selected, 2u);
    frame(s);
    EXPECT_EQ(std::get<Dialog::List>(gui->app().dialog->kind).selected, 3u);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace rhombel::live::gui
