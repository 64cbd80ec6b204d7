// The frame painter: golden frames of both shapes in the three themes, where notes fall
// and light keys, the progress bar, the backdrop photo's crop and looks, and the
// rounded-rectangle fill.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "picture_test_support.hpp"
#include "rhombel/video/draw/painter.hpp"

namespace {

using namespace rhombel::video;
using draw::Picture;

// Set RHOMBEL_VIDEO_FRAMES to a folder to get the golden frames as PNG files to look at.
void keep(const std::string& name, const Picture& p) {
    if (const char* dir = std::getenv("RHOMBEL_VIDEO_FRAMES")) {
        test_support::save_png(std::string(dir) + "/" + name + ".png", p.bytes, static_cast<std::uint32_t>(p.width),
                               static_cast<std::uint32_t>(p.height));
    }
}

// A song of chords and runs over the whole keyboard, on channels 0, 9, 10 and 11, with
// every velocity, and a few notes outside the piano's range.
song::Song demo_song() {
    song::Song s;
    for (int i = 0; i < 160; ++i) {
        const double start = i * 0.125;
        const auto key = static_cast<std::uint8_t>(21 + (i * 7) % 88);
        const auto channel = static_cast<std::uint8_t>(i % 4 == 0 ? 10 : i % 4 == 1 ? 11 : i % 4 == 2 ? 9 : 0);
        s.notes.push_back(
            {start, start + 0.1 + (i % 5) * 0.2, key, channel, static_cast<std::uint8_t>(1 + i * 13 % 127)});
    }
    s.notes.push_back({1.0, 3.0, 10, 0, 100});
    s.notes.push_back({1.0, 3.0, 120, 0, 100});
    s.length = 22.0;
    s.high_channels = true;
    return s;
}

draw::Look demo_look(bool landscape, draw::ThemeName theme) {
    draw::Look look;
    look.title = "Night Drive \u2014 a rather long title that will not fit at any size at all";
    look.second_line = "Rhombel kit \u00B7 take 3";
    look.tag = "Made with Lyrandel + Rhombel";
    look.landscape = landscape;
    look.theme = theme;
    return look;
}

draw::Painter painter(song::Song s, draw::Look look) {
    auto p = draw::Painter::make(std::move(s), std::move(look));
    EXPECT_TRUE(p.has_value()) << p.error();
    return std::move(*p);
}

std::uint32_t pixel(const Picture& p, std::int64_t x, std::int64_t y) {
    const std::uint8_t* px =
        p.bytes.data() + (static_cast<std::uint64_t>(y) * p.width + static_cast<std::uint64_t>(x)) * 3;
    return draw::rgb(px[0], px[1], px[2]);
}

TEST(Painter, GoldenFrames) {
    struct Case {
        bool landscape;
        draw::ThemeName theme;
        std::uint64_t hashes[4];  // frames at 0, 2.7 and 13.05 s, then the end card
    };
    const Case cases[] = {
        {false,
         draw::ThemeName::Vantle,
         {2098502031808349174ull, 5622456304841424217ull, 18223016204030398339ull, 14531658047869064110ull}},
        {false,
         draw::ThemeName::Warm,
         {12861459574814458077ull, 11640280837136202614ull, 14540332155181986053ull, 3054879787055163274ull}},
        {false,
         draw::ThemeName::Light,
         {13911795603862114043ull, 14150250736016291946ull, 5055660159074562976ull, 8430774301646177659ull}},
        {true,
         draw::ThemeName::Vantle,
         {14294178614743313564ull, 13376909948551718ull, 14016003062252551462ull, 14846780612857672718ull}},
        {true,
         draw::ThemeName::Warm,
         {4961791675694237837ull, 1112124459188716122ull, 18292922688245981383ull, 6937858685589399076ull}},
        {true,
         draw::ThemeName::Light,
         {3472388757874638474ull, 15967730632302888909ull, 6389141277312488613ull, 16451318725819453068ull}},
    };
    const double times[3] = {0.0, 2.7, 13.05};
    for (const Case& c : cases) {
        const draw::Painter p = painter(demo_song(), demo_look(c.landscape, c.theme));
        Picture frame(p.layout.width, p.layout.height, 0);
        const std::string name =
            std::string(c.landscape ? "landscape" : "vertical") + "-" + std::to_string(static_cast<int>(c.theme));
        for (int i = 0; i < 3; ++i) {
            p.scene(times[i], frame);
            keep(name + "-" + std::to_string(i), frame);
            EXPECT_EQ(test_support::fnv1a(frame.bytes), c.hashes[i]) << name << " at " << times[i];
        }
        keep(name + "-card", p.card);
        EXPECT_EQ(test_support::fnv1a(p.card.bytes), c.hashes[3]) << name << " card";
    }
}

song::Song one_note(double start, double end, std::uint8_t key, std::uint8_t channel = 0, std::uint8_t velocity = 127) {
    song::Song s;
    s.notes.push_back({start, end, key, channel, velocity});
    s.length = 10.0;
    return s;
}

draw::Look plain_look() {
    draw::Look look;
    look.title = "T";
    look.tag = "Made with Rhombel";
    return look;
}

std::uint32_t centre_of_key(const draw::Painter& p, int key, Picture& frame, double t, double y) {
    p.scene(t, frame);
    const draw::KeySpan k = p.keys[static_cast<std::size_t>(key)];
    return pixel(frame, static_cast<std::int64_t>(k.left + k.width / 2), static_cast<std::int64_t>(y));
}

TEST(Painter, NotesFallOntoTheKeyline) {
    draw::Look look = plain_look();
    look.note_colour = draw::Rgb{1, 2, 3};
    const std::uint32_t note = draw::rgb(1, 2, 3);
    const draw::Painter p = painter(one_note(5.0, 6.0, 60), look);
    const draw::Layout& l = p.layout;
    Picture frame(l.width, l.height, 0);
    // One second before its start the lower edge is one second of fall above the keyline.
    const double edge = l.keyline - p.fall_speed;
    EXPECT_EQ(centre_of_key(p, 60, frame, 4.0, std::nearbyint(edge)), note);
    EXPECT_EQ(centre_of_key(p, 60, frame, 4.0, std::nearbyint(edge) + 1), p.colours.background);
    // At its start the key lights; the key's lower part is the note colour.
    const double key_row = l.keyline + l.keyboard_height - 5;
    EXPECT_EQ(centre_of_key(p, 60, frame, 5.0, key_row), note);
    EXPECT_EQ(centre_of_key(p, 60, frame, 5.99, key_row), note);
    // At its end the upper edge reaches the keyline: gone, and the key is dark again.
    EXPECT_EQ(centre_of_key(p, 60, frame, 6.0, key_row), p.colours.white_keys);
    EXPECT_EQ(centre_of_key(p, 60, frame, 6.0, l.keyline - 10), p.colours.background);
    // A long note's upper edge stops 40 rows above the lane, under the header.
    const draw::Painter long_note = painter(one_note(5.0, 60.0, 62), look);
    Picture f2(l.width, l.height, 0);
    EXPECT_EQ(centre_of_key(long_note, 62, f2, 5.5, l.lane_top + 100), note);
}

TEST(Painter, NotesThatShowNothing) {
    song::Song silence;
    silence.length = 10.0;
    const draw::Painter empty = painter(silence, plain_look());
    Picture want(empty.layout.width, empty.layout.height, 0);
    empty.scene(1.0, want);
    // Notes below key 21 or above 108 neither fall nor light.
    for (const auto& s : {one_note(0.5, 2.0, 20), one_note(0.5, 2.0, 109)}) {
        const draw::Painter p = painter(s, plain_look());
        Picture frame(p.layout.width, p.layout.height, 0);
        for (double t : {0.2, 1.0, 1.5}) {
            p.scene(t, frame);
            Picture base(p.layout.width, p.layout.height, 0);
            empty.scene(t, base);
            EXPECT_TRUE(frame.bytes == base.bytes) << "note on key " << int(s.notes[0].key) << " at " << t;
        }
    }
}

// A drum hit of no length, or nearly none, falls as a bar of the least time and lights
// its key for that time; a note of that time or longer keeps its own.
TEST(Painter, ShortNotesShowForTheLeastTime) {
    draw::Look look = plain_look();
    look.note_colour = draw::Rgb{1, 2, 3};
    const std::uint32_t note = draw::rgb(1, 2, 3);
    const double least = draw::LEAST_NOTE_SECONDS;
    for (const bool landscape : {false, true}) {
        look.landscape = landscape;
        for (const double length : {0.0, 0.001, 0.05, least}) {
            const draw::Painter p = painter(one_note(5.0, 5.0 + length, 60), look);
            const draw::Layout& l = p.layout;
            Picture frame(l.width, l.height, 0);
            const std::string what = std::to_string(length) + " s" + (landscape ? ", landscape" : "");
            // Half a second before it sounds: a bar from its lower edge up the least time's fall.
            const double edge = l.keyline - 0.5 * p.fall_speed;
            const double top = edge - least * p.fall_speed;
            EXPECT_EQ(centre_of_key(p, 60, frame, 4.5, edge - 1), note) << what;
            EXPECT_EQ(centre_of_key(p, 60, frame, 4.5, top + 1), note) << what;
            EXPECT_EQ(centre_of_key(p, 60, frame, 4.5, top - 2), p.colours.background) << what;
            // Its key is lit from its start for the least time, then dark again.
            const double key_row = l.keyline + l.keyboard_height - 5;
            for (const double t : {5.0, 5.0 + least / 2, 5.0 + least * 0.95})
                EXPECT_EQ(centre_of_key(p, 60, frame, t, key_row), note) << what << " at " << t;
            EXPECT_EQ(centre_of_key(p, 60, frame, 5.0 + least, key_row), p.colours.white_keys) << what;
        }
    }
}

TEST(Painter, NoteColoursFollowVelocityAndChannel) {
    struct Case {
        std::uint8_t channel;
        std::uint8_t velocity;
        bool high;  // another note of the song on channel 10..12
        std::uint32_t (*base)(const draw::Colours&);
    };
    const Case cases[] = {
        {0, 127, false, [](const draw::Colours& c) { return c.notes; }},
        {10, 1, true, [](const draw::Colours& c) { return c.channel_10_notes; }},
        {11, 64, true, [](const draw::Colours& c) { return c.channel_11_notes; }},
        {12, 100, true, [](const draw::Colours& c) { return c.notes; }},
        {10, 90, false, [](const draw::Colours& c) { return c.notes; }},
    };
    for (const draw::ThemeName theme : {draw::ThemeName::Vantle, draw::ThemeName::Light}) {
        for (const Case& c : cases) {
            song::Song s = one_note(5.0, 6.0, 60, c.channel, c.velocity);
            s.high_channels = c.high;
            draw::Look look = plain_look();
            look.theme = theme;
            const draw::Painter p = painter(s, look);
            const std::uint32_t base = c.base(p.colours);
            const double f = c.velocity * (1 - p.velocity_floor) / 127 + p.velocity_floor;
            std::uint32_t want = 0;
            for (int k = 0; k < 3; ++k) {
                const double b = (p.colours.background >> (8 * k)) & 0xFF;
                const double n = (base >> (8 * k)) & 0xFF;
                want |= static_cast<std::uint32_t>(std::nearbyint(b + (n - b) * f)) << (8 * k);
            }
            Picture frame(p.layout.width, p.layout.height, 0);
            EXPECT_EQ(centre_of_key(p, 60, frame, 4.0, p.layout.keyline - p.fall_speed - 5), want)
                << "channel " << int(c.channel) << " velocity " << int(c.velocity);
            // The lit key takes the channel's colour without the velocity mix.
            EXPECT_EQ(centre_of_key(p, 60, frame, 5.5, p.layout.keyline + p.layout.keyboard_height - 5), base);
        }
    }
    // A fixed colour is the same for soft and loud notes.
    draw::Look look = plain_look();
    look.note_colour = draw::Rgb{200, 10, 10};
    for (const std::uint8_t velocity : {1, 127}) {
        const draw::Painter p = painter(one_note(5.0, 6.0, 60, 0, velocity), look);
        Picture frame(p.layout.width, p.layout.height, 0);
        EXPECT_EQ(centre_of_key(p, 60, frame, 4.0, p.layout.keyline - p.fall_speed - 5), draw::rgb(200, 10, 10));
    }
}

TEST(Painter, ProgressBarRunsWithTheSong) {
    draw::Look look = plain_look();
    look.landscape = true;
    for (const double length : {10.0, 0.0}) {
        song::Song s = one_note(1.0, 2.0, 60);
        s.length = length;
        const draw::Painter p = painter(s, look);
        const draw::Layout& l = p.layout;
        Picture frame(l.width, l.height, 0);
        const auto y = static_cast<std::int64_t>(l.bar_top + 2);
        const auto left = static_cast<std::int64_t>(l.margin + 5);
        const auto right = static_cast<std::int64_t>(static_cast<double>(l.width) - l.margin - 5);
        p.scene(-1.0, frame);
        EXPECT_EQ(pixel(frame, left, y), p.colours.progress_track);
        p.scene(0.0, frame);
        EXPECT_EQ(pixel(frame, left, y), p.colours.progress_track);
        p.scene(length > 0 ? 5.0 : 0.001, frame);
        EXPECT_EQ(pixel(frame, left, y), p.colours.progress_fill);
        EXPECT_EQ(pixel(frame, right, y), length > 0 ? p.colours.progress_track : p.colours.progress_fill);
        p.scene(length + 3, frame);
        EXPECT_EQ(pixel(frame, right, y), p.colours.progress_fill);
    }
    look.progress_bar = false;
    const draw::Painter p = painter(one_note(1.0, 2.0, 60), look);
    Picture frame(p.layout.width, p.layout.height, 0);
    p.scene(5.0, frame);
    EXPECT_EQ(
        pixel(frame, static_cast<std::int64_t>(p.layout.margin + 5), static_cast<std::int64_t>(p.layout.bar_top + 2)),
        p.colours.background);
}

TEST(Painter, OctaveLinesStartAtC1WithoutAPicture) {
    const draw::Painter p = painter(song::Song{}, plain_look());
    Picture frame(p.layout.width, p.layout.height, 0);
    p.scene(0.0, frame);
    const std::int64_t row = 800;
    for (int key = 21; key <= 108; ++key) {
        const std::int64_t x = draw::rint_i64(p.keys[static_cast<std::size_t>(key)].left);
        const bool line = key % 12 == 0 && key > 21;
        EXPECT_EQ(pixel(frame, x, row) == p.colours.octave_lines, line) << key;
    }
    EXPECT_EQ(pixel(frame, draw::rint_i64(p.keys[24].left) - 1, row), p.colours.octave_lines);
}

// A photo of w × h whose pixel (x, y) is (x, y, 77) truncated to bytes, opaque.
std::string gradient_png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            px.insert(px.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 77});
        }
    }
    return test_support::png_of(px, w, h, 3);
}

TEST(Painter, BackdropFillsTheLaneAndTakesItsLook) {
    test_support::ScratchDir dir;
    const std::string exact = (dir.path() / "exact.png").string();
    test_support::write_file(exact, gradient_png(1080, 1188));
    draw::Look look = plain_look();
    look.picture = exact;
    const draw::Painter as_is = painter(song::Song{}, look);
    const draw::Layout& l = as_is.layout;
    // A photo of the region's size needs no crop and no scaling: the lane is the photo.
    bool same = true;
    for (std::uint64_t y = 0; y < 1188 && same; y += 7) {
        for (std::uint64_t x = 0; x < 1080 && same; x += 5) {
            same =
                pixel(as_is.background, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y + l.header_height)) ==
                draw::rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 77);
        }
    }
    EXPECT_TRUE(same);
    // No octave lines with a picture; the rows above and below stay background.
    EXPECT_EQ(pixel(as_is.background, 10, static_cast<std::int64_t>(l.header_height) - 1), as_is.colours.background);
    EXPECT_EQ(pixel(as_is.background, 10, 1500), as_is.colours.background);

    // Dimmed: half-way to the background colour, halves rounded up.
    look.picture_look = draw::PictureLook::Dimmed;
    const draw::Painter dimmed = painter(song::Song{}, look);
    const std::uint32_t bg = dimmed.colours.background;
    const std::uint32_t want = draw::rgb(static_cast<std::uint8_t>((100 + (bg & 0xFF) + 1) / 2),
                                         static_cast<std::uint8_t>((((200 + 0) & 0xFF) + ((bg >> 8) & 0xFF) + 1) / 2),
                                         static_cast<std::uint8_t>((77 + ((bg >> 16) & 0xFF) + 1) / 2));
    EXPECT_EQ(pixel(dimmed.background, 100, static_cast<std::int64_t>(l.header_height) + 200), want);

    // Blurred: the gradient's steps smooth out but its mean stays; a golden hash of the lane.
    look.picture_look = draw::PictureLook::BlurredDimmed;
    const draw::Painter blurred = painter(song::Song{}, look);
    keep("backdrop-blurred", blurred.background);
    EXPECT_EQ(test_support::fnv1a(blurred.background.bytes), 299085993848304805ull);

    // A photo twice as wide as the region: position 0 shows its left part, 1 its right.
    const std::string wide = (dir.path() / "wide.png").string();
    test_support::write_file(wide, gradient_png(200, 110));
    look.picture = wide;
    look.picture_look = draw::PictureLook::AsIs;
    look.position = 0.0;
    const draw::Painter left = painter(song::Song{}, look);
    look.position = 1.0;
    const draw::Painter right = painter(song::Song{}, look);
    keep("backdrop-left", left.background);
    const auto row = static_cast<std::int64_t>(l.header_height) + 500;
    EXPECT_LT(pixel(left.background, 0, row) & 0xFF, 3u);
    EXPECT_GT(pixel(right.background, 1079, row) & 0xFF, 195u);

    // A refused picture ends the painter with the picture's message.
    look.picture = (dir.path() / "gone.png").string();
    const auto refused = draw::Painter::make(song::Song{}, look);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "The background picture gone.png isn't there any more.");
}

TEST(Picture, RoundedFillsWholePixelSpans) {
    const std::uint32_t ink = draw::rgb(9, 9, 9);
    auto count = [&](const Picture& p) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < p.bytes.size(); i += 3) n += p.bytes[i] == 9;
        return n;
    };
    Picture p(20, 20, 0);
    p.rounded(5, 5, 4, 10, 2, ink);  // x1 < x0
    p.rounded(5, 5, 10, 4, 2, ink);  // y1 < y0
    EXPECT_EQ(count(p), 0u);
    p.rounded(2, 2, 7, 7, 0, ink);  // radius 0: a plain 6 × 6 square
    EXPECT_EQ(count(p), 36u);
    // A pill: radius larger than half the height (4 rows) is cut to 2; the end rows are inset.
    Picture pill(20, 20, 0);
    pill.rounded(0, 0, 19, 3, 50, ink);
    EXPECT_EQ(pixel(pill, 0, 0), 0u);
    EXPECT_EQ(pixel(pill, 1, 0), ink);
    EXPECT_EQ(pixel(pill, 0, 1), ink);
    EXPECT_EQ(pixel(pill, 19, 3), 0u);
    // Spans leaving the picture are clipped, also far outside.
    Picture clip(10, 10, 0);
    clip.rounded(-5, -5, 4, 4, 0, ink);
    EXPECT_EQ(count(clip), 25u);
    clip.rounded(-1e30, 8, 1e30, 1e30, 3, ink);
    EXPECT_EQ(pixel(clip, 9, 9), ink);
}

}  // namespace
