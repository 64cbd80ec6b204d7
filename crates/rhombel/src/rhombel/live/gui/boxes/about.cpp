// The About box: the icon, name and version, the maker, the details for a fault report
// and the credits.
#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "rhombel/live/gui/boxes/bodies.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/product/version.hpp"

namespace rhombel::live::gui {
namespace {

// Draws the inside of the About box anew for each frame and hands back what was pressed as a
// value, leaving it to the caller to act on it. Whether the credits are open and whether "Copied"
// shows come in with the box's state, which is read here and not changed. With the credits closed
// the body ends at a hint line; with them open it goes on to a scrolling area filled from a fixed
// table of texts, some followed by an address that can be clicked. The helper for addresses serves
// both the maker's line and that table.
struct Credit {
    std::string_view text;
    std::string_view link;  // empty: none
};

// The recordings that informed the tuning and the fonts this program carries (the song
// videos' Manrope faces are built in; the window draws with the desktop's own faces). A
// licence's name is joined by no-break spaces, so that no line breaks inside it.
constexpr std::array<Credit, 6> CREDITS = {{
    {"The drums are modeled, not recorded: they play no samples. Their tuning and spectral balance were informed by "
     "measurements of these recordings (numbers only; no audio is included):",
     ""},
    {"CrocellKit, recorded by the DrumGizmo project (drumgizmo.org). "
     "Creative\u00A0Commons\u00A0Attribution\u00A04.0\u00A0"
     "International (CC\u00A0BY\u00A04.0):",
     "https://creativecommons.org/licenses/by/4.0/"},
    {"Virtuosity Drums, by Versilian Studios and Karoryfer Samples, and Big Rusty Drums, by Karoryfer Samples. "
     "CC0\u00A01.0:",
     "https://creativecommons.org/publicdomain/zero/1.0/"},
    {"Fonts carried in this program:", ""},
    {"Manrope (SemiBold and ExtraBold, in the song videos). Copyright 2018-2020 Mikhail Sharanda. "
     "SIL\u00A0Open\u00A0Font\u00A0License\u00A01.1.",
     ""},
    {"The window's text is drawn with the fonts of your desktop, found through fontconfig; they are not carried in "
     "this program and keep their own licences.",
     ""},
}};

constexpr std::string_view MAKER_LINE = "\u00A9 2026 Ferrowick. Made in the Ferrowick workshop.";
constexpr std::string_view SUPPORT =
    "For help, see the user guide (Help, then User guide). For a fault report, press Copy details and paste the "
    "text into your message to the maker.";

// A link: its address underlined in the link colour; true when clicked.
bool link(Ui& ui, std::string_view address, float size) {
    // The font goes on before the measuring, because CalcTextSize and AddText both use the current
    // font; the click area and the underline then fit the drawn text.
    ImGui::PushFont(ui.fonts.get(Family::Proportional, size));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 extent = ImGui::CalcTextSize(address.data(), address.data() + address.size());
    // The part after "##" is not shown but makes the id, so one address can stand once in a
    // window: a second would share its id.
    const std::string id = "##link" + std::string(address);
    // The toolkit does not accept a button of zero width, hence at least 1 point for an empty
    // address. The button moves the cursor on, which is why `at` is read before it.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(extent.x, 1.0f), extent.y));
    const bool over = ImGui::IsItemHovered();
    const ImU32 colour = over ? IM_COL32(140, 200, 255, 255) : IM_COL32(90, 170, 255, 255);
    ui.painter->AddText(at, colour, address.data(), address.data() + address.size());
    ui.painter->AddLine(ImVec2(at.x, at.y + extent.y), ImVec2(at.x + extent.x, at.y + extent.y), colour, 1.0f);
    if (over) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopFont();
    return clicked;
}

}  // namespace

// A room of 352 gives 132 points; a room of 60 would give -160 and is raised to 80.
float credits_area(float height) { return std::clamp(room(height) - 220, 80.0f, 220.0f); }

namespace box {

// One press at most comes back, and a later control in the drawing order replaces an earlier one.
// `placed` may be null.
std::optional<AboutPress> about_body(Ui& ui, const Dialog::About& box, bool host, float height, Placed* placed) {
    std::optional<AboutPress> press;
    // An item without height that holds the content 600 points wide, the width that the wrapping,
    // the Close button and the credits area below reckon with.
    ImGui::Dummy(ImVec2(600, 0));
    gap(6);
    ImGui::Image(icon(), ImVec2(64, 64));
    ImGui::SameLine(0, 14);
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(400, 64));
        // 32 is half the icon's 64 points, so the name stands level with the icon's middle.
        text_at(ui, at.x, at.y + 32, Align::Left, product::current().name, Family::Strong, 28, TEXT);
    }
    gap(10);
    label(ui, fmt::format("Version {}", version()), Family::Proportional, 14, TEXT);
    label(ui, MAKER_LINE, Family::Proportional, 14, TEXT);
    if (link(ui, product::MAKER_SITE, 14)) press = AboutPress{AboutPress::Kind::Link, std::string(product::MAKER_SITE)};
    note(placed, std::string(product::MAKER_SITE));
    // The wrap position is an x within the window and not a width, so the cursor's own x is added
    // to the 600.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 600);
    label(ui, SUPPORT, Family::Proportional, 14, TEXT);
    ImGui::PopTextWrapPos();
    gap(10);
    if (button(ui, placed, "Copy details", PLAIN)) press = AboutPress{AboutPress::Kind::CopyDetails, {}};
    tip(ui, "The version, this build, the system and how it is playing, as text for a fault report.");
    ImGui::SameLine();
    const float row_y = ImGui::GetCursorPosY();  // the buttons' line; "Copied" sits lower on it
    if (button(ui, placed, "Credits", box.credits ? SECOND : PLAIN)) press = AboutPress{AboutPress::Kind::Credits, {}};
    if (box.copied) {
        ImGui::SameLine();
        ImGui::SetCursorPosY(row_y + 6.5f);
        label(ui, "Copied", Family::Proportional, 13, GREEN);
        note(placed, "Copied");
    }
    ImGui::SameLine();
    // SameLine goes back to the height of the last item, which after "Copied" is 6.5 points too
    // low for a button.
    ImGui::SetCursorPosY(row_y);
    {
        const float w = text_width(ui, "Close", ui.fonts.get(Family::Proportional, 13)) + 26;
        // Close is pushed to the right end, but no further left than the row has come, so it
        // cannot cover the buttons before it. A `w` of 60 puts it at x 540.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), 600 - w));
        if (button(ui, placed, "Close", PLAIN)) press = AboutPress{AboutPress::Kind::Close, {}};
    }
    gap(8);
    if (!box.credits) {
        hint(ui, "Esc: close");
        note(placed, "Esc: close");
        return press;
    }

    // The credits panel.
    const float area = credits_area(height);
    // BeginChild reads these styles, so they are pushed ahead of it. A child without a border
    // ignores the padding unless it has the AlwaysUseWindowPadding flag.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(rgb(0x101216).packed()));
    // The 16 added are the 8 points of padding above and below, so that the text itself gets the
    // whole area.
    ImGui::BeginChild("##credits", ImVec2(600, std::max(area, 64.0f) + 16), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    // link() paints through the painter it is given. The child's own draw list clips that to the
    // scroll area and lays it over the child's background, which the outer painter would not.
    Ui inner{ui.fonts, ImGui::GetWindowDrawList()};
    // 0 wraps at the right edge of the child's content. Wrapping belongs to the window, so it is
    // popped before EndChild.
    ImGui::PushTextWrapPos(0.0f);
    std::size_t rows = 0;
    for (const Credit& c : CREDITS) {
        label(inner, c.text, Family::Proportional, 12.5f, HINT);
        if (!c.link.empty() && link(inner, c.link, 12.5f))
            press = AboutPress{AboutPress::Kind::Link, std::string(c.link)};
        gap(3);
        ++rows;
    }
    if (host) {
        label(inner, "VST\u00AE is a registered trademark of Steinberg Media Technologies GmbH.", Family::Proportional,
              12.5f, HINT);
        gap(3);
        ++rows;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // The label carries the number of texts drawn, "credits:6" or, with the host's trademark line,
    // "credits:7". The rectangle is read after EndChild, when the child is the last item.
    if (placed) placed->emplace_back("credits:" + std::to_string(rows), last_rect());
    return press;
}

}  // namespace box
}  // namespace rhombel::live::gui
