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

std::pair<std::string_view, std::string_view> split_to_fit(std::string_view text, float room,
                                                           const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= room) return {text, {}};
    std::size_t fits = 0;  // bytes of whole characters that fit
    std::size_t space = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        if (measure(text.substr(0, next)) > room) break;
        if (text[at] == ' ') space = at;
        fits = next;
        at = next;
    }
    // A space just past what fits still ends the first part there.
    if (fits < text.size() && text[fits] == ' ') space = fits;
    if (space != std::string_view::npos && space > 0) return {text.substr(0, space), text.substr(space + 1)};
    return {text.substr(0, fits), text.substr(fits)};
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

MessageParts message_parts(std::string_view text, float left_room, float right_room,
                           const std::function<float(std::string_view)>& measure) {
    const auto [first, rest] = split_to_fit(text, left_room, measure);
    if (rest.empty()) return {std::string(first), {}, false};
    // Room for at least a word's start and "…" after the summary, else all goes left.
    if (right_room < measure("\u2026") + measure("www")) return {shortened(text, left_room, measure), {}, true};
    MessageParts parts{std::string(first), shortened(rest, right_room, measure), false};
    parts.cut = parts.rest != rest;
    return parts;
}

std::string time_text(double seconds) {
    const double tenths = std::round(std::max(seconds, 0.0) * 10.0);
    const auto whole = static_cast<std::uint64_t>(tenths);
    return fmt::format("{}:{:04.1f}", whole / 600, static_cast<double>(whole % 600) / 10.0);
}

}  // namespace rhombel::live::gui
