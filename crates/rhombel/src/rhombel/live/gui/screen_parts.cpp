#include "rhombel/live/gui/screen_parts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include <fmt/format.h>

namespace rhombel::live::gui {

bool area_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

bool pointer_over(Rect r) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    return area_enabled() && ImGui::IsMousePosValid(&p) && p.x >= r.left && p.x <= r.right && p.y >= r.top &&
           p.y <= r.bottom;
}

bool released_over(Rect r) { return ImGui::IsMouseReleased(ImGuiMouseButton_Left) && pointer_over(r); }

float pointer_x() { return ImGui::GetIO().MousePos.x; }
float pointer_y() { return ImGui::GetIO().MousePos.y; }

bool modifier_held() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyShift || io.KeyCtrl || io.KeyAlt;
}

void tip_over(Ui& ui, Rect r, std::string_view text) {
    if (pointer_over(r) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) tooltip(ui, text);
}

std::string shortened(std::string_view text, float room, const std::function<float(std::string_view)>& measure) {
    constexpr std::string_view ELLIPSIS = "\u2026";
    if (measure(text) <= room) return std::string(text);
    std::size_t end = text.size();
    while (end > 0) {
        do --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        std::string cut(text.substr(0, end));
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        cut += ELLIPSIS;
        if (measure(cut) <= room) return cut;
    }
    return std::string(ELLIPSIS);
}

std::string time_text(double seconds) {
    const double tenths = std::round(std::max(seconds, 0.0) * 10.0);
    const auto whole = static_cast<std::uint64_t>(tenths);
    return fmt::format("{}:{:04.1f}", whole / 600, static_cast<double>(whole % 600) / 10.0);
}

}  // namespace rhombel::live::gui
