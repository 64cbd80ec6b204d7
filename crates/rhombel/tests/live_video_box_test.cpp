// The Make a song video box: its texts, the picture preview's arithmetic and the
// eyedropper on pictures made here, and the box driven through the App and the toolkit
// without a window (the file box's and colour box's answers sent on their channels),
// with the kept choices in a video.json of a scratch settings folder and real video jobs.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "picture_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/boxes/boxes.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"
#include "rhombel/video/hand/choices_file.hpp"
#include "rhombel/video/hand/thumb.hpp"
#include "rhombel/video/hand/video_box.hpp"
#include "rhombel_core/midi/to_smf.hpp"

namespace rhombel::live::gui {
namespace {

namespace fs = std::filesystem;
namespace hand = video::hand;
using namespace std::chrono_literals;
using video::draw::Rgb;
using video::draw::ThemeName;

// A picture of w × h RGBA pixels, each given by `at(x, y)`, written as a PNG.
fs::path write_png(const fs::path& file, std::uint32_t w, std::uint32_t h,
                   const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& at) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = at(x, y);
            std::copy(c.begin(), c.end(), px.begin() + (static_cast<std::size_t>(y) * w + x) * 4);
        }
    test_support::write_file(file, test_support::png_of(px, w, h, 4));
    return file;
}

// Left half red, right half blue, opaque.
std::array<std::uint8_t, 4> halves(std::uint32_t x, std::uint32_t w) {
    return x < w / 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
}

void write_song(const fs::path& p, double seconds) {
    using rhombel_core::midi::EventKind;
    std::vector<rhombel_core::midi::SmfEvent> smf = {
        {0, 0, EventKind::NoteOn(38, 100)},
        {static_cast<std::uint32_t>(std::lround(seconds * 960)), 0, EventKind::NoteOff(38)}};
    const auto bytes = rhombel_core::midi::to_smf(smf);
    test_support::write_file(p, std::string(bytes.begin(), bytes.end()));
}

// ---------------------------------------------------------------- texts and arithmetic

TEST(VideoBoxTexts, LengthProgressNamesAndThePictureBox) {
    EXPECT_EQ(hand::video_length(61.2, true), "1:05");
    EXPECT_EQ(hand::video_length(61.2, false), "1:03");
    EXPECT_EQ(hand::video_length(0.5, true), "0:04");
    EXPECT_EQ(hand::video_length(std::nullopt, true), "unknown");
    EXPECT_EQ(hand::length_line("song.mid", 61.2, true).text, "song.mid \u00B7 the whole song: the video is 1:05 long");
    EXPECT_FALSE(hand::length_line("song.mid", 61.2, true).refused);
    EXPECT_FALSE(hand::length_line("song.mid", std::nullopt, true).refused);
    // Past three hours with its ending the box says so, as the job would, in place of a
    // length that no video has.
    const hand::LengthLine too_long = hand::length_line("song.mid", 3 * 3600.0 - 3.0, true);
    EXPECT_TRUE(too_long.refused);
    EXPECT_EQ(too_long.text,
              "song.mid \u00B7 The video of this song would last 3:00:01; videos of up to 3:00:00 can be made.");
    EXPECT_FALSE(hand::length_line("song.mid", 3 * 3600.0 - 3.0, false).refused);
    EXPECT_EQ(hand::making_line("song.mid", {"", 0}), "Making your video of song.mid\u2026 0%");
    EXPECT_EQ(hand::making_line("song.mid", {"1:23 left", 42}), "Making your video of song.mid\u2026 42%, 1:23 left");
    EXPECT_EQ(hand::file_name("/music/Late Set.mid"), "Late Set.mid");
    EXPECT_EQ(hand::file_name("/"), "");
    EXPECT_EQ(hand::theme_shown(ThemeName::Vantle), "Dark");
    EXPECT_EQ(hand::theme_shown(ThemeName::Warm), "Warm");
    EXPECT_EQ(hand::theme_shown(ThemeName::Light), "Light");

    // The picture file box starts in the picture's folder, else in ~/Pictures, else anywhere.
    test_support::ScratchDir dir;
    const char* old_home = std::getenv("HOME");
    const std::string kept_home = old_home ? old_home : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    auto kind = hand::picture_kind(std::nullopt);
    EXPECT_EQ(kind.title, "Choose a picture");
    EXPECT_EQ(kind.filters, (std::vector<std::pair<std::string, std::string>>{{"Pictures", "*.jpg;*.jpeg;*.png"}}));
    EXPECT_FALSE(kind.folder);
    fs::create_directories(dir.path() / "Pictures");
    fs::create_directories(dir.path() / "trip");
    EXPECT_EQ(hand::picture_kind(std::nullopt).folder, dir.path() / "Pictures");
    EXPECT_EQ(hand::picture_kind((dir.path() / "trip" / "a.jpg").string()).folder, dir.path() / "trip");
    EXPECT_EQ(hand::picture_kind((dir.path() / "gone" / "a.jpg").string()).folder, dir.path() / "Pictures");
    ::setenv("HOME", kept_home.c_str(), 1);
}

hand::Thumb thumb_of(std::uint64_t w, std::uint64_t h, bool landscape) {
    hand::Thumb t;
    t.area = hand::picture_area(landscape);
    const auto sizes = hand::cover_sizes(w, h, t.area);
    t.size = sizes.size;
    t.scale = sizes.scale;
    t.landscape = landscape;
    return t;
}

TEST(VideoThumb, CoverSizesCapCropAxisAndWindow) {
    struct Case {
        std::uint64_t w, h;
        bool landscape;
        hand::Area size;
        double scale;
        hand::Area picture;
        hand::CropAxis axis;
    };
    const std::vector<Case> cases = {
        {4000, 3000, false, {1584, 1188}, 1.0, {1584, 1188}, hand::CropAxis::Horizontal},
        {1080, 1188, false, {1080, 1188}, 1.0, {1080, 1188}, hand::CropAxis::None},
        {540, 594, false, {1080, 1188}, 1.0, {1080, 1188}, hand::CropAxis::None},  // enlarged
        {10000, 1000, false, {11880, 1188}, 0.92210, {10954, 1095}, hand::CropAxis::Horizontal},
        {1000, 1000, true, {1920, 1920}, 1.0, {1920, 1920}, hand::CropAxis::Vertical},
        {1, 20000, true, {1920, 38400000}, 0.012758, {24, 489900}, hand::CropAxis::Vertical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto s = hand::cover_sizes(c.w, c.h, hand::picture_area(c.landscape));
        EXPECT_EQ(s.size.width, c.size.width);
        EXPECT_EQ(s.size.height, c.size.height);
        EXPECT_NEAR(s.scale, c.scale, 1e-4);
        EXPECT_LE(s.picture.width * s.picture.height, 12000000u + s.picture.width + s.picture.height);
        if (c.scale == 1.0 || c.w == 10000) {
            EXPECT_EQ(s.picture.width, c.picture.width);
            EXPECT_EQ(s.picture.height, c.picture.height);
        }
        EXPECT_EQ(hand::crop_axis(thumb_of(c.w, c.h, c.landscape)), c.axis);
    }

    // The window slides along the axis with slack only; positions are clamped.
    const hand::Thumb t = thumb_of(4000, 3000, false);
    for (const auto& [position, left] : std::vector<std::pair<std::int64_t, std::uint64_t>>{
             {0, 0}, {1000, 504}, {500, 252}, {1, 1}, {-5, 0}, {2000, 504}}) {
        const hand::Window w = hand::shown_window(t, position);
        EXPECT_EQ(w.left, left) << position;
        EXPECT_EQ(w.top, 0u);
        EXPECT_EQ(w.width, 1080u);
        EXPECT_EQ(w.height, 1188u);
    }
    EXPECT_EQ(hand::shown_window(thumb_of(1000, 1000, true), 1000).top, 1360u);

    // The slider's keys in one frame.
    EXPECT_EQ(hand::position_keys(480, 2, 1, false, false), 530);
    EXPECT_EQ(hand::position_keys(480, 0, 0, true, true), 1000);
    EXPECT_EQ(hand::position_keys(480, 3, 0, true, false), 0);
    EXPECT_EQ(hand::position_keys(480, 0, 0, false, false), 480);
    EXPECT_EQ(hand::position_keys(20, 0, 1, false, false), -30);  // the caller clamps
}

TEST(VideoThumb, SampleSquareStaysInsideTheCoverPicture) {
    // A 10 x 10 cover picture whose red is the column and green the row.
    hand::Thumb t;
    t.cover.width = t.cover.height = 10;
    for (std::uint8_t y = 0; y < 10; ++y)
        for (std::uint8_t x = 0; x < 10; ++x) t.cover.rgb.insert(t.cover.rgb.end(), {x, y, 7});
    t.size = {10, 10};
    t.scale = 1;
    // n = 5: the corner squares are pushed inside; the mean of 0..4 is 2, of 5..9 is 7.
    EXPECT_EQ(hand::sample(t, 0, 0), (Rgb{2, 2, 7}));
    EXPECT_EQ(hand::sample(t, 1, 1), (Rgb{7, 7, 7}));
    EXPECT_EQ(hand::sample(t, 0.55, 0.05), (Rgb{5, 2, 7}));  // x = 5: columns 3..7
    EXPECT_EQ(hand::sample(t, -3, 9), (Rgb{2, 7, 7}));       // clamped to the edges
    EXPECT_EQ(hand::sample(t, std::nan(""), 0), (Rgb{2, 2, 7}));
    // A capped cover (k = 0.5, cover size 20 x 20): n = nearest(2.5) = 3; the last
    // cover pixel 19 centres on 9, so columns 7..9 (mean 8).
    t.size = {20, 20};
    t.scale = 0.5;
    EXPECT_EQ(hand::sample(t, 0.999, 0.0), (Rgb{8, 1, 7}));
    // A one-pixel picture is always its own colour.
    hand::Thumb one;
    one.cover = {1, 1, {9, 8, 7}};
    one.size = {1080, 1188};
    one.scale = 1;
    EXPECT_EQ(hand::sample(one, 0.5, 0.5), (Rgb{9, 8, 7}));
}

TEST(VideoThumb, MadeFromAPictureWithTheThemeBehindItsTransparency) {
    test_support::ScratchDir dir;
    // 400 x 300: the left half transparent, the right half opaque green.
    const fs::path png = write_png(dir.path() / "half.png", 400, 300, [](std::uint32_t x, std::uint32_t) {
        return x < 200 ? std::array<std::uint8_t, 4>{255, 255, 255, 0} : std::array<std::uint8_t, 4>{0, 200, 0, 255};
    });
    struct Case {
        ThemeName theme;
        Rgb back;
    };
    for (const Case c : {Case{ThemeName::Vantle, {0x0F, 0x11, 0x15}}, Case{ThemeName::Warm, {0x15, 0x11, 0x0F}},
                         Case{ThemeName::Light, {0xE9, 0xEC, 0xF0}}}) {
        auto t = hand::make_thumb(png.string(), false, c.theme);
        ASSERT_TRUE(t) << t.error();
        EXPECT_EQ(t->size.width, 1584u);
        EXPECT_EQ(t->size.height, 1188u);
        EXPECT_EQ(t->cover.width, 1584u);
        EXPECT_EQ(t->cover.rgb.size(), 1584u * 1188u * 3u);
        EXPECT_EQ(t->small.width, 320u);
        EXPECT_EQ(t->small.height, 240u);
        EXPECT_EQ(hand::sample(*t, 0.1, 0.5), c.back);
        EXPECT_EQ(hand::sample(*t, 0.9, 0.5), (Rgb{0, 200, 0}));
    }
    // Wide: 1920 x 1440 covers 1920 x 560, sliding down.
    auto wide = hand::make_thumb(png.string(), true, ThemeName::Vantle);
    ASSERT_TRUE(wide);
    EXPECT_EQ(hand::crop_axis(*wide), hand::CropAxis::Vertical);
    EXPECT_EQ(wide->size.height, 1440u);

    test_support::write_file(dir.path() / "text.png", "not a picture");
    auto bad = hand::make_thumb((dir.path() / "text.png").string(), false, ThemeName::Vantle);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "The background picture text.png couldn't be read. Choose a JPEG or PNG photo.");
}

// ---------------------------------------------------------------- the box through the App

class VideoBoxes : public ::testing::Test {
protected:
    VideoBoxes() {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        old_config_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        fonts = std::make_unique<Fonts>(Faces::find());
        Hooks hooks;
        hooks.now = [this] { return clock; };
        hooks.layers = [](LayerOp) {};
        hooks.midi = MidiPorts::none();
        app = App::detached(*player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
        app->home = dir.path() / "home";
        app->recordings = app->home / "recordings";
        fs::create_directories(dir.path() / "songs");
        song = dir.path() / "songs" / "Late Set.mid";
        write_song(song, 61.2);
    }
    ~VideoBoxes() override {
        app.reset();
        fonts.reset();
        ImGui::DestroyContext();
        if (old_config_)
            ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    fs::path json() const { return dir.path() / "config" / "Ferrowick" / "video.json"; }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        (void)fonts->prepare(1.0f);
        unsigned char* pixels = nullptr;
        int tw = 0, th = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
        io.DisplaySize = ImVec2(1600, 992);
        io.DeltaTime = 1.0f / 30;
        ImGui::NewFrame();
        boxes(*app, *fonts, {0, 0, 1600, 992}, state);
        ImGui::Render();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    std::optional<Rect> at(std::string_view name) const {
        for (const auto& [n, r] : state.placed)
            if (n == name) return r;
        return std::nullopt;
    }
    void click_at(float x, float y) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        settle();
    }
    void click(std::string_view name) {
        const auto r = at(name);
        ASSERT_TRUE(r) << "no control " << name;
        click_at(r->cx(), r->cy());
    }
    void key(KeyPress::Key k, char32_t ch = 0, std::uint8_t mods = 0) { box_key(*app, KeyPress{k, ch, mods}, false); }
    void type(std::string_view text) {
        for (char c : text) key(KeyPress::Key::Char, static_cast<char32_t>(c));
    }
    hand::VideoBox* box() {
        if (!app->dialog) return nullptr;
        auto* v = std::get_if<Dialog::Video>(&app->dialog->kind);
        return v ? v->box.get() : nullptr;
    }
    // Opens the box for the song.
    void open_box() {
        app->load_file(song, false);
        ASSERT_TRUE(app->file) << app->status;
        app->make_video();
        ASSERT_NE(box(), nullptr) << app->status;
        settle();
    }
    // Ticks until the job under way has ended (at most five minutes: under ThreadSanitizer
    // on a busy machine the job takes more than one).
    void finish_job() {
        for (int i = 0; i < 30000 && app->video; ++i) {
            app->tick();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(app->video) << "the video job did not end";
    }

    test_support::ScratchDir dir;
    Clock::time_point clock = Clock::time_point{} + 1000s;
    std::unique_ptr<Fonts> fonts;
    std::unique_ptr<App> app;
    BoxState state;
    fs::path song;

private:
    std::optional<std::string> old_config_;
};

TEST_F(VideoBoxes, OpensForTheOpenFileWithTheKeptChoices) {
    app->make_video();
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->status, "Open a MIDI file first. Make video then makes a video of it with the sound as it is.");

    hand::Choices kept;
    kept.second = "DJ Ida";
    kept.theme = ThemeName::Warm;
    kept.card = false;
    kept.picture = (dir.path() / "gone.png").string();
    EXPECT_EQ(hand::keep_choices(kept, json()), "");

    open_box();
    ASSERT_NE(box(), nullptr);
    hand::VideoBox& b = *box();
    EXPECT_EQ(box_title(*app), "Make a song video");
    EXPECT_TRUE(std::holds_alternative<hand::Choosing>(b.stage));
    EXPECT_EQ(b.request.path, song);
    EXPECT_EQ(b.title, "Late Set");
    EXPECT_EQ(b.choices.second, "DJ Ida");
    EXPECT_EQ(b.choices.theme, ThemeName::Warm);
    ASSERT_TRUE(b.song_length);
    EXPECT_NEAR(*b.song_length, 61.2, 0.01);
    EXPECT_EQ(hand::video_length(b.song_length, b.choices.card), "1:03");
    // The kept picture is gone: dropped, with the reason under the rows.
    EXPECT_FALSE(b.choices.picture);
    EXPECT_EQ(b.picture_error, "The background picture gone.png isn't there any more.");
    // No picture: no position, note colour or preview rows.
    for (const char* name :
         {"field:title", "field:second", "Dark", "Warm", "Light", "Tall, for phones", "Wide, for YouTube", "None",
          "Choose picture\u2026", "tick:bar", "tick:tag", "tick:card", "Make", "Cancel"})
        EXPECT_TRUE(at(name)) << name;
    for (const char* name : {"slider", "picture", "From the picture", "swatch", "Center"})
        EXPECT_FALSE(at(name)) << name;

    // Asking again while the box is open: busy.
    app->make_video();
    EXPECT_EQ(app->status, "A video is already being made. Make video shows how far it is.");
    EXPECT_NE(box(), nullptr);

    // A song that cannot be read still opens the box, with an unknown length.
    app->dialog.reset();
    test_support::write_file(dir.path() / "songs" / "broken.mid", "MThd nothing");
    app->load_file(song, false);
    app->file->path = dir.path() / "songs" / "broken.mid";
    app->make_video();
    ASSERT_NE(box(), nullptr) << app->status;
    EXPECT_FALSE(box()->song_length);
}

// A long file name leaves the box's first line, and the progress line while the video is
// made, on one line inside the box: the name ends in "…" and the rest of the line is whole.
TEST_F(VideoBoxes, ALongFileNameIsShortenedAndTheLineKeepsItsEnd) {
    const std::string name =
        "A very long preset name for the Saturday rehearsal in the old church hall with brushes and rods";
    song = dir.path() / "songs" / (name + ".mid");
    write_song(song, 61.2);
    open_box();
    ASSERT_NE(box(), nullptr);
    const auto line_of = [&] {
        for (const auto& [n, r] : state.placed)
            if (n.starts_with("file line:")) return std::pair{n.substr(10), r};
        return std::pair{std::string(), Rect{}};
    };
    const struct {
        const char* stage;
        std::string end;  // what follows the file's name
    } cases[] = {
        {"choosing", hand::length_line("", box()->song_length, box()->choices.card).text},
        {"making", hand::making_line("", {"1:23 left", 42}).substr(std::string("Making your video of ").size())}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        if (c.stage == std::string_view("making")) {
            box()->stage = hand::Making{"1:23 left", 42};
            settle();
        }
        const auto [shown, r] = line_of();
        EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with(c.end)) << shown;
        EXPECT_EQ(shown.find("\u2026\u2026"), std::string::npos) << shown;
        EXPECT_LE(r.width(), 600.5f);
    }
}

// The text fields answer the usual editing keys: Ctrl+A selects the whole text, which
// typing, erasing or a paste then replaces and a move leaves; a paste is typed in.
TEST_F(VideoBoxes, TextFieldsSelectAllAndTakePastes) {
    open_box();
    hand::VideoBox& b = *box();
    ASSERT_EQ(b.title, "Late Set");
    key(KeyPress::Key::Char, U'a', CTRL);
    settle();
    EXPECT_TRUE(b.all);
    const auto sel = at("selection"), field = at("field:title");
    ASSERT_TRUE(sel && field);
    EXPECT_GT(sel->width(), 30.0f);
    EXPECT_TRUE(sel->left >= field->left && sel->right <= field->right);
    type("Audit Song");
    settle();
    EXPECT_EQ(b.title, "Audit Song");  // not "Late SetAudit Song"
    EXPECT_FALSE(at("selection"));

    struct Case {
        KeyPress press;
        std::string text;
        std::size_t caret;
    };
    const Case cases[] = {
        {{KeyPress::Key::Backspace, 0, 0}, "", 0},      {{KeyPress::Key::Delete, 0, 0}, "", 0},
        {{KeyPress::Key::Left, 0, 0}, "Audit Song", 0}, {{KeyPress::Key::End, 0, 0}, "Audit Song", 10},
        {{KeyPress::Key::Char, U'x', 0}, "x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        b.title = "Audit Song";
        key(KeyPress::Key::Char, U'a', CTRL);
        key(c.press.key, c.press.ch, c.press.mods);
        EXPECT_EQ(b.title, c.text);
        EXPECT_EQ(b.caret, c.caret);
        EXPECT_FALSE(b.all);
    }

    // The line under the title: a paste goes in at the caret, trimmed; over a selection
    // it replaces it. Tab leaves the selection behind.
    key(KeyPress::Key::Char, U'a', CTRL);
    key(KeyPress::Key::Tab);
    EXPECT_FALSE(b.all);
    box_paste(*app, "  DJ Ida\n");
    EXPECT_EQ(b.choices.second, "DJ Ida");
    key(KeyPress::Key::Char, U'a', CTRL);
    box_paste(*app, "Ida \u00C9");
    EXPECT_EQ(b.choices.second, "Ida \u00C9");
    EXPECT_EQ(b.title, "x");
}

TEST_F(VideoBoxes, ClicksAndKeysChangeTheChoicesWhichAreKeptOnCancel) {
    open_box();
    click("Light");
    click("Wide, for YouTube");
    click("tick:bar");
    click("tick:card");
    // Typing goes to the title (focused at the start), Tab moves to the line under it.
    key(KeyPress::Key::Backspace);
    type("!");
    key(KeyPress::Key::Home);
    type("My ");
    key(KeyPress::Key::Tab);
    type("Ida");
    key(KeyPress::Key::Char, U'\u00E9');
    settle();
    hand::VideoBox& b = *box();
    EXPECT_EQ(b.title, "My Late Se!");
    EXPECT_EQ(b.choices.second, "Ida\u00E9");
    EXPECT_EQ(b.choices.theme, ThemeName::Light);
    EXPECT_TRUE(b.choices.landscape);
    EXPECT_FALSE(b.choices.bar);
    EXPECT_FALSE(b.choices.card);
    EXPECT_FALSE(fs::exists(json()));

    // Escape keeps the choices and closes.
    key(KeyPress::Key::Escape);
    EXPECT_FALSE(app->dialog);
    const hand::Choices again = hand::load_choices(json());
    EXPECT_EQ(again.theme, ThemeName::Light);
    EXPECT_TRUE(again.landscape);
    EXPECT_FALSE(again.bar);
    EXPECT_EQ(again.second, "Ida\u00E9");

    // So does the Cancel button (and the escape action); the title is not kept.
    open_box();
    EXPECT_EQ(box()->title, "Late Set");
    EXPECT_EQ(box()->choices.theme, ThemeName::Light);
    click("Dark");
    click("Cancel");
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(hand::load_choices(json()).theme, ThemeName::Vantle);
    open_box();
    click("Warm");
    app->run_action(Action{Action::CANCEL});
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(hand::load_choices(json()).theme, ThemeName::Warm);
    // Another box opened in its place closes it as Escape does: the choices are kept.
    open_box();
    click("Light");
    app->open_dialog(ListAsk::Help);
    EXPECT_EQ(hand::load_choices(json()).theme, ThemeName::Light);
}

TEST_F(VideoBoxes, PictureColourAndPositionThroughTheBox) {
    const fs::path png =
        write_png(dir.path() / "halves.png", 400, 300, [](std::uint32_t x, std::uint32_t) { return halves(x, 400); });
    test_support::write_file(dir.path() / "bad.png", "not a picture");
    open_box();

    // The file box's answers: a cancel, a picture that does not decode, a good one.
    auto [pictures, picture_rx] = player::channel<browse::FileAnswer>(4);
    box()->picture_box = std::move(picture_rx);
    frame();
    EXPECT_EQ(state.repaint_ms, 100);  // an answer is awaited
    ASSERT_TRUE(pictures.send(std::nullopt));
    settle();
    EXPECT_FALSE(box()->picture_box);
    EXPECT_FALSE(box()->choices.picture);
    EXPECT_FALSE(box()->picture_error);

    auto [more, more_rx] = player::channel<browse::FileAnswer>(4);
    box()->picture_box = std::move(more_rx);
    ASSERT_TRUE(more.send(dir.path() / "bad.png"));
    settle();
    EXPECT_FALSE(box()->choices.picture);
    EXPECT_EQ(box()->picture_error, "The background picture bad.png couldn't be read. Choose a JPEG or PNG photo.");

    auto [good, good_rx] = player::channel<browse::FileAnswer>(4);
    box()->picture_box = std::move(good_rx);
    ASSERT_TRUE(good.send(png));
    settle();
    hand::VideoBox& b = *box();
    ASSERT_EQ(b.choices.picture, png.string());
    EXPECT_FALSE(b.picture_error);
    ASSERT_TRUE(b.preview);
    // The note colour is filled from the picture, its way the eyedropper's.
    EXPECT_EQ(b.choices.note_way, hand::Way::Eyedropper);
    ASSERT_TRUE(b.choices.note);
    for (const char* name : {"slider", "Center", "picture", "shown", "swatch", "halves.png"})
        EXPECT_TRUE(at(name)) << name;
    // The preview is 320 x 240 and its shown part the middle 1080 of 1584 cover pixels.
    const Rect picture = *at("picture");
    EXPECT_FLOAT_EQ(picture.width(), 320);
    EXPECT_FLOAT_EQ(picture.height(), 240);
    const Rect shown = *at("shown");
    EXPECT_NEAR(shown.left - picture.left, 252.0 * 320 / 1584, 0.01);
    EXPECT_NEAR(shown.width(), 1080.0 * 320 / 1584, 0.01);

    // The eyedropper: a click on the red half, a drag to the blue half.
    b.choices.note = Rgb{1, 2, 3};
    click_at(picture.left + 40, picture.cy());
    EXPECT_EQ(b.choices.note, (Rgb{255, 0, 0}));
    EXPECT_EQ(b.choices.colours.at(png.string()).colour, (Rgb{255, 0, 0}));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(picture.left + 40, picture.cy());
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos = ImVec2(picture.right - 20, picture.cy());
    frame();
    EXPECT_EQ(b.choices.note, (Rgb{0, 0, 255}));
    io.MouseDown[0] = false;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    settle();

    // The colour box: its way is set at the click; the answer sets the colour.
    auto [colours, colour_rx] = player::channel<browse::ColourAnswer>(4);
    b.colour_box = std::move(colour_rx);  // one is open already: the click starts none
    click("Choose color\u2026");
    EXPECT_EQ(b.choices.note_way, hand::Way::Picker);
    ASSERT_TRUE(colours.send(browse::Colour{10, 20, 30}));
    settle();
    EXPECT_FALSE(b.colour_box);
    EXPECT_EQ(b.choices.note, (Rgb{10, 20, 30}));
    EXPECT_EQ(b.choices.colours.at(png.string()), (hand::Kept{hand::Way::Picker, {10, 20, 30}, 500, 500}));
    // A click on the preview outside the eyedropper's way takes nothing.
    click_at(picture.left + 40, picture.cy());
    EXPECT_EQ(b.choices.note, (Rgb{10, 20, 30}));

    // The position: the slider's keys once it has the focus (Tab from the title), Center.
    key(KeyPress::Key::Tab);
    key(KeyPress::Key::Tab);
    EXPECT_EQ(b.focus, hand::Focus::Position);
    b.choices.position_tall = 480;
    key(KeyPress::Key::Right);
    key(KeyPress::Key::Right);
    key(KeyPress::Key::Up);
    frame();
    EXPECT_EQ(b.choices.position_tall, 530);
    key(KeyPress::Key::End);
    key(KeyPress::Key::Home);
    frame();
    EXPECT_EQ(b.choices.position_tall, 1000);
    EXPECT_EQ(b.choices.colours.at(png.string()).position_tall, 1000);
    settle();
    EXPECT_NEAR(at("shown")->left - at("picture")->left, 504.0 * 320 / 1584, 0.01);
    click("Center");
    EXPECT_EQ(b.choices.position_tall, 500);

    // The theme's colours: the swatch goes; a new shape rebuilds the preview.
    click("From Colors");
    EXPECT_EQ(b.choices.note_way, hand::Way::Theme);
    EXPECT_FALSE(at("swatch"));
    click("Wide, for YouTube");
    ASSERT_TRUE(b.preview);
    EXPECT_TRUE(b.preview->landscape);

    // The picture's name does nothing; None clears the picture and its rows.
    click("halves.png");
    EXPECT_EQ(b.choices.picture, png.string());
    click("None");
    EXPECT_FALSE(b.choices.picture);
    EXPECT_FALSE(at("picture"));
    EXPECT_FALSE(at("slider"));

    // A picture that fills the area exactly: the whole picture, no Center.
    const fs::path exact = write_png(dir.path() / "exact.png", 1920, 560, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 4>{9, 9, 9, 255};
    });
    b.choices.picture = exact.string();
    settle();
    ASSERT_TRUE(b.preview);
    EXPECT_EQ(hand::crop_axis(*b.preview), hand::CropAxis::None);
    EXPECT_TRUE(at("slider"));
    EXPECT_FALSE(at("Center"));
}

TEST_F(VideoBoxes, ThePreviewFailingDropsThePicture) {
    open_box();
    // Allowed by its name and size, but not a picture: the preview fails at the first frame.
    test_support::write_file(dir.path() / "fake.jpg", "JFIF? no");
    box()->choices.picture = (dir.path() / "fake.jpg").string();
    settle();
    EXPECT_FALSE(box()->choices.picture);
    EXPECT_FALSE(box()->preview);
    EXPECT_EQ(box()->picture_error, "The background picture fake.jpg couldn't be read. Choose a JPEG or PNG photo.");
    EXPECT_FALSE(at("picture"));
}

// Two hits 4.5e9 s apart (a quarter a tick at the slowest tempo): the box, its job and
// the composing program's request all refuse the video in the same words, before the free
// space is reckoned and before anything is made.
THREADED_TEST_F(VideoBoxes, ASongTooLongForAVideoIsRefusedAlike) {
    std::string track = std::string{0x00, char(0xFF), 0x51, 0x03, char(0xFF), char(0xFF), char(0xFF)};
    track += std::string{0x00, char(0x99), 36, 100, 0x01, char(0x89), 36, 0};
    track += std::string{char(0xFF), char(0xFF), char(0xFF), 0x7F, char(0x99), 38, 100, 0x01, char(0x89), 38, 0};
    track += std::string{0x00, char(0xFF), 0x2F, 0x00};
    test_support::write_file(song, std::string("MThd\0\0\0\6\0\0\0\1\0\1MTrk\0\0\0", 21) + char(track.size()) + track);
    const std::string refusal = "The video of this song would last 1250999:49:40; videos of up to 3:00:00 can be made.";

    open_box();
    const hand::LengthLine line = hand::length_line("Late Set.mid", box()->song_length, box()->choices.card);
    EXPECT_TRUE(line.refused);
    EXPECT_EQ(line.text, "Late Set.mid \u00B7 " + refusal);
    key(KeyPress::Key::Enter);
    finish_job();
    ASSERT_NE(box(), nullptr);
    ASSERT_TRUE(std::holds_alternative<hand::Failed>(box()->stage));
    EXPECT_EQ(std::get<hand::Failed>(box()->stage).message, refusal);
    app->dialog.reset();

    auto peer = sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(peer.has_value());
    ASSERT_TRUE(peer->set_receive_timeout(20000).has_value());
    hand::Request asked;
    asked.path = song;
    asked.title = "Far";
    asked.choices = hand::Choices{};
    asked.reply = hand::Answer(sys::linux::SocketAddress::loopback(*peer->local_port()));
    app->open_video(std::move(asked));
    finish_job();
    EXPECT_EQ(app->status, refusal);
    std::vector<std::string> news;
    std::vector<std::uint8_t> buf(2048);
    for (int i = 0; i < 2; ++i) {
        sys::linux::SocketAddress from;
        const auto n = peer->receive(buf, from);
        if (n <= 0) break;
        news.emplace_back(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    ASSERT_EQ(news.size(), 2u);
    EXPECT_NE(news[0].find("started"), std::string::npos);
    EXPECT_NE(news[1].find("failed"), std::string::npos);
    EXPECT_NE(news[1].find(refusal), std::string::npos);
    EXPECT_FALSE(fs::exists(app->home / "videos"));
}

// The composing program's video: the status line shows how far it is and promises nothing
// of Make video, whose own answer then stays on it until the video ends; another message
// stays a moment and gives the line back to the progress.
THREADED_TEST_F(VideoBoxes, TheComposersVideoOnTheStatusLine) {
    auto peer = sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(peer.has_value());
    hand::Request asked;
    asked.path = song;  // 61 s: the job is still at work while the status is read
    asked.title = "Late Set";
    asked.choices = hand::Choices{};
    asked.reply = hand::Answer(sys::linux::SocketAddress::loopback(*peer->local_port()));
    app->open_video(std::move(asked));
    ASSERT_TRUE(app->video) << app->status;
    EXPECT_EQ(app->status, "Making a video for Lyrandel.");
    app->tick();
    ASSERT_TRUE(app->video) << app->status;
    EXPECT_TRUE(app->status.starts_with("Making a video for Lyrandel: ")) << app->status;
    EXPECT_TRUE(app->status.ends_with("%.") || app->status.ends_with(" left.")) << app->status;
    app->run_action(Action{Action::MAKE_VIDEO});
    const std::string answer = "A video is being made for Lyrandel; Lyrandel shows how far it is.";
    EXPECT_EQ(app->status, answer);
    for (int i = 0; i < 5; ++i) app->tick();
    clock += 10s;
    app->tick();
    EXPECT_EQ(app->status, answer) << "Make video's answer stays";
    // Another message stays as long as a passing message does (2 s), then the progress
    // shows again; so does a message that comes over the progress after that.
    const auto stays_then_gives_way = [&](const std::string& said, std::chrono::milliseconds looked_at) {
        app->tick();
        clock += looked_at;
        app->tick();
        EXPECT_EQ(app->status, said);
        clock += 2000ms - looked_at;
        app->tick();
        EXPECT_TRUE(app->status.starts_with("Making a video for Lyrandel: ")) << app->status;
    };
    app->run_action(Action{Action::VOLUME_UP});
    const std::string louder = app->status;
    EXPECT_EQ(louder, "Volume +1 dB.");
    stays_then_gives_way(louder, 1999ms);
    app->run_action(Action{Action::VOLUME_DOWN});
    const std::string softer = app->status;
    EXPECT_TRUE(softer.starts_with("Volume ")) << softer;
    stays_then_gives_way(softer, 0ms);
    // The same words again, long after they first covered the progress, stay as long.
    clock += 5s;
    app->tick();
    app->run_action(Action{Action::VOLUME_UP});
    app->run_action(Action{Action::VOLUME_DOWN});
    EXPECT_EQ(app->status, softer);
    stays_then_gives_way(softer, 16ms);
    ASSERT_TRUE(app->video);
    app->video->progress->cancel.store(1);
    finish_job();
    EXPECT_EQ(app->status, "The video was cancelled. Nothing was saved.");
}

THREADED_TEST_F(VideoBoxes, MakingParkingSavedAndFailed) {
    write_song(song, 0.3);
    hand::Choices kept;
    kept.card = false;
    EXPECT_EQ(hand::keep_choices(kept, json()), "");

    // Every slot muted: Make closes the box; the reason is on the status line.
    open_box();
    app->slot_muted.fill(true);
    key(KeyPress::Key::Enter);
    EXPECT_FALSE(app->dialog);
    EXPECT_FALSE(app->video);
    EXPECT_EQ(app->status, "Nothing is heard: every layer is muted, so there's no sound for a video.");
    app->slot_muted.fill(false);

    // Make: the job starts and the box shows its progress. The box names the folder the
    // video is saved in (the home folder's "videos", beside the recordings).
    open_box();
    EXPECT_TRUE(at("folder:" + (app->home / "videos").string()));
    click("Make");
    ASSERT_TRUE(app->video);
    ASSERT_NE(box(), nullptr);
    ASSERT_TRUE(std::holds_alternative<hand::Making>(box()->stage));
    EXPECT_EQ(app->status, "Making the video.");
    for (const char* name : {"progress", "Cancel video", "Close"}) EXPECT_TRUE(at(name)) << name;
    key(KeyPress::Key::Enter);  // nothing while making
    EXPECT_NE(box(), nullptr);
    // Escape parks the box; Make video shows it again; asking for another video is busy.
    key(KeyPress::Key::Escape);
    EXPECT_FALSE(app->dialog);
    EXPECT_TRUE(app->kept_video_box);
    app->make_video();
    ASSERT_NE(box(), nullptr);
    EXPECT_FALSE(app->kept_video_box);
    // Another box in its place parks it as Close does.
    app->open_dialog(ListAsk::Help);
    EXPECT_TRUE(app->kept_video_box);
    app->make_video();
    ASSERT_NE(box(), nullptr);
    finish_job();
    ASSERT_TRUE(std::holds_alternative<hand::Saved>(box()->stage)) << app->status;
    const hand::Saved saved = std::get<hand::Saved>(box()->stage);
    EXPECT_TRUE(saved.path.ends_with(".mp4"));
    EXPECT_TRUE(fs::is_regular_file(saved.path));
    EXPECT_EQ(fs::path(saved.path).parent_path(), app->home / "videos");
    EXPECT_EQ(saved.message, app->status);
    EXPECT_TRUE(app->status.starts_with("Saved the video ")) << app->status;
    settle();
    for (const char* name : {"path", "Open", "Show in folder", "Close"}) EXPECT_TRUE(at(name)) << name;
    // Open with no handler on the path: said, and the box stays.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (dir.path() / "no-tools").c_str(), 1);
    click("Open");
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(app->status, "Linux could not open " + saved.path + ". The video is " + saved.path + ".");
    EXPECT_NE(box(), nullptr);
    // Nothing to show it in its folder with: said once the helper has tried, in the same form.
    ::setenv("PATH", (dir.path() / "no-tools").c_str(), 1);
    app->status.clear();
    click("Show in folder");
    for (int i = 0; i < 500 && app->status.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app->tick();
    }
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(app->status,
              "No file manager answered, and xdg-open is missing (sudo apt install xdg-utils). The video is " +
                  saved.path + ".");
    EXPECT_NE(box(), nullptr);
    click("Close");
    EXPECT_FALSE(app->dialog);

    // Cancel video: the job ends cancelled and the box says so.
    open_box();
    click("Make");
    ASSERT_TRUE(app->video);
    click("Cancel video");
    finish_job();
    ASSERT_NE(box(), nullptr);
    ASSERT_TRUE(std::holds_alternative<hand::Failed>(box()->stage));
    EXPECT_EQ(std::get<hand::Failed>(box()->stage).message, "The video was cancelled. Nothing was saved.");
    EXPECT_EQ(app->status, "The video was cancelled. Nothing was saved.");
    settle();
    EXPECT_TRUE(at("Close"));
    app->video_box(hand::BOX_CANCEL_VIDEO);  // nothing without a job
    EXPECT_TRUE(std::holds_alternative<hand::Failed>(box()->stage));
    key(KeyPress::Key::Escape);
    EXPECT_FALSE(app->dialog);

    // Make while another job runs (the composing program's, started while the box was open):
    // refused, that job goes on and the box stays with its choices.
    open_box();
    key(KeyPress::Key::Enter);
    ASSERT_TRUE(app->video);
    hand::Running* running = app->video.get();
    key(KeyPress::Key::Escape);
    app->dialog.reset();
    app->kept_video_box.reset();
    app->video_request.reset();
    hand::Request other;
    other.path = song;
    other.title = "Other";
    app->dialog = Dialog{Dialog::Video{std::make_shared<hand::VideoBox>()}};
    box()->request = std::move(other);
    key(KeyPress::Key::Enter);
    EXPECT_EQ(app->video.get(), running);
    EXPECT_EQ(app->status, "A video is already being made. Make video shows how far it is.");
    ASSERT_NE(box(), nullptr);
    EXPECT_TRUE(std::holds_alternative<hand::Choosing>(box()->stage));
    app->dialog.reset();
    app->video->progress->cancel.store(1);
    finish_job();

    // A parked box whose job ends: the outcome on the status line, the box dropped.
    open_box();
    key(KeyPress::Key::Enter);
    ASSERT_TRUE(app->video);
    settle();
    click("Close");
    EXPECT_TRUE(app->kept_video_box);
    app->video->progress->cancel.store(1);
    finish_job();
    EXPECT_FALSE(app->kept_video_box);
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->status, "The video was cancelled. Nothing was saved.");
}

}  // namespace
}  // namespace rhombel::live::gui
