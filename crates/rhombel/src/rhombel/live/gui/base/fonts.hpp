#pragma once
// The window's fonts: the faces found on this system, the three families built from
// them, and the toolkit fonts baked for the sizes in use at the window's scale. GUI
// thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ImDrawData;
struct ImFont;
struct ImGuiContext;

namespace rhombel::live::gui {

enum class Family : std::uint8_t { Proportional, Monospace, Strong };

// The faces the window uses: "words" (the desktop's UI face), "strong" (its semibold or
// bold face) and "mono" (a monospace face, always needed). A face not found is none.
struct Faces {
    std::optional<std::filesystem::path> words, strong, mono;

    // Looks the faces up through fontconfig by the family lists below, then by fixed
    // paths of Debian's font packages.
    [[nodiscard]] static Faces find();
};

// The desktop UI families tried for "words" and "strong", and the monospace families
// tried for "mono", in order of preference.
[[nodiscard]] const std::vector<std::string>& ui_families();
[[nodiscard]] const std::vector<std::string>& mono_families();

// Each family's face names in order of preference (a glyph missing in one face is taken
// from the next): Proportional = "words" when found, then "mono"; Strong = "strong" when
// found, then the Proportional list; Monospace = "mono".
struct FamilyLists {
    std::vector<std::string> proportional, monospace, strong;
};
[[nodiscard]] FamilyLists family_lists(bool words, bool strong);

// The smallest pixel size text is drawn at: below it a hyphen, a full stop or an arrow
// shrinks to a mark a reader misses (12 points are 8.7 pixels at a 1280 x 720 window's
// zoom), so smaller text is drawn at this size, taking a little more room.
inline constexpr float SMALLEST_PIXELS = 9;

// The toolkit fonts of the current context, one per (family, size in points) asked for,
// baked at size x scale pixels (SMALLEST_PIXELS at least) so that text stays sharp at any
// zoom. A size first asked for in a frame is drawn from the nearest baked one and baked
// before the next frame.
class Fonts {
public:
    explicit Fonts(Faces faces);

    // Rebuilds the atlas when the scale changed, new sizes were asked for or the current
    // toolkit context is not the one last baked for; true when it did (the renderer's
    // font texture must then be made again). Between frames.
    bool prepare(float scale);

    // Forgets the baked fonts, so that the next `prepare` bakes them again: for a fresh
    // toolkit context (a plug-in editor's window made again).
    void forget();

    // The font for a family and size; its FontSize is size x scale pixels (SMALLEST_PIXELS
    // at least) and its Scale 1/scale, so it lays out at `size` points, or at its smallest
    // pixel size in points (shown_size). Inside a frame.
    [[nodiscard]] ImFont* get(Family family, float size);

    [[nodiscard]] const Faces& faces() const { return faces_; }
    [[nodiscard]] const FamilyLists& lists() const { return lists_; }

private:
    using Key = std::pair<Family, int>;  // size in hundredths of a point
    Faces faces_;
    FamilyLists lists_;
    std::map<Key, ImFont*> baked_;
    std::vector<Key> wanted_;
    float scale_ = 0;
    bool dirty_ = true;
    ImGuiContext* context_ = nullptr;  // the context baked for
};

// The size in points a font's text is laid out and drawn at: the size it was asked for, or
// more where SMALLEST_PIXELS raised it. Every measure and drawing of its text uses it, so
// that its glyphs are drawn one texel to a pixel. Any thread.
[[nodiscard]] float shown_size(const ImFont* font);

// Puts every glyph of a drawn frame on the pixel grid: each glyph drawn from the current
// context's font atlas is moved by less than a pixel, so that its bitmap covers whole
// pixels one texel to a pixel instead of being blurred over its neighbours (a point is a
// fraction of a pixel at most zooms). Other shapes are left as they are. After the
// toolkit's Render, before its draw data goes to the renderer; GUI thread.
void snap_glyphs(ImDrawData& data);

}  // namespace rhombel::live::gui
