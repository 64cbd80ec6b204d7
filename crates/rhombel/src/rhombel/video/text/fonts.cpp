/*
 * Measures and draws text with FreeType, using two built-in faces that each have an optional
 * fallback two slots higher. A text is split into characters, face() picks a face and glyph for
 * each, and advances() turns font units into whole pixels. width_of(), fit() and draw() all build
 * on those same advances, so a text takes up exactly the width it was measured at. The FreeType
 * library and faces live in Impl, and drawing rewrites a face's shared glyph slot even though the
 * methods are const.
 */
#include "rhombel/video/text/fonts.hpp"

#include <cmath>
#include <iterator>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include "rhombel/files/read_whole.hpp"
#include "rhombel/video/text/chars.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video::embedded {
extern const unsigned char manrope_semibold[];
extern const std::size_t manrope_semibold_size;
extern const unsigned char manrope_extrabold[];
extern const std::size_t manrope_extrabold_size;
}  // namespace rhombel::video::embedded

namespace rhombel::video::text {

namespace {

// The largest fallback font file read (DejaVu Sans is under 1 MiB); a larger one is passed by.
constexpr std::size_t MAX_FONT_BYTES = 64u << 20;

double nearest(double x) {
    return std::round(x);  // halves away from zero
}

// Has no destructor: a move copies the raw handle, and only Impl's destructor releases it.
// FreeType reads a memory face in place, so `owned` must live as long as `face`; moving the vector
// keeps its buffer at the same address.
struct Face {
    std::vector<unsigned char> owned;  // the file's bytes for a fallback face
    FT_Face face = nullptr;
    double units = 1000.0;
};

}  // namespace

// Owns the library and the four face slots. The destructor closes the faces before the library,
// because FT_Done_FreeType would destroy faces still open and leave their handles dangling. Its
// body runs before the members go, so the fallback bytes are still there.
struct Fonts::Impl {
    FT_Library library = nullptr;
    std::optional<Face> faces[4];

    ~Impl() {
        for (auto& f : faces) {
            if (f && f->face != nullptr) {
                FT_Done_Face(f->face);
            }
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }

    std::optional<Face> load(const unsigned char* data, std::size_t size, std::vector<unsigned char> owned) {
        Face f;
        f.owned = std::move(owned);
        // A non-empty `owned` takes the place of `data` and `size`; the built-in faces pass it
        // empty and are read where they lie.
        if (!f.owned.empty()) {
            data = f.owned.data();
            size = f.owned.size();
        }
        if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &f.face) != 0) {
            return std::nullopt;
        }
        // A face that reports 0 units keeps the default of 1000, so the later divisions by `units`
        // never divide by zero.
        if (f.face->units_per_EM != 0) {
            f.units = f.face->units_per_EM;
        }
        return f;
    }

    // Glyph id 0 means both an empty slot and a character the face lacks, which lets face() treat
    // the two alike.
    std::uint32_t glyph_of(std::size_t face, char32_t c) const {
        return faces[face] ? FT_Get_Char_Index(faces[face]->face, c) : 0;
    }
};

Fonts::Fonts(const std::string& folder) : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->library) != 0) {
        rhombel_core::abort_with("the font rasteriser could not start");
    }
    impl_->faces[0] = impl_->load(embedded::manrope_semibold, embedded::manrope_semibold_size, {});
    impl_->faces[1] = impl_->load(embedded::manrope_extrabold, embedded::manrope_extrabold_size, {});
    if (!impl_->faces[0] || !impl_->faces[1]) {
        rhombel_core::abort_with("the built-in video fonts could not be read");
    }
    const std::string_view names[2] = {FALLBACK_SEMIBOLD, FALLBACK_BOLD};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto text = read_whole(folder + "/" + std::string(names[i]), MAX_FONT_BYTES);
        // An empty file has to be passed by here: load() would take empty bytes as the sign to use
        // `data`, which is null in this call.
        if (!text || text->empty()) {
            continue;
        }
        impl_->faces[2 + i] = impl_->load(nullptr, 0, std::vector<unsigned char>(text->begin(), text->end()));
    }
}

// Defaulted here, where Impl is complete, as unique_ptr needs that to delete it. A moved-from
// Fonts has no Impl and may only be destroyed or assigned to.
Fonts::~Fonts() = default;
Fonts::Fonts(Fonts&&) noexcept = default;
Fonts& Fonts::operator=(Fonts&&) noexcept = default;

bool Fonts::has_face(std::size_t face) const noexcept { return face < 4 && impl_->faces[face].has_value(); }

// `which` must be 0 or 1, since the fallback is found at which + 2: 0 goes to 2 and 1 to 3.
FaceGlyph Fonts::face(std::size_t which, char32_t character) const {
    if (const std::uint32_t g = impl_->glyph_of(which, character); g != 0) {
        return {which, g};
    }
    if (!white_space(character)) {
        if (const std::uint32_t g = impl_->glyph_of(which + 2, character); g != 0) {
            return {which + 2, g};
        }
    }
    return {which, 0};
}

std::vector<Advance> Fonts::advances(std::size_t which, float size, std::string_view text) const {
    std::vector<Advance> out;
    for (char32_t c : chars_of(text)) {
        const FaceGlyph fg = face(which, c);
        // The slot is always filled: face() answers 2 or 3 only after finding a glyph there, and
        // the constructor guarantees 0 and 1.
        const Face& f = *impl_->faces[fg.face];
        FT_Fixed units = 0;
        if (FT_Get_Advance(f.face, fg.glyph, FT_LOAD_NO_SCALE, &units) != 0) {
            units = 0;
        }
        // With 2000 units per em, 560 units at size 24 make 6.72, stored as 7. Each character is
        // rounded by itself, so sums stay whole.
        out.push_back({c, static_cast<float>(nearest(static_cast<double>(units) * size / f.units))});
    }
    return out;
}

float Fonts::width_of(std::size_t which, float size, std::string_view text) const {
    float total = 0.0f;
    for (const Advance& a : advances(which, size, text)) {
        total += a.advance;
    }
    return total;
}

Fitted Fonts::fit(std::string_view text, std::size_t which, float largest, float smallest, float width) const {
    float size = largest;
    while (smallest < size && width_of(which, size, text) > width) {
        size -= 2.0f;
    }
    // Measured again because the loop also ends on reaching `smallest`, without having measured at
    // that size. From 48 with a smallest of 44, it measures 48 and 46 and may leave with 44.
    if (width_of(which, size, text) <= width) {
        return {std::string(text), size};
    }
    const std::vector<Advance> each = advances(which, size, text);
    const float ellipsis = width_of(which, size, "\u2026");
    // prefix[i] is the width of the first i characters. With advances 10, 8, 9, 11, an ellipsis of
    // 12 and a width of 31, 27 + 12 is too wide but 18 + 12 fits, so two characters are kept.
    std::vector<float> prefix(each.size() + 1, 0.0f);
    for (std::size_t i = 0; i < each.size(); ++i) {
        prefix[i + 1] = prefix[i] + each[i].advance;
    }
    std::size_t keep = 0;
    for (std::size_t i = each.size(); i >= 1; --i) {
        if (prefix[i] + ellipsis <= width) {
            keep = i;
            break;
        }
    }
    std::u32string cut;
    for (std::size_t i = 0; i < keep; ++i) {
        cut.push_back(each[i].character);
    }
    while (!cut.empty() && white_space(cut.back())) {
        cut.pop_back();
    }
    cut.push_back(U'\u2026');
    return {utf8_of(cut), size};
}

void Fonts::draw(std::span<std::uint8_t> picture, std::size_t width, std::string_view text, std::size_t which,
                 float size, float x, float baseline, bool centred, std::uint32_t colour) const {
    if (width == 0) {
        return;
    }
    // Rows follow from the size of the picture at 3 bytes a pixel; bytes beyond the last whole row
    // are left alone.
    const auto rows = static_cast<std::int64_t>(picture.size() / 3 / width);
    const std::vector<Advance> each = advances(which, size, text);
    float total = 0.0f;
    for (const Advance& a : each) {
        total += a.advance;
    }
    const auto base_row = static_cast<std::int64_t>(nearest(baseline));
    if (centred) {
        x = static_cast<float>(x - total * 0.5);
    }
    auto pen = static_cast<std::int64_t>(nearest(x));
    // Split in the picture's channel order: 0x0080FF gives red 255, green 128, blue 0.
    const double target[3] = {static_cast<double>(colour & 0xFF), static_cast<double>((colour >> 8) & 0xFF),
                              static_cast<double>((colour >> 16) & 0xFF)};
    std::vector<unsigned char> coverage;
    for (const Advance& a : each) {
        const FaceGlyph fg = face(which, a.character);
        const Face& f = *impl_->faces[fg.face];
        // The outline is loaded in font units and scaled below. A glyph without contours, such as
        // a space, draws nothing, but the pen still moves on.
        if (FT_Load_Glyph(f.face, fg.glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            f.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && f.face->glyph->outline.n_contours > 0) {
            FT_Outline& outline = f.face->glyph->outline;
            FT_BBox box;
            FT_Outline_Get_CBox(&outline, &box);
            const double k = size / f.units;
            // The box is widened to whole pixels, and y is negated because font y points up while
            // rows count down. At k = 0.01, yMax 1430 and yMin -20 give top -15 and bottom 1, a
            // bitmap of 16 rows.
            const auto left = static_cast<std::int64_t>(std::floor(box.xMin * k));
            const auto right = static_cast<std::int64_t>(std::ceil(box.xMax * k));
            const auto top = static_cast<std::int64_t>(std::floor(-box.yMax * k));
            const auto bottom = static_cast<std::int64_t>(std::ceil(-box.yMin * k));
            const std::int64_t w = right - left;
            const std::int64_t h = bottom - top;
            if (w > 0 && h > 0 && w < 1 << 14 && h < 1 << 14) {
                // The outline in 26.6 pixels with the box's bottom left at the origin.
                for (short i = 0; i < outline.n_points; ++i) {
                    FT_Vector& p = outline.points[i];
                    p.x = static_cast<FT_Pos>(std::lround((p.x * k - static_cast<double>(left)) * 64.0));
                    p.y = static_cast<FT_Pos>(std::lround((p.y * k + static_cast<double>(bottom)) * 64.0));
                }
                // Zeroed for each glyph, as the buffer is reused and the rasteriser does not clear
                // it.
                coverage.assign(static_cast<std::size_t>(w * h), 0);
                FT_Bitmap bitmap{};
                bitmap.rows = static_cast<unsigned>(h);
                bitmap.width = static_cast<unsigned>(w);
                // A positive pitch puts the top row first in the buffer, which is why row `by`
                // lands at base_row + top + by.
                bitmap.pitch = static_cast<int>(w);
                bitmap.buffer = coverage.data();
                bitmap.num_grays = 256;
                bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
                if (FT_Outline_Get_Bitmap(impl_->library, &outline, &bitmap) == 0) {
                    for (std::int64_t by = 0; by < h; ++by) {
                        const std::int64_t row = base_row + top + by;
                        if (row < 0 || row >= rows) {
                            continue;
                        }
                        for (std::int64_t bx = 0; bx < w; ++bx) {
                            const std::int64_t col = pen + left + bx;
                            const unsigned char cov = coverage[static_cast<std::size_t>(by * w + bx)];
                            if (cov == 0 || col < 0 || col >= static_cast<std::int64_t>(width)) {
                                continue;
                            }
                            const double c = cov / 255.0;
                            std::uint8_t* px =
                                picture.data() +
                                (static_cast<std::size_t>(row) * width + static_cast<std::size_t>(col)) * 3;
                            for (int ch = 0; ch < 3; ++ch) {
                                const double d = px[ch];
                                // Coverage 51 is 0.2, so a channel at 200 with a target of 50
                                // becomes 170.
                                px[ch] = static_cast<std::uint8_t>(nearest(d + (target[ch] - d) * c));
                            }
                        }
                    }
                }
            }
        }
        pen += static_cast<std::int64_t>(a.advance);
    }
}

}  // namespace rhombel::video::text
