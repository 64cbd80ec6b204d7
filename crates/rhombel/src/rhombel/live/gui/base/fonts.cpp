#include "rhombel/live/gui/base/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

namespace rhombel::live::gui {
namespace {

namespace fs = std::filesystem;

// Latin with its supplements, general punctuation (dashes, quotes, the ellipsis, the
// bullet), arrows, the minus sign, geometric shapes (the record dot, the play triangle)
// and the replacement character.
const ImWchar RANGES[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2200,
                          0x22FF, 0x25A0, 0x25FF, 0xFFFD, 0xFFFD, 0};
// The same without the arrows, and the arrows alone.
const ImWchar NO_ARROWS[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2200, 0x22FF, 0x25A0, 0x25FF, 0xFFFD, 0xFFFD, 0};
const ImWchar ARROWS[] = {0x2190, 0x21FF, 0};

// The file of an installed face of `family` at about `weight`, or none. Only an exact
// family match counts, so fontconfig's own substitutes do not stand in.
std::optional<fs::path> fontconfig_face(const std::string& family, int weight) {
    if (!FcInit()) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::optional<fs::path> found;
    if (match) {
        FcChar8* got_family = nullptr;
        FcChar8* file = nullptr;
        int got_weight = 0;
        if (FcPatternGetString(match, FC_FAMILY, 0, &got_family) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetInteger(match, FC_WEIGHT, 0, &got_weight) == FcResultMatch &&
            family == reinterpret_cast<const char*>(got_family) &&
            (weight <= FC_WEIGHT_REGULAR ? got_weight <= FC_WEIGHT_MEDIUM : got_weight >= FC_WEIGHT_DEMIBOLD)) {
            const fs::path p(reinterpret_cast<const char*>(file));
            if (p.extension() == ".ttf" || p.extension() == ".otf") found = p;
        }
        FcPatternDestroy(match);
    }
    return found;
}

std::optional<fs::path> first_face(const std::vector<std::string>& families, int weight) {
    for (const auto& f : families)
        if (auto p = fontconfig_face(f, weight)) return p;
    return std::nullopt;
}

std::optional<fs::path> existing(const char* path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return fs::path(path);
    return std::nullopt;
}

}  // namespace

const std::vector<std::string>& ui_families() {
    static const std::vector<std::string> families = {"Cantarell", "Noto Sans", "DejaVu Sans", "Liberation Sans",
                                                      "FreeSans"};
    return families;
}

const std::vector<std::string>& mono_families() {
    static const std::vector<std::string> families = {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono",
                                                      "FreeMono"};
    return families;
}

Faces Faces::find() {
    Faces f;
    f.words = first_face(ui_families(), FC_WEIGHT_REGULAR);
    f.strong = first_face(ui_families(), FC_WEIGHT_DEMIBOLD);
    f.mono = first_face(mono_families(), FC_WEIGHT_REGULAR);
    if (!f.words) f.words = existing("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!f.strong) f.strong = existing("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    if (!f.mono) f.mono = existing("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    return f;
}

FamilyLists family_lists(bool words, bool strong) {
    FamilyLists l;
    if (words) l.proportional.push_back("words");
    l.proportional.push_back("mono");
    l.strong = l.proportional;
    if (strong) l.strong.insert(l.strong.begin(), "strong");
    l.monospace = {"mono"};
    return l;
}

Fonts::Fonts(Faces faces)
    : faces_(std::move(faces)), lists_(family_lists(faces_.words.has_value(), faces_.strong.has_value())) {
    for (float size : {12.0f, 12.5f, 13.0f}) wanted_.emplace_back(Family::Proportional, static_cast<int>(size * 100));
    for (float size : {13.0f, 15.0f}) wanted_.emplace_back(Family::Strong, static_cast<int>(size * 100));
}

void Fonts::forget() {
    baked_.clear();
    dirty_ = true;
}

bool Fonts::prepare(float scale) {
    if (!dirty_ && scale == scale_ && ImGui::GetCurrentContext() == context_) return false;
    scale_ = scale;
    dirty_ = false;
    context_ = ImGui::GetCurrentContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    // FreeType with the faces' own hinting: stems, bars and dots land on whole pixels, so
    // text of 9 pixels keeps its hyphens, minus signs and full stops, which the toolkit's
    // own rasterizer spread over two rows at half strength.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    baked_.clear();
    std::sort(wanted_.begin(), wanted_.end());
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
    for (const Key& key : wanted_) {
        const std::vector<std::string>& names = key.first == Family::Proportional ? lists_.proportional
                                                : key.first == Family::Strong     ? lists_.strong
                                                                                  : lists_.monospace;
        // Baked at the very size shown: the font lays out at its size in points, and its
        // glyphs are drawn one texel to a pixel (snap_glyphs puts them on the pixel grid).
        const float pixels = std::max(SMALLEST_PIXELS, key.second / 100.0f * scale);
        // Each face in turn with the glyphs the faces before it lack.
        std::vector<std::pair<const std::optional<fs::path>*, const ImWchar*>> sources;
        sources.reserve(names.size());
        for (const std::string& name : names)
            sources.emplace_back(name == "words"    ? &faces_.words
                                 : name == "strong" ? &faces_.strong
                                                    : &faces_.mono,
                                 RANGES);
        // A monospace face's arrows fit its narrow cell and are marks of three or four
        // pixels at a small zoom: the keys' arrows come from the UI face where it has them.
        if (key.first == Family::Monospace && faces_.mono && faces_.words)
            sources = {{&faces_.mono, NO_ARROWS}, {&faces_.words, ARROWS}, {&faces_.mono, ARROWS}};
        ImFont* font = nullptr;
        for (const auto& [path, ranges] : sources) {
            if (!*path) continue;
            ImFontConfig config;
            config.MergeMode = font != nullptr;
            // A bold face's own hints merge the two dots of a colon or semicolon into one
            // stroke at 9 to 10 pixels (DejaVu Sans Bold at a 1280 x 720 window's zoom);
            // FreeType's own hinter keeps every mark of it apart at every size.
            if (path == &faces_.strong) config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_ForceAutoHint;
            if (ImFont* f = atlas.AddFontFromFileTTF((*path)->c_str(), pixels, &config, ranges); f && !font) font = f;
        }
        if (!font) {
            ImFontConfig config;
            config.SizePixels = pixels;
            font = atlas.AddFontDefault(&config);
        }
        font->Scale = 1.0f / scale;
        baked_[key] = font;
    }
    atlas.Build();
    return true;
}

float shown_size(const ImFont* font) { return font->FontSize * font->Scale; }

namespace {

// A glyph's quad as the toolkit writes it: corners (x0, y0), (x1, y0), (x1, y1), (x0, y1)
// with texture coordinates in the same order, spanning texels of the atlas (a filled
// rectangle's corners all take the atlas's one white texel).
bool glyph_quad(const ImDrawVert* v) {
    const auto rect = [&](auto at) {
        const ImVec2 a = at(v[0]), b = at(v[1]), c = at(v[2]), d = at(v[3]);
        return a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x && a.x < b.x && a.y < d.y;
    };
    return rect([](const ImDrawVert& p) { return p.pos; }) && rect([](const ImDrawVert& p) { return p.uv; });
}

}  // namespace

void snap_glyphs(ImDrawData& data) {
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    const ImVec2 origin = data.DisplayPos, scale = data.FramebufferScale;
    if (scale.x <= 0 || scale.y <= 0) return;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.TextureId != atlas) continue;
            const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
            ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
            // A glyph is two triangles over four vertices in a row: (a, a+1, a+2) and (a, a+2, a+3).
            for (unsigned k = 0; k + 6 <= cmd.ElemCount;) {
                const ImDrawIdx a = idx[k];
                if (idx[k + 1] == a + 1 && idx[k + 2] == a + 2 && idx[k + 3] == a && idx[k + 4] == a + 2 &&
                    idx[k + 5] == a + 3 && glyph_quad(vtx + a)) {
                    const float dx =
                        (std::round((vtx[a].pos.x - origin.x) * scale.x) / scale.x + origin.x) - vtx[a].pos.x;
                    const float dy =
                        (std::round((vtx[a].pos.y - origin.y) * scale.y) / scale.y + origin.y) - vtx[a].pos.y;
                    for (int c = 0; c < 4; ++c) {
                        vtx[a + c].pos.x += dx;
                        vtx[a + c].pos.y += dy;
                    }
                    k += 6;
                } else {
                    k += 3;
                }
            }
        }
    }
}

ImFont* Fonts::get(Family family, float size) {
    const Key key{family, static_cast<int>(std::lround(size * 100))};
    if (auto it = baked_.find(key); it != baked_.end()) return it->second;
    wanted_.push_back(key);
    dirty_ = true;
    ImFont* best = nullptr;
    int gap = 0;
    for (const auto& [k, f] : baked_) {
        const int g = std::abs(k.second - key.second) + (k.first == family ? 0 : 100000);
        if (!best || g < gap) best = f, gap = g;
    }
    return best ? best : ImGui::GetFont();
}

}  // namespace rhombel::live::gui
