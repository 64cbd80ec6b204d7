// Every text the window draws, as the glyphs get it. A name from outside (a preset's, a MIDI
// file's, a picture's, a MIDI port's, a video's title) shows on one line and escaped on every
// screen and in every box, whichever way it is drawn, the rest of its line still seen; and
// the notes of the main screen lie over no button or list, in every layout, at the smallest
// windows.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "file_test_support.hpp"
#include "picture_test_support.hpp"
#include "support/threaded.hpp"
#include "window_frames.hpp"
#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel_core/midi/to_smf.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live::gui {
namespace {

namespace fs = std::filesystem;
using Texts = WindowFrames;

// What no drawn text may hold, named; empty when it holds none of it: a control character
// or DEL, a C1 control, a mark of text direction, a line or paragraph separator, a byte
// that is not well-formed UTF-8.
std::string raw_in(std::string_view text) {
    if (!rhombel_core::valid_utf8(text)) return "an ill-formed byte";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return fmt::format("the control character {:#04x}", b);
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return "a C1 control";
    }
    for (const char* mark : {"\u061C", "\u200E", "\u200F", "\u2028", "\u2029", "\u202A", "\u202B", "\u202C", "\u202D",
                             "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"})
        if (text.find(mark) != std::string_view::npos) return "a mark of text direction or a separator";
    return {};
}

bool any_holds(const Drawn& d, std::string_view part) {
    for (const Drawn::Text& t : d.texts)
        if (t.text.find(part) != std::string::npos) return true;
    return false;
}

// A one-hit MIDI file at `path`.
void write_song(const fs::path& path) {
    using rhombel_core::midi::EventKind;
    const auto bytes = rhombel_core::midi::to_smf(std::vector<rhombel_core::midi::SmfEvent>{
        {0, 0, EventKind::NoteOn(38, 100)}, {19200, 0, EventKind::NoteOff(38)}});
    test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// The toolkit's own ways of drawing a text (a label, a button, its painter, a font) and of
// measuring one reach the glyphs through the filter: each draws the escaped text, and a
// text is measured as it is drawn, a cut in it falling between its characters.
THREADED_TEST_F(Texts, TheToolkitDrawsAndMeasuresEveryTextEscaped) {
    frame();  // the fonts
    const std::string raw = "Ev\nil\x1b[2J\a \u202Egpj\xC2\x9B\xFF \u00E9nd";
    const std::string shown = rhombel_core::one_line(raw);
    Drawn drawn;
    // The window's first frame only sizes it; the second draws it.
    for (int pass = 0; pass < 2; ++pass) {
        ImGui::NewFrame();
        if (pass == 1) record_drawing(&drawn);
        ImGui::Begin("texts");
        ImGui::TextUnformatted(raw.c_str());
        (void)ImGui::Button((raw + "##button").c_str());
        ImDrawList* painter = ImGui::GetWindowDrawList();
        painter->AddText(ImVec2(10, 10), IM_COL32_WHITE, raw.c_str());
        ImFont* font = ImGui::GetFont();
        font->RenderText(painter, ImGui::GetFontSize(), ImVec2(10, 30), IM_COL32_WHITE, ImVec4(0, 0, 4000, 4000),
                         raw.data(), raw.data() + raw.size());
        EXPECT_EQ(ImGui::CalcTextSize(raw.c_str()).x, ImGui::CalcTextSize(shown.c_str()).x);
        const char* end = raw.data() + raw.size();
        for (float room = 4; pass == 1 && room < ImGui::CalcTextSize(shown.c_str()).x + 20; room += 7) {
            SCOPED_TRACE(room);
            const char* rest = nullptr;
            (void)font->CalcTextSizeA(ImGui::GetFontSize(), room, 0, raw.data(), end, &rest);
            const char* wrap = font->CalcWordWrapPositionA(1, raw.data(), end, room);
            for (const char* at : {rest, wrap}) {
                ASSERT_TRUE(at >= raw.data() && at <= end);
                EXPECT_TRUE(at == end || (static_cast<unsigned char>(*at) & 0xC0) != 0x80) << at - raw.data();
            }
        }
        ImGui::End();
        record_drawing(nullptr);
        ImGui::Render();
    }
    std::size_t seen = 0;
    for (const Drawn::Text& t : drawn.texts) {
        EXPECT_EQ(raw_in(t.text), "") << t.text;
        if (t.text == shown) ++seen;
    }
    EXPECT_EQ(seen, 4u);
}

// The names of the faults: a preset, a song, a picture, a MIDI port and a video
// title holding a line break, ESC, BEL and a direction override (the song an ill-formed
// byte and a C1 control too), each drawn on the main screen in its three layouts and in
// every box that shows it; no drawn text holds one raw, and each line shows whole.
THREADED_TEST_F(Texts, ANameFromOutsideShowsEscapedOnEveryScreenAndInEveryBox) {
    const test_support::ScratchDir dir;
    const std::string evil = "Ev\nil\x1b[2J\a\u202Egpj";
    const std::string preset = "Kit " + evil, other = "Other " + evil, port = "Line1 " + evil, title = "Title " + evil;
    const fs::path song = dir.path() / ("Song " + evil + "\xFF\xC2\x9B.mid");
    const fs::path picture = dir.path() / ("Pic " + evil + ".png");
    write_song(song);
    test_support::write_file(picture,
                             test_support::png_of(std::vector<std::uint8_t>(std::size_t{64} * 48 * 3, 90), 64, 48, 3));
    // The Make video box keeps its choices in the scratch folder.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> kept_config = config ? std::optional<std::string>(config) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);

    App& a = gui->app();
    a.home = dir.path() / "home";
    fs::create_directories(a.home / "presets");
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [spec, value] : a.params.iter()) values[std::string(spec->name)] = value;
    values["drum_hardness"] = 0.9;
    const fs::path other_file = a.home / "presets" / (other + ".json");
    test_support::write_file(other_file, nlohmann::json{{"base", "default"}, {"params", values}}.dump());
    a.preset_name = preset;
    a.slots[1].preset_name = preset;
    a.slot_on[1] = true;
    a.load_file(song, false);
    ASSERT_TRUE(a.file) << a.status;
    a.status.clear();
    a.reconnect_midi(port);  // a kept input missing at the start
    a.midi_out_port = port;

    Input small;
    small.width = 1120;
    small.height = 680;
    // Draws a few frames, the last one recorded: no drawn text holds a name raw.
    auto drawn = [&](std::string_view what) {
        SCOPED_TRACE(what);
        Drawn d;
        for (int i = 0; i < 3; ++i) frame(small);
        record_drawing(&d);
        frame(small);
        record_drawing(nullptr);
        EXPECT_FALSE(d.texts.empty());
        for (const Drawn::Text& t : d.texts) EXPECT_EQ(raw_in(t.text), "") << t.text;
        return d;
    };
    const std::string shown_preset = rhombel_core::one_line(preset), shown_other = rhombel_core::one_line(other);
    const std::string shown_song = rhombel_core::one_line(song.filename().string());

    for (std::uint8_t level : {1, 2, 3}) {
        a.sliders = level;
        const Drawn d = drawn(fmt::format("the main screen, sliders {}", level));
        EXPECT_TRUE(any_holds(d, "The MIDI port \u201C" + rhombel_core::one_line(port) + "\u201D isn't connected"));
        EXPECT_TRUE(any_holds(d, shown_preset.substr(0, 12)));  // the Preset field and the slot cards
    }

    a.open_dialog(ListAsk::SavePreset);
    EXPECT_TRUE(any_holds(drawn("the save box"), shown_preset));
    EXPECT_EQ(std::get<Dialog::Naming>(a.dialog->kind).text, preset) << "the entry holds the name itself";

    a.dialog = Dialog{Dialog::Slots{1, 0, 0}};
    EXPECT_TRUE(any_holds(drawn("the slot settings"), "Slot B: " + shown_preset));

    a.open_dialog(ListAsk::Presets);
    EXPECT_TRUE(any_holds(drawn("the preset list"), shown_other));

    a.start_compare("file:" + other_file.string());
    ASSERT_TRUE(a.compare);
    a.compare_hear(true);
    {
        const Drawn d = drawn("the compare box");
        EXPECT_TRUE(any_holds(d, "Compare " + shown_preset + " with " + shown_other));
        EXPECT_TRUE(any_holds(d, "Hear yours: " + shown_preset));
        EXPECT_TRUE(any_holds(d, "Hear " + shown_other));
    }

    a.make_video();
    ASSERT_TRUE(a.dialog && std::holds_alternative<Dialog::Video>(a.dialog->kind)) << a.status;
    EXPECT_FALSE(a.compare) << "the compare box gave way";
    video::hand::VideoBox& box = *std::get<Dialog::Video>(a.dialog->kind).box;
    box.title = title;
    box.choices.picture = picture.string();
    {
        const Drawn d = drawn("the Make video box");
        EXPECT_TRUE(any_holds(d, shown_song + " \u00B7 the whole song: the video is"));
        EXPECT_TRUE(any_holds(d, rhombel_core::one_line(title)));
        EXPECT_TRUE(any_holds(d, rhombel_core::one_line(picture.filename().string())));
    }
    box.stage = video::hand::Making{"0:12 left", 35};
    EXPECT_TRUE(
        any_holds(drawn("the video being made"), "Making your video of " + shown_song + "\u2026 35%, 0:12 left"));
    const fs::path made = dir.path() / ("Song " + evil + ".mp4");
    box.stage = video::hand::Saved{made.string(), "Saved."};
    EXPECT_TRUE(any_holds(drawn("the video saved"), rhombel_core::one_line(made.filename().string())));
    box.stage = video::hand::Failed{"The video file " + made.string() + " could not be written."};
    EXPECT_TRUE(any_holds(drawn("the video failed"), rhombel_core::one_line(made.filename().string())));

    a.dialog = Dialog{Dialog::AudioSaved{{}, dir.path() / ("Song " + evil + ".flac"), "Rendered " + evil + "."}};
    EXPECT_TRUE(any_holds(drawn("the audio saved"), rhombel_core::one_line("Rendered " + evil + ".")));
    a.dialog = Dialog{Dialog::Question{"Delete", Then{Then::Delete{other_file, other}},
                                       "Delete the preset \u201C" + other + "\u201D?"}};
    EXPECT_TRUE(any_holds(drawn("a question"), shown_other));

    a.dialog.reset();
    frame(small);
    if (kept_config)
        ::setenv("XDG_CONFIG_HOME", kept_config->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// The main screen's notes, hints and counts at the smallest windows, in each layout, with
// two layers (the room note) and with every note the screen can show: none lies over a
// button, a chooser, a tag or a tick box.
THREADED_TEST_F(Texts, NoNoteLiesOverAButtonOrAList) {
    const test_support::ScratchDir dir;
    const fs::path song = dir.path() / "Late Set.mid";
    write_song(song);
    App& a = gui->app();
    const struct { float width, height; } sizes[] = {{1120, 680}, {1280, 720}};
    for (const auto& size : sizes)
        for (std::uint8_t level : {1, 2, 3})
            for (bool layers : {false, true})
                for (bool notes : {false, true}) {
                    const std::string what =
                        fmt::format("{}x{}, sliders {}, layers {}, notes {}", size.width, size.height, level,
                                    layers ? "on" : "off", notes ? "shown" : "not shown");
                    SCOPED_TRACE(what);
                    a.sliders = level;
                    a.slot_on = {true, layers, layers, false};
                    a.room_slot = layers ? 2 : 0;
                    a.mix[1].level = layers ? -6.0f : 0.0f;
                    if (notes) {
                        a.load_file(song, false);
                        a.set_origin(true, 0.2);
                        a.key_take = std::make_shared<keytake::PlayedTake>(
                            keytake::PlayedTake{{{0.0, rhombel_core::midi::EventKind::NoteOn(38, 90)}}, 1.5});
                        a.midi_input = "USB MIDI keyboard with a rather long port name, port 1";
                        a.reduction = 3.5f;
                        (void)a.params.set("drum_hardness", 0.8);
                        a.saved_video =
                            std::make_pair(dir.path() / "v.mp4", "Saved the video " + std::string(200, 'v'));
                        a.status = a.saved_video->second;
                    } else {
                        a.stop_file();
                        a.key_take.reset();
                        a.midi_input.reset();
                        a.reduction = 0;
                        a.params = a.loaded;
                        a.saved_video.reset();
                        a.status.clear();
                    }
                    Input in;
                    in.width = size.width;
                    in.height = size.height;
                    frame(in);
                    Drawn d;
                    record_drawing(&d);
                    frame(in);
                    record_drawing(nullptr);
                    const ImGuiWindow* central = ImGui::FindWindowByName("central");
                    ASSERT_TRUE(central);
                    std::size_t notes_seen = 0;
                    for (const Drawn::Text& t : d.texts) {
                        if (t.label || t.painter != central->DrawList || t.rect.width() <= 0) continue;
                        ++notes_seen;
                        for (const Drawn::Control& c : d.controls) {
                            if (c.painter != central->DrawList) continue;
                            const float w = std::min(t.rect.right, c.rect.right) - std::max(t.rect.left, c.rect.left);
                            const float h = std::min(t.rect.bottom, c.rect.bottom) - std::max(t.rect.top, c.rect.top);
                            EXPECT_FALSE(w > 0.5f && h > 0.5f)
                                << "\"" << t.text << "\" at " << t.rect.left << "," << t.rect.top << "-" << t.rect.right
                                << "," << t.rect.bottom << " lies over \"" << c.what << "\" at " << c.rect.left << ","
                                << c.rect.top << "-" << c.rect.right << "," << c.rect.bottom;
                        }
                    }
                    EXPECT_GT(notes_seen, 20u);
                    EXPECT_EQ(any_holds(d, "Not heard: the layers play in slot C's room"), layers && level >= 2);
                }
}

}  // namespace
}  // namespace rhombel::live::gui
