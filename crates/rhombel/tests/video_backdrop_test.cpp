// Backdrop photos: which paths may be used, the decoders' size limits, EXIF orientation,
// the small upright picture and the box blur.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "picture_test_support.hpp"
#include "rhombel/sys/linux/decoded_picture.hpp"
#include "rhombel/video/backdrop/blur.hpp"
#include "rhombel/video/backdrop/open.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/backdrop/small_picture.hpp"

namespace {

using namespace rhombel::video;
using rhombel::sys::linux::PictureFault;
using rhombel::sys::linux::PictureKind;
using test_support::ScratchDir;

// The span only borrows the string's bytes, so the string has to outlive it. Both callers keep
// theirs in a named local for as long as the decoder reads.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A stored picture of w × h in four quadrants: top left red, top right green, bottom
// left blue, bottom right white.
std::vector<std::uint8_t> quadrants(std::uint32_t w, std::uint32_t h, int channels) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Integer halves: 40 × 20 splits before column 20 and row 10. With an odd side the
            // spare column or row falls to the right or lower half, so a width of 5 gives 2
            // columns left and 3 right.
            const bool right = x >= w / 2;
            const bool lower = y >= h / 2;
            std::array<std::uint8_t, 3> c =
                !lower ? (right ? std::array<std::uint8_t, 3>{0, 255, 0} : std::array<std::uint8_t, 3>{255, 0, 0})
                       : (right ? std::array<std::uint8_t, 3>{255, 255, 255} : std::array<std::uint8_t, 3>{0, 0, 255});
            px.insert(px.end(), c.begin(), c.end());
            // The alpha is fully opaque, so laying the picture over a background leaves the four
            // colours exact and a test may compare them byte for byte.
            if (channels == 4) px.push_back(255);
        }
    }
    return px;
}

std::string write(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
    std::string path = (dir.path() / name).string();
    test_support::write_file(path, bytes);
    return path;
}

// A PNG claiming a size: signature, IHDR, an IDAT of no pixels and IEND.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    using test_support::be32;
    // A PNG chunk is the length of its data alone, the four-letter kind, the data, and a CRC over
    // kind and data but not the length. The sums have to be right, or a decoder could give up on
    // the chunk before it looks at the claimed size.
    auto chunk = [](const std::string& kind, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + kind + data + be32(test_support::crc32(kind + data));
    };
    // The lengths are passed because these literals hold zero bytes. Built from a plain literal,
    // the last part of IHDR would stop after 2 bytes instead of 5, and the chunk would be 10 bytes
    // long instead of 13.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) +
           chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

// Every file here holds the same PNG bytes, so the answers depend on the path and on what stands
// there. photo.JPEG passes with PNG content: allowed() does not refuse a mismatch, which open()
// does later.
TEST(Backdrop, AllowedAnswersWithTheFirstFailingStep) {
    ScratchDir dir;
    const std::string png = test_support::png_of(quadrants(4, 4, 3), 4, 4, 3);
    write(dir, "photo.JPEG", png);
    write(dir, "photo.png", png);
    write(dir, "photo.gif", png);
    // There is no dot before these letters, so they are not an extension. The next name, a bare
    // ".png", has none either: a leading dot starts a hidden file's name.
    write(dir, "photojpg", png);
    write(dir, ".png", png);
    // A folder with a picture's name passes the check of the extension and fails as something
    // other than a regular file, with the same sentence as a missing photo.
    std::filesystem::create_directory(dir.path() / "folder.png");
    const std::string d = dir.path().string();
    struct Case {
        std::string path;
        std::string error;  // empty: allowed
    };
    // The message shows which step failed. The relative path is told it couldn't be read, not that
    // it isn't there, so it is refused before the disk matters. The empty path leaves an empty
    // name, hence the two spaces. The last name has 1001 + 4 = 1005 characters, of which the first
    // 300 and the last 99 (95 and ".png") are kept around the ellipsis.
    const Case cases[] = {
        {d + "/photo.JPEG", ""},
        {d + "/photo.png", ""},
        {"photo.png", "The background picture photo.png couldn't be read. Choose a JPEG or PNG photo."},
        {"", "The background picture  couldn't be read. Choose a JPEG or PNG photo."},
        {d + "/photo.gif", "The background picture photo.gif couldn't be read. Choose a JPEG or PNG photo."},
        {d + "/photojpg", "The background picture photojpg couldn't be read. Choose a JPEG or PNG photo."},
        {d + "/.png", "The background picture .png couldn't be read. Choose a JPEG or PNG photo."},
        {d + "/missing.jpg", "The background picture missing.jpg isn't there any more."},
        {d + "/folder.png", "The background picture folder.png isn't there any more."},
        // A name that long is told by its start and its end.
        {"/" + std::string(1001, 'a') + ".png", "The background picture " + std::string(300, 'a') + "\u2026" +
                                                    std::string(95, 'a') +
                                                    ".png couldn't be read. Choose a JPEG or "
                                                    "PNG photo."},
    };
    for (const Case& c : cases) {
        const auto got = backdrop::allowed(c.path);
        if (c.error.empty()) {
            EXPECT_TRUE(got.has_value()) << c.path << ": " << (got ? "" : got.error());
        } else {
            // An assertion and not an expectation, because error() may be asked only of an answer
            // that holds no value.
            ASSERT_FALSE(got.has_value()) << c.path;
            EXPECT_EQ(got.error(), c.error);
        }
    }
    // local_path() judges the path itself and answers with a kind instead of a sentence. A path
    // that does not start at the root is NotWhole.
    EXPECT_EQ(backdrop::local_path(d + "/photo.png"), backdrop::PathKind::Local);
    EXPECT_EQ(backdrop::local_path("relative/photo.png"), backdrop::PathKind::NotWhole);
}

TEST(Backdrop, FileSizeLimitIsFiftyMillionBytes) {
    ScratchDir dir;
    const std::string at = (dir.path() / "big.jpg").string();
    const std::string over = (dir.path() / "bigger.jpg").string();
    // truncate() sets the length of a file that exists but does not create one, so both are made
    // empty first.
    test_support::write_file(at, "");
    test_support::write_file(over, "");
    ASSERT_EQ(::truncate(at.c_str(), 50000000), 0);  // sparse: no disk taken
    ASSERT_EQ(::truncate(over.c_str(), 50000001), 0);
    // The limit is inclusive: exactly 50,000,000 bytes pass and one byte more is refused.
    EXPECT_TRUE(backdrop::allowed(at).has_value());
    ASSERT_FALSE(backdrop::allowed(over).has_value());
    EXPECT_EQ(backdrop::allowed(over).error(),
              "The background picture bigger.jpg is too large. Choose one under 100 megapixels and 50 MB.");
    // Allowed but not a picture: opening it says it cannot be read.
    ASSERT_FALSE(backdrop::open(at).has_value());
    EXPECT_EQ(backdrop::open(at).error(),
              "The background picture big.jpg couldn't be read. Choose a JPEG or PNG photo.");
}

TEST(Backdrop, PixelLimitsAreCheckedFromTheHeaderBeforeDecoding) {
    struct Case {
        std::uint32_t w, h;
        bool too_large;
    };
    // The limits scaled down (20 a side, 100 pixels) so the sizes that pass need no large
    // memory: at the limits a JPEG decodes, and a PNG passes its header and then fails on
    // its missing pixels.
    const rhombel::sys::linux::PictureLimits small{20, 100};
    // Each row isolates one limit. 20 × 5 and 10 × 10 are exactly 100 pixels and pass; 21 × 1 has
    // few pixels and fails on its side alone; 11 × 10 has short sides and fails on its 110 pixels.
    const Case cases[] = {{20, 5, false}, {5, 20, false}, {21, 1, true},
                          {1, 21, true},  {11, 10, true}, {10, 10, false}};
    for (const Case& c : cases) {
        for (const PictureKind kind : {PictureKind::Png, PictureKind::Jpeg}) {
            std::string bytes = png_header(c.w, c.h);
            // This JPEG is a complete encode of black pixels, so one within the limits can decode
            // fully, unlike the PNG with its empty IDAT.
            if (kind == PictureKind::Jpeg) {
                bytes = test_support::jpeg_of(std::vector<std::uint8_t>(std::size_t{c.w} * c.h * 3), c.w, c.h);
            }
            const auto got = rhombel::sys::linux::decode_picture(span_of(bytes), kind, small);
            if (c.too_large) {
                ASSERT_FALSE(got.has_value());
                EXPECT_EQ(got.error(), PictureFault::TooLarge) << c.w << "x" << c.h << " kind " << int(kind);
            } else {
                // Success and Unreadable both show that the size was accepted. Only TooLarge would
                // be wrong here.
                EXPECT_TRUE(got.has_value() || got.error() == PictureFault::Unreadable) << c.w << "x" << c.h;
            }
        }
    }
    // The real limits: 20000 a side and 100,000,000 pixels.
    for (const auto& [w, h] : {std::pair{20001u, 1u}, std::pair{1u, 20001u}, std::pair{10001u, 10000u}}) {
        const std::string header = png_header(w, h);
        // With no third argument the decoder uses its default limits. The first two sizes break
        // the side limit with only 20,001 pixels, while 10001 × 10000 has allowed sides but
        // 100,010,000 pixels.
        const auto got = rhombel::sys::linux::decode_picture(span_of(header), PictureKind::Png);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), PictureFault::TooLarge) << w << "x" << h;
    }
    ScratchDir dir;
    // The file is tiny on disk, so its byte size cannot be the cause. The claimed width of 20001
    // is, and open() turns that fault into the sentence shown to the user.
    const std::string path = write(dir, "huge.png", png_header(20001, 10));
    ASSERT_FALSE(backdrop::open(path).has_value());
    EXPECT_EQ(backdrop::open(path).error(),
              "The background picture huge.png is too large. Choose one under 100 megapixels and 50 MB.");
}

TEST(Backdrop, DamagedOrMislabelledFilesCannotBeRead) {
    ScratchDir dir;
    const std::string png = test_support::png_of(quadrants(8, 8, 3), 8, 8, 3);
    const std::string jpeg = test_support::jpeg_of(quadrants(8, 8, 3), 8, 8);
    // Content has to match the extension in both directions, so a sound PNG named .jpg is as
    // unreadable as a cut one. The header claiming a width of 0 counts as unreadable, not as too
    // large.
    const std::string cases[] = {
        write(dir, "png-named.jpg", png),
        write(dir, "jpeg-named.png", jpeg),
        write(dir, "cut.png", png.substr(0, png.size() / 2)),
        write(dir, "cut.jpg", jpeg.substr(0, 20)),
        write(dir, "empty.jpg", ""),
        write(dir, "zero.png", png_header(0, 10)),
    };
    for (const std::string& path : cases) {
        const auto got = backdrop::open(path);
        ASSERT_FALSE(got.has_value()) << path;
        EXPECT_EQ(got.error(), backdrop::unreadable(path));
    }
}

TEST(Backdrop, ExifOrientationSetsThePictureUpright) {
    // Stored 40 × 20 in quadrants; the upright corners for each orientation, named by the
    // stored quadrant they show: 0 red (top left), 1 green (top right), 2 blue (bottom
    // left), 3 white (bottom right). Corners listed top left, top right, bottom left,
    // bottom right.
    struct Case {
        std::uint16_t orientation;
        std::uint8_t transform;
        std::array<int, 4> corners;
    };
    // The rows fit together: 8 alone swaps left and right, 3 alone turns a quarter anticlockwise,
    // and 11, their sum, does the first and then the second. The corners 0 1 / 2 3 become 1 0 / 3
    // 2 and then 0 2 / 1 3, as orientation 5 lists. Swapping first matters, since the other order
    // gives 3 1 / 2 0. Orientation 9 lies outside EXIF's 1 to 8 and leaves the picture as stored.
    const Case cases[] = {
        {1, 0, {0, 1, 2, 3}}, {2, 8, {1, 0, 3, 2}}, {3, 2, {3, 2, 1, 0}}, {4, 16, {2, 3, 0, 1}}, {5, 11, {0, 2, 1, 3}},
        {6, 1, {2, 0, 3, 1}}, {7, 9, {3, 1, 2, 0}}, {8, 3, {1, 3, 0, 2}}, {0, 0, {0, 1, 2, 3}},  {9, 0, {0, 1, 2, 3}},
    };
    const std::array<std::array<std::uint8_t, 3>, 4> colours = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    ScratchDir dir;
    const std::vector<std::uint8_t> stored = quadrants(40, 20, 4);
    const std::string png = test_support::png_of(stored, 40, 20, 4);
    for (const Case& c : cases) {
        // Orientation 0 stands for a file with no EXIF at all, whereas 9 is really written into
        // the file.
        const std::string bytes = c.orientation == 0 ? png : test_support::with_png_exif(png, c.orientation);
        const std::string path = write(dir, "o" + std::to_string(c.orientation) + ".png", bytes);
        const auto opened = backdrop::open(path);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(opened->transform, c.transform) << "orientation " << c.orientation;
        const auto small = backdrop::small_picture(path);
        ASSERT_TRUE(small.has_value());
        const bool turned = backdrop::quarter_turn(c.transform);
        // The height comes out as 240 and the width follows the upright shape: 40 × 20 grows
        // twelvefold to 480, and turned to 20 × 40 it grows sixfold to 120.
        EXPECT_EQ(small->width, turned ? 120u : 480u);
        EXPECT_EQ(small->height, 240u);
        const std::size_t w = small->width;
        const std::size_t h = small->height;
        // Pixel indexes of the four corners, in the order of the corner lists. For 480 × 240 they
        // are 0, 479, 114720 and 115199; the factor of 3 below makes them byte offsets. Corners
        // lie far from the seams between quadrants, so enlarging does not mix their colours.
        const std::size_t at[4] = {0, w - 1, (h - 1) * w, h * w - 1};
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* px = small->rgb.data() + at[k] * 3;
            const auto& want = colours[static_cast<std::size_t>(c.corners[static_cast<std::size_t>(k)])];
            EXPECT_EQ((std::array<std::uint8_t, 3>{px[0], px[1], px[2]}), want)
                << "orientation " << c.orientation << " corner " << k;
        }
    }
    // A camera JPEG stored landscape with orientation 6 comes out portrait.
    const std::string jpeg = test_support::jpeg_of(quadrants(40, 20, 3), 40, 20, 6);
    const std::string path = write(dir, "camera.jpg", jpeg);
    const auto small = backdrop::small_picture(path);
    ASSERT_TRUE(small.has_value()) << small.error();
    EXPECT_EQ(small->width, 120u);
    EXPECT_EQ(small->height, 240u);
    const std::uint8_t* top_right = small->rgb.data() + (small->width - 1) * 3;
    // JPEG is lossy, so red is checked with margins instead of as exactly 255, 0, 0.
    EXPECT_GT(top_right[0], 200);  // the stored top left, red
    EXPECT_LT(top_right[1], 60);
    EXPECT_LT(top_right[2], 60);
}

TEST(Backdrop, SmallPictureIsLaidOverTheDarkBackground) {
    ScratchDir dir;
    // 100 × 50, fully transparent: enlarged to 480 × 240 and all #0F1115.
    const std::vector<std::uint8_t> clear(std::size_t{100} * 50 * 4, 0);
    const std::string path = write(dir, "clear.png", test_support::png_of(clear, 100, 50, 4));
    const auto small = backdrop::small_picture(path);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width, 480u);
    EXPECT_EQ(small->height, 240u);
    // The small picture has three bytes a pixel and no alpha, so the background has to be blended
    // in already. An assertion stops at the first wrong byte instead of reporting each of 115,200
    // pixels.
    for (std::size_t i = 0; i < small->rgb.size(); i += 3) {
        ASSERT_EQ(small->rgb[i], 15);
        ASSERT_EQ(small->rgb[i + 1], 17);
        ASSERT_EQ(small->rgb[i + 2], 21);
    }
    // small_picture() passes on the sentence for a missing file unchanged.
    EXPECT_EQ(backdrop::small_picture(dir.path().string() + "/none.png").error(),
              "The background picture none.png isn't there any more.");
}

TEST(Backdrop, BlurAveragesAWindowWithClampedEdges) {
    // One line of 3 pixels, radius 2: every window holds 5 values, edge pixels repeated.
    std::vector<std::uint8_t> line = {0, 0, 0, 100, 100, 100, 250, 250, 250};
    // The call describes three pixels in one line of 9 bytes, 3 bytes from pixel to pixel, and the
    // radius last. The blur works in place, so later windows still need the values from before:
    // pixel 1 counts the old 0 of pixel 0, not its new 70.
    backdrop::blur(line.data(), line.size(), 3, 1, 9, 3, 2);
    // Pixel 0: 0,0,0,100,250 → (350 + 2) / 5 = 70; pixel 1: 0,0,100,250,250 → 120;
    // pixel 2: 0,100,250,250,250 → 170.
    EXPECT_EQ(line, (std::vector<std::uint8_t>{70, 70, 70, 120, 120, 120, 170, 170, 170}));
    // Columns: two lines of one pixel each, 3 bytes apart, pixels one row apart.
    std::vector<std::uint8_t> column = {0, 10, 20, 90, 100, 110};
    // Radius 1 gives windows of 3, and each channel is averaged by itself. The first byte sees 0,
    // 0, 90 and becomes 30; the fourth sees 0, 90, 90 and becomes 60.
    backdrop::blur(column.data(), column.size(), 2, 1, 0, 3, 1);
    EXPECT_EQ(column, (std::vector<std::uint8_t>{30, 40, 50, 60, 70, 80}));
}

TEST(Backdrop, NameOfIsTheFileNameAsText) {
    EXPECT_EQ(backdrop::name_of("/home/me/Pictures/sea.jpg"), "sea.jpg");
    // A path ending in a slash has no last part, so the whole text is given back instead of an
    // empty name.
    EXPECT_EQ(backdrop::name_of("/home/me/"), "/home/me/");
    // A lone E9 byte is not valid UTF-8. It becomes the replacement character, so the name can
    // stand in a message.
    EXPECT_EQ(backdrop::name_of("/tmp/caf\xE9.png"), "caf\uFFFD.png");
}

}  // namespace
