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

// The toolkit fonts of the current context, one per (family, size in points) asked for,
// baked at size x scale pixels so that text stays sharp at any zoom. A size first asked
// for in a frame is drawn from the nearest baked one and baked before the next frame.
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

    // The font for a family and size; its FontSize is size x scale pixels and its Scale
    // 1/scale, so it lays out at `size` points. Inside a frame.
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

}  // namespace rhombel::live::gui
