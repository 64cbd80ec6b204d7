/*
 * Reads the pointer and modifier keys from ImGui's current input state, and formats times for the
 * screen's regions.
 */
#include "rhombel/live/gui/screen_parts.hpp"

#include <imgui.h>

#include <cmath>

#include <fmt/format.h>

namespace rhombel::live::gui {

bool released_over(Rect r) { return ImGui::IsMouseReleased(ImGuiMouseButton_Left) && pointer_over(r); }

float pointer_x() { return ImGui::GetIO().MousePos.x; }
float pointer_y() { return ImGui::GetIO().MousePos.y; }

bool modifier_held() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyShift || io.KeyCtrl || io.KeyAlt;
}

std::string time_text(double seconds) {
    const double tenths = std::round(std::max(seconds, 0.0) * 10.0);
    const auto whole = static_cast<std::uint64_t>(tenths);
    // There are 600 tenths in a minute: 65.34 s becomes 653, giving 1 minute and 53 tenths,
    // "1:05.3".
    return fmt::format("{}:{:04.1f}", whole / 600, static_cast<double>(whole % 600) / 10.0);
}

}  // namespace rhombel::live::gui
