/*
 * Composes song video frames from parts painted in advance. make picks a layout, builds a Painter
 * and runs prepare, which takes the theme's values first because the background, header, tag strip
 * and card are all painted with them. scene then works only from those members and the notes, so
 * it can run for any time t without knowing the frame before. Its painting order is its layering:
 * background, notes, keyboard, header, fade, progress bar, tag strip, each covering what lies
 * under it.
 */
#include "rhombel/video/draw/painter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <span>

#include "rhombel/sys/linux/decoded_picture.hpp"
#include "rhombel/video/backdrop/blur.hpp"
#include "rhombel/video/backdrop/open.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/backdrop/scale.hpp"
#include "rhombel/video/draw/icons.hpp"

namespace rhombel::video::draw {

namespace {

// The values are matched to the fields of Colours by position, so moving a field there without
// moving it in all three themes would swap colours without an error. The two last numbers are
// glow_strength and velocity_floor.
constexpr Theme VANTLE{{hex(0x0F1115), hex(0x1E222A), hex(0x2A2F3A), hex(0x0F1115), hex(0xE8EAEE), hex(0x181A20),
                        hex(0xFF9614), hex(0x3CD25A), hex(0x4696FF), hex(0xE9EBF0), hex(0xA4ABB8), hex(0x2A2F3A),
                        hex(0x4696FF), hex(0x4696FF), hex(0x4696FF)},
                       0.16,
                       0.55};
constexpr Theme WARM{{hex(0x15110F), hex(0x261F1B), hex(0x3A2F28), hex(0x15110F), hex(0xB9AB99), hex(0x1C1613),
                      hex(0xFF7A59), hex(0xFFC24B), hex(0xF4F1EA), hex(0xF4F1EA), hex(0xB9AB9C), hex(0x3A2F28),
                      hex(0xFFC24B), hex(0xFFC24B), hex(0xFF7A59)},
                     0.14,
                     0.55};
// The floor of 0.75, against 0.55 in the other themes, keeps the quietest note three quarters of
// the way from the background to its own colour.
constexpr Theme LIGHT{{hex(0xE9ECF0), hex(0xD3D8DF), hex(0x3A3F4A), hex(0x5F6672), hex(0xFFFFFF), hex(0x1F2228),
                       hex(0xC25A00), hex(0x138A3A), hex(0x1F5AD6), hex(0x111418), hex(0x4B5260), hex(0xCFD4DC),
                       hex(0x1F5AD6), hex(0x1F5AD6), hex(0x1F5AD6)},
                      0.10,
                      0.75};

// c is 0 for red, 1 for green and 2 for blue, the same order as the bytes of a pixel.
// hex(0xFF9614) is held as 0x1496FF, so channels 0, 1 and 2 give 0xFF, 0x96 and 0x14.
std::uint8_t channel(std::uint32_t colour, int c) { return static_cast<std::uint8_t>(colour >> (8 * c)); }

// Key numbers that divide by 12 are a C, so remainders 1, 3, 6, 8 and 10 are the sharps: 60 is
// white, 61 is black.
bool black(int key) {
    const int m = key % 12;
    return m == 1 || m == 3 || m == 6 || m == 8 || m == 10;
}

// Where a note ends on screen: at its end, or LEAST_NOTE_SECONDS after its start when it
// is shorter.
double shown_end(const song::Note& note) noexcept { return std::max(note.end, note.start + LEAST_NOTE_SECONDS); }

// c' = (α × B + c × (255 − α) + 127) ÷ 255 over a run of bytes; `target` holds B for
// each byte. The sums stay below 2^16, so the loop runs on 16-bit lanes.
void mix_towards(std::uint8_t* bytes, const std::uint8_t* target, std::size_t n, unsigned alpha) noexcept {
    // alpha must lie in 0..255. The two weights then add up to 255 and the largest sum is 255 ×
    // 255 + 127 = 65152. An alpha of 255 gives exactly the target and 0 leaves the byte as it was.
    const auto a = static_cast<std::uint16_t>(alpha);
    const auto keep = static_cast<std::uint16_t>(255 - alpha);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(a * target[i] + keep * bytes[i] + 127);
        bytes[i] = static_cast<std::uint8_t>(v / 255);
    }
}

}  // namespace

// The reference is to a constant that lives as long as the program. A value that is none of the
// enumerators also ends at VANTLE.
const Theme& theme_of(ThemeName name) noexcept {
    switch (name) {
        case ThemeName::Warm: return WARM;
        case ThemeName::Light: return LIGHT;
        case ThemeName::Vantle: break;
    }
    return VANTLE;
}

// Only stores its arguments; the pictures and key spans stay empty until prepare has run, which is
// why the constructor is private and make is the way in.
Painter::Painter(song::Song s, Look l, const Layout& lay) : song(std::move(s)), look(std::move(l)), layout(lay) {}

rhombel_core::Result<Painter> Painter::make(song::Song song, Look look) {
    // landscape has to be read here, before look is moved away on the next line.
    const Layout& layout = look.landscape ? LANDSCAPE : VERTICAL;
    Painter p(std::move(song), std::move(look), layout);
    if (auto ok = p.prepare(); !ok) {
        return std::unexpected(ok.error());
    }
    return p;
}

// Of the steps here only the backdrop can report a failure, and it returns before the texts and
// the card are drawn.
rhombel_core::Status Painter::prepare() {
    const Theme& theme = theme_of(look.theme);
    colours = theme.colours;
    glow_strength = theme.glow_strength;
    velocity_floor = theme.velocity_floor;

    // Keys: n white keys share the width; a black key sits 0.68 of a white key past the key
    // below it and is 0.64 of a white key wide.
    const int low = song.low_key;
    const int high = song.high_key;
    // The white keys are counted in a pass of their own because each position depends on the final
    // count. Keys 21 to 108 hold 52 of them, so a width of 1040 would give 20 pixels each.
    int whites = 0;
    for (int k = low; k <= high; ++k) {
        whites += black(k) ? 0 : 1;
    }
    // The lower limit of 1 keeps the division defined for a range without a white key.
    const double white_width = static_cast<double>(layout.width) / std::max(whites, 1);
    int i = 0;
    for (int k = low; k <= high && k < 128; ++k) {
        if (black(k)) {
            // Two black keys never adjoin, so the key below is white, and going upwards its left
            // edge is already set. A range that starts on a black key measures from 0 instead.
            const double below = k > low ? keys[static_cast<std::size_t>(k - 1)].left : 0.0;
            // 0.68 plus half of 0.64 is 1, so the black key is centred on the border between its
            // white neighbours: with white keys of 20 pixels and the one below at 0, it runs from
            // 13.6 to 26.4.
            keys[static_cast<std::size_t>(k)] = {below + 0.68 * white_width, 0.64 * white_width};
        } else {
            // Worked out from the index instead of adding widths up, so rounding errors do not
            // grow along the keyboard.
            keys[static_cast<std::size_t>(k)] = {i * static_cast<double>(layout.width) / whites, white_width};
            ++i;
        }
    }
    // A note that starts look_ahead seconds from now is at lane_top, and one that starts now is at
    // the keyline. A lane of 1200 pixels and 3 seconds would give 400 pixels a second.
    fall_speed = (layout.keyline - layout.lane_top) / layout.look_ahead;

    background = Picture(layout.width, layout.height, colours.background);
    // One row is enough, since scene uses it again for each row of the fade and so needs no memory
    // of its own.
    fade_target_.resize(layout.width * 3);
    fill_pixels(fade_target_.data(), layout.width, colours.background);
    if (look.picture) {
        if (auto ok = paint_backdrop(*look.picture); !ok) {
            return ok;
        }
    } else {
        const std::int64_t top = rint_i64(layout.lane_top);
        const std::int64_t bottom = rint_i64(layout.keyline);
        // Starts one above the lowest key, so no line is drawn at the left edge of the picture.
        // Each C gets a line two columns wide, x − 1 and x, across its border with the B below.
        for (int k = low + 1; k <= high && k < 128; ++k) {
            if (k % 12 == 0) {
                const std::int64_t x = rint_i64(keys[static_cast<std::size_t>(k)].left);
                background.fill(x - 1, top, x, bottom, colours.octave_lines);
            }
        }
    }
    prepare_texts();
    prepare_card();
    return {};
}

// Fills the rows from the header's end to the keyline, writing straight into background, which
// must already have its full size and colour.
rhombel_core::Status Painter::paint_backdrop(const std::string& path) {
    auto opened = backdrop::open(path);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    try {
        const std::uint64_t width = layout.width;
        const std::uint64_t top = layout.header_height;
        const auto bottom = static_cast<std::uint64_t>(rint_i64(layout.keyline));
        const std::uint64_t hd = bottom - top;
        const backdrop::Upright view = backdrop::upright(opened->picture, opened->transform);
        const double uw = static_cast<double>(view.width);
        const double uh = static_cast<double>(view.height);
        // The larger ratio makes the photo cover the region both ways. A 4000 × 3000 photo over
        // 1080 × 1200 has ratios 0.27 and 0.4; 0.4 gives 1600 × 1200, which leaves 520 columns to
        // crop.
        const double s = std::max(static_cast<double>(width) / uw, static_cast<double>(hd) / uh);
        // Rounding must not leave a side short of the region: the subtractions below are unsigned
        // and would wrap to a huge offset.
        const std::uint64_t wu = std::max(static_cast<std::uint64_t>(std::round(uw * s)), width);
        const std::uint64_t hu = std::max(static_cast<std::uint64_t>(std::round(uh * s)), hd);
        // clamp passes a NaN through, and converting that to an integer is undefined, so it counts
        // as 0, the left or top end.
        const double p = std::clamp(std::isnan(look.position) ? 0.0 : look.position, 0.0, 1.0);
        // The side that set the scale has no excess, so position moves the crop along the other
        // one. In the example above, 0.5 gives dx = 260 and dy = 0.
        const auto dx = static_cast<std::uint64_t>(std::round(static_cast<double>(wu - width) * p));
        const auto dy = static_cast<std::uint64_t>(std::round(static_cast<double>(hu - hd) * p));
        std::vector<std::uint8_t> rgba(width * hd * 4);
        backdrop::scale(view, wu, hu, dx, dy, width, hd, rgba.data());
        opened->picture.rgba = {};

        // Over the background colour, premultiplied: c + (255 − a) × B.
        std::uint8_t* region = background.bytes.data() + top * width * 3;
        const std::size_t n = width * hd;
        unsigned bg[3] = {channel(colours.background, 0), channel(colours.background, 1),
                          channel(colours.background, 2)};
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned a = rgba[i * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                // The colour already carries its alpha, so only the background is weighted: c =
                // 100 with a = 128 over B = 15 gives 100 + 7 = 107. The limit of 255 stops a
                // colour brighter than its alpha allows from wrapping round.
                region[i * 3 + c] =
                    static_cast<std::uint8_t>(std::min(255u, rgba[i * 4 + c] + ((255 - a) * bg[c] + 127) / 255));
            }
        }
        if (look.picture_look == PictureLook::BlurredDimmed) {
            // A 64th of the longer side, but at least 2: a region of 1080 × 1200 gets 18.
            const std::size_t radius = std::max<std::size_t>(std::max(width, hd) / 64, 2);
            const std::size_t bytes = n * 3;
            for (int pass = 0; pass < 3; ++pass) {
                backdrop::blur(region, bytes, width, hd, width * 3, 3, radius);
                // Swapping the two lengths and the two strides turns the same routine to the other
                // axis, so each pass blurs both ways.
                backdrop::blur(region, bytes, hd, width, 3, width * 3, radius);
            }
        }
        // Dims both remaining looks, and after the blur. A byte of 200 over a background of 15
        // becomes (200 + 15 + 1) ÷ 2 = 108.
        if (look.picture_look != PictureLook::AsIs) {
            for (std::size_t i = 0; i < n * 3; ++i) {
                const unsigned c = region[i];
                region[i] = static_cast<std::uint8_t>((c + bg[i % 3] + 1) / 2);  // nearest(c + (B − c) × 0.5)
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported like a photo that cannot be read, so the exception
        // does not leave a function that promises a Status.
        return rhombel_core::fail_text(backdrop::unreadable(path));
    }
    return {};
}

// Draws the texts into whole rows of the layout's width, which lets scene put them in place with
// one copy each.
void Painter::prepare_texts() {
    const float text_width = static_cast<float>(static_cast<double>(layout.width) - 2.0 * layout.margin);
    const auto margin = static_cast<float>(layout.margin);

    Picture head(layout.width, layout.header_height, colours.background);
    const text::Fitted title = fonts.fit(look.title, 1, layout.title_max, layout.title_min, text_width);
    fonts.draw(head.bytes, head.width, title.text, 1, title.size, margin, layout.title_baseline, false, colours.title);
    if (!look.second_line.empty()) {
        // Both size limits are second_size, so unlike the title this line has no range of sizes to
        // shrink through.
        const text::Fitted second = fonts.fit(look.second_line, 0, layout.second_size, layout.second_size, text_width);
        fonts.draw(head.bytes, head.width, second.text, 0, second.size, margin, layout.second_baseline, false,
                   colours.second_line);
    }
    header = std::move(head.bytes);

    // Painted at the full frame height so that the baselines can be used as they are; only the
    // rows from tag_top down are kept at the end. Without a tag line the strip is still made, in
    // plain background colour, and scene copies it the same way.
    Picture strip(layout.width, layout.height, colours.background);
    if (look.tag_line) {
        const auto middle = static_cast<float>(layout.width) / 2.0f;  // the widths are even
        if (!layout.landscape) {
            fonts.draw(strip.bytes, strip.width, look.tag, 0, layout.tag_size, middle, layout.tag_baseline, true,
                       colours.second_line);
            fonts.draw(strip.bytes, strip.width, WEB_ADDRESS, 1, layout.address_size, middle, layout.address_baseline,
                       true, colours.web_address);
        } else {
            // Tag and address stand side by side and are centred as one. They use different fonts,
            // so each is measured alone: widths of 300 and 220 in a frame of 1920 put the tag at
            // 700 and the address at 1000.
            const std::string first = look.tag + "  \u00B7  ";
            const float w1 = fonts.width_of(0, layout.tag_size, first);
            const float w2 = fonts.width_of(1, layout.address_size, WEB_ADDRESS);
            const auto x = static_cast<float>((static_cast<double>(layout.width) - (w1 + w2)) * 0.5);
            fonts.draw(strip.bytes, strip.width, first, 0, layout.tag_size, x, layout.tag_baseline, false,
                       colours.second_line);
            fonts.draw(strip.bytes, strip.width, WEB_ADDRESS, 1, layout.address_size, x + w1, layout.address_baseline,
                       false, colours.web_address);
        }
    }
    tag_strip.assign(strip.bytes.begin() + static_cast<std::ptrdiff_t>(layout.tag_top * layout.width * 3),
                     strip.bytes.end());
}

// Paints from back to front: the glow, then the icon, then the texts.
void Painter::prepare_card() {
    card = Picture(layout.width, layout.height, colours.background);

    // Glow: 60 rings around the centre, each of one strength.
    std::array<unsigned, 61> alpha{};
    // Strength falls from the centre to nothing at ring 60. With a glow_strength of 0.16, ring 1
    // gets 40, ring 30 gets 14 and ring 60 gets 0. Entry 0 is not used.
    for (int q = 1; q <= 60; ++q) {
        alpha[static_cast<std::size_t>(q)] =
            static_cast<unsigned>(rint_i64(std::pow(1.0 - q / 60.0, 1.5) * glow_strength * 255.0));
    }
    for (std::uint64_t y = 0; y < layout.height; ++y) {
        // Dividing by the two radii turns the ellipse into a unit circle, so d is 1 on its edge
        // whatever its shape.
        const double dy = (static_cast<double>(y) - layout.glow_y) / layout.glow_ry;
        for (std::uint64_t x = 0; x < layout.width; ++x) {
            const double dx = (static_cast<double>(x) - layout.glow_x) / layout.glow_rx;
            const double d = std::sqrt(dx * dx + dy * dy);
            // A distance of 0.5 falls in ring 30. The centre itself, at distance 0, is lifted into
            // ring 1; past ring 60 the card keeps its background.
            const double q = std::max(std::ceil(60.0 * d), 1.0);
            if (q > 60.0) {
                continue;
            }
            const unsigned a = alpha[static_cast<std::size_t>(q)];
            if (a == 0) {
                continue;
            }
            std::uint8_t* px = card.bytes.data() + (y * layout.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                px[c] = static_cast<std::uint8_t>((a * channel(colours.glow, c) + px[c] * (255 - a) + 127) / 255);
            }
        }
    }

    constexpr std::string_view made_with = "Made with ";
    std::string name = look.tag;
    // The card has "Made with" on a line of its own, so the words are taken off the tag here or
    // they would appear twice. A tag without them is used whole.
    if (name.starts_with(made_with)) {
        name = name.substr(made_with.size());
    }
    if (name.find("Lyrandel") != std::string::npos) {
        for (const Icon& icon : ICONS) {
            // The size must match exactly because the icon is copied pixel for pixel, without
            // scaling. If none matches, the card has no icon.
            if (icon.name != "lyrandel" || icon.size != layout.icon_size) {
                continue;
            }
            auto decoded =
                sys::linux::decode_picture(icon.png, sys::linux::PictureKind::Png, {}, sys::linux::Alpha::Straight);
            if (!decoded) {
                // The image is part of the program, so a failure here is not caused by the user's
                // input and is not returned as an error.
                rhombel_core::abort_with("a built-in icon could not be decoded");
            }
            const std::int64_t left = rint_i64((static_cast<double>(layout.width) - icon.size) / 2.0);
            const auto top = static_cast<std::int64_t>(layout.icon_top);
            for (std::uint32_t y = 0; y < decoded->height; ++y) {
                for (std::uint32_t x = 0; x < decoded->width; ++x) {
                    const std::int64_t cx = left + x;
                    const std::int64_t cy = top + y;
                    // The position is signed because an icon wider than the frame would start left
                    // of it; pixels outside are skipped one by one.
                    if (cx < 0 || cy < 0 || cx >= static_cast<std::int64_t>(layout.width) ||
                        cy >= static_cast<std::int64_t>(layout.height)) {
                        continue;
                    }
                    const std::uint8_t* s = decoded->rgba.data() + (std::size_t{y} * decoded->width + x) * 4;
                    std::uint8_t* px =
                        card.bytes.data() +
                        (static_cast<std::uint64_t>(cy) * layout.width + static_cast<std::uint64_t>(cx)) * 3;
                    const unsigned a = s[3];
                    for (int c = 0; c < 3; ++c) {
                        // Straight alpha, so the colour is weighted here, unlike the premultiplied
                        // backdrop photo.
                        px[c] = static_cast<std::uint8_t>((s[c] * a + px[c] * (255 - a) + 127) / 255);
                    }
                }
            }
            break;
        }
    }
    const auto middle = static_cast<float>(layout.width) / 2.0f;  // the widths are even
    fonts.draw(card.bytes, card.width, "Made with", 0, layout.made_with_size, middle, layout.made_with_baseline, true,
               colours.second_line);
    const text::Fitted fitted = fonts.fit(name, 1, layout.card_name_max, layout.card_name_min,
                                          static_cast<float>(static_cast<double>(layout.width) - 2.0 * layout.margin));
    fonts.draw(card.bytes, card.width, fitted.text, 1, fitted.size, middle, layout.card_name_baseline, true,
               colours.title);
    fonts.draw(card.bytes, card.width, WEB_ADDRESS, 1, layout.card_address_size, middle, layout.card_address_baseline,
               true, colours.web_address);
}

// The colour before velocity is applied: scene fades it for the falling bars but uses it at full
// strength for lit keys. Channels 10 and 11 stand out only when the song has high_channels set.
std::uint32_t Painter::base_colour(const song::Note& note) const noexcept {
    if (song.high_channels && note.channel == 10) {
        return colours.channel_10_notes;
    }
    if (song.high_channels && note.channel == 11) {
        return colours.channel_11_notes;
    }
    return colours.notes;
}

void Painter::scene(double t, Picture& frame) const noexcept {
    // The copies below trust these sizes and would write past the end of a smaller frame. bytes is
    // checked as well because it is a public member that could disagree with width and height.
    if (frame.width != layout.width || frame.height != layout.height ||
        frame.bytes.size() != layout.width * layout.height * 3) {
        rhombel_core::abort_with("scene: the frame is not of the layout's size");
    }
    std::memcpy(frame.bytes.data(), background.bytes.data(), background.bytes.size());

    std::uint32_t fixed = 0;
    // A fixed colour replaces both the channel colours and the fading by velocity.
    if (look.note_colour) {
        fixed = rgb(look.note_colour->r, look.note_colour->g, look.note_colour->b);
    }
    const std::uint32_t bg = colours.background;
    const double horizon = t + layout.look_ahead;
    for (const song::Note& note : song.notes) {
        if (note.start > horizon) {
            break;  // the notes are in order of start
        }
        const double end = shown_end(note);
        // Only a rough cut, with a small margin past the end; the comparison of top and bottom
        // below decides exactly. The key test keeps notes off keys that have no span.
        if (end < t - 0.05 || note.key < song.low_key || note.key > song.high_key) {
            continue;
        }
        // Later times lie higher up. With the keyline at 1500, 400 pixels a second and t = 10, a
        // note from 10.5 to 11 runs from y = 1100 down to 1300. A long note is cut off 40 pixels
        // above the lane.
        const double top = std::max(layout.keyline - (end - t) * fall_speed, layout.lane_top - 40.0);
        const double bottom = std::min(layout.keyline - (note.start - t) * fall_speed, layout.keyline);
        // A note that is over has its top below the keyline while its bottom is held there, so it
        // drops out. Written as a negation, the test also drops a NaN.
        if (!(top < bottom)) {
            continue;
        }
        std::uint32_t colour = fixed;
        if (!look.note_colour) {
            const std::uint32_t base = base_colour(note);
            // Velocity 127 gives 1 and velocity 0 gives the floor. With a floor of 0.55, velocity
            // 64 gives about 0.777, which takes a channel of 255 over a background of 15 to 201.
            const double f = note.velocity * (1.0 - velocity_floor) / 127.0 + velocity_floor;
            colour = 0;
            for (int c = 0; c < 3; ++c) {
                const double b = channel(bg, c);
                const double v = std::nearbyint(b + (channel(base, c) - b) * f);
                colour |= static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0)) << (8 * c);
            }
        }
        const KeySpan& key = keys[note.key];
        // Two pixels are left free on each side, so bars on neighbouring white keys do not touch.
        frame.rounded(key.left + 2.0, top, key.left + key.width - 2.0, bottom, 6.0, colour);
    }

    // Lit keys: the last sounding note on a key decides its colour.
    std::array<std::uint32_t, 128> lit{};
    std::array<bool, 128> is_lit{};
    for (const song::Note& note : song.notes) {
        if (note.start > t) {
            break;
        }
        // The start counts as sounding and the end does not, so of two notes that meet at t only
        // the later lights the key.
        if (!(t < shown_end(note)) || note.key < song.low_key || note.key > song.high_key) {
            continue;
        }
        lit[note.key] = look.note_colour ? fixed : base_colour(note);
        is_lit[note.key] = true;
    }

    const std::int64_t k0 = rint_i64(layout.keyline);
    const std::int64_t k1 = rint_i64(layout.keyline + layout.keyboard_height);
    const auto last_col = static_cast<std::int64_t>(layout.width) - 1;
    // Goes first, since it shows through the gaps left between the white keys.
    frame.fill(0, k0, last_col, k1, colours.keyboard_bed);
    // fill includes both ends, so this strip is four rows above the keys and the next one three
    // rows below them.
    frame.fill(0, k0 - 4, last_col, k0 - 1, colours.keyline_strips);
    frame.fill(0, k1 + 1, last_col, k1 + 3, colours.keyline_strips);
    for (int k = song.low_key; k <= song.high_key && k < 128; ++k) {
        if (black(k)) {
            continue;
        }
        const KeySpan& key = keys[static_cast<std::size_t>(k)];
        // With white keys of 20 pixels, the one at 20 fills columns 21 to 38 and the next starts
        // at 41, leaving two columns of the bed as a gap.
        frame.fill(rint_i64(key.left) + 1, k0, rint_i64(key.left + key.width) - 2, k1,
                   is_lit[static_cast<std::size_t>(k)] ? lit[static_cast<std::size_t>(k)] : colours.white_keys);
    }
    const std::int64_t black_bottom = k0 + rint_i64(0.62 * layout.keyboard_height);
    // A second pass, because black keys overlap the white ones on both sides and would be partly
    // painted over in a single pass.
    for (int k = song.low_key; k <= song.high_key && k < 128; ++k) {
        if (!black(k)) {
            continue;
        }
        const KeySpan& key = keys[static_cast<std::size_t>(k)];
        frame.fill(rint_i64(key.left), k0, rint_i64(key.left + key.width), black_bottom,
                   is_lit[static_cast<std::size_t>(k)] ? lit[static_cast<std::size_t>(k)] : colours.black_keys);
    }

    const std::size_t row = layout.width * 3;
    // Comes after the notes so that it hides the parts of bars that reach up into it.
    std::memcpy(frame.bytes.data(), header.data(), header.size());

    const std::uint64_t span = layout.fade_end - layout.header_height;
    // The first row under the header is pure background and the strength then falls evenly: over
    // 50 rows the last one still has 5 of 255. With no rows the loop does not run, so span is
    // never a zero divisor.
    for (std::uint64_t y = layout.header_height; y < layout.fade_end; ++y) {
        const std::int64_t a = std::clamp<std::int64_t>(
            rint_i64(static_cast<double>(layout.fade_end - y) * 255.0 / static_cast<double>(span)), 0, 255);
        mix_towards(frame.bytes.data() + y * row, fade_target_.data(), row, static_cast<unsigned>(a));
    }

    if (look.progress_bar) {
        const double right = static_cast<double>(layout.width) - layout.margin;
        frame.rounded(layout.margin, layout.bar_top, right, layout.bar_bottom, 3.0, colours.progress_track);
        // The lower limit on length avoids dividing by zero; a song of no length shows an empty
        // bar at 0 and a full one after it.
        const double p = std::clamp(t / std::max(song.length, 1e-9), 0.0, 1.0);
        // Needed because rounded includes both end columns and would paint a sliver even at no
        // progress.
        if (p > 0.0) {
            frame.rounded(layout.margin, layout.bar_top,
                          layout.margin + (static_cast<double>(layout.width) - 2.0 * layout.margin) * p,
                          layout.bar_bottom, 3.0, colours.progress_fill);
        }
    }

    // Last, so it covers whatever was painted from tag_top down to the bottom row.
    std::memcpy(frame.bytes.data() + layout.tag_top * row, tag_strip.data(), tag_strip.size());
}

}  // namespace rhombel::video::draw
