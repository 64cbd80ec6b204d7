#pragma once
// The song video's four font faces: measuring texts in whole pixels, fitting them to a
// width, and drawing them into RGB pictures by blending glyph coverage (FreeType).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rhombel::video::text {

// One character of a measured text and its advance in whole pixels.
struct Advance {
    char32_t character = 0;
    float advance = 0.0f;
};

// A text fitted to a width and the size it is drawn at.
struct Fitted {
    std::string text;
    float size = 0.0f;
};

// The face (0..3) and glyph id that draw a character.
struct FaceGlyph {
    std::size_t face = 0;
    std::uint32_t glyph = 0;
};

// The folder and file names of the two fallback faces: the system's DejaVu Sans (the
// stand-in for the Segoe UI faces of the video texts).
inline constexpr std::string_view FALLBACK_FOLDER = "/usr/share/fonts/truetype/dejavu";
inline constexpr std::string_view FALLBACK_SEMIBOLD = "DejaVuSans.ttf";
inline constexpr std::string_view FALLBACK_BOLD = "DejaVuSans-Bold.ttf";

// Faces in a fixed order: 0 Manrope SemiBold and 1 Manrope ExtraBold (built into the
// program), 2 and 3 their optional fallbacks read from a folder. Sizes are em sizes in
// pixels. Used on one thread at a time; every call may allocate.
class Fonts {
public:
    // The built-in faces (a failure to parse them aborts: they are part of the program) and
    // the fallbacks FALLBACK_SEMIBOLD and FALLBACK_BOLD from `folder`; a fallback file that
    // cannot be read or parsed leaves its slot empty, silently. Blocks on the files.
    explicit Fonts(const std::string& folder = std::string(FALLBACK_FOLDER));
    ~Fonts();
    Fonts(Fonts&&) noexcept;
    Fonts& operator=(Fonts&&) noexcept;
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Whether face 2 or 3 was loaded.
    [[nodiscard]] bool has_face(std::size_t face) const noexcept;

    // The face and glyph for a character of face `which` (0 or 1): its own glyph, else the
    // fallback's (never for white space), else its own missing glyph (id 0).
    [[nodiscard]] FaceGlyph face(std::size_t which, char32_t character) const;

    // Each character's advance: nearest(advance in font units × size ÷ units per em).
    [[nodiscard]] std::vector<Advance> advances(std::size_t which, float size, std::string_view text) const;

    // The sum of the advances.
    [[nodiscard]] float width_of(std::size_t which, float size, std::string_view text) const;

    // Shrinks from `largest` in steps of 2 while above `smallest` and wider than `width`;
    // if still too wide, cuts to the longest prefix that fits with an ellipsis (U+2026),
    // trailing white space of the prefix removed; the ellipsis alone when none fits.
    [[nodiscard]] Fitted fit(std::string_view text, std::size_t which, float largest, float smallest,
                             float width) const;

    // Draws `text` into an RGB picture (`picture` bytes, `width` pixels a row): the pen
    // starts at nearest(x) (centred: nearest(x − total ÷ 2)), glyphs sit on row
    // nearest(baseline); each covered pixel inside the picture moves towards `colour` (red in
    // the lowest byte) by its coverage. Pixels outside are skipped.
    void draw(std::span<std::uint8_t> picture, std::size_t width, std::string_view text, std::size_t which, float size,
              float x, float baseline, bool centred, std::uint32_t colour) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rhombel::video::text
