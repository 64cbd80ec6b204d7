#pragma once
// The main window run frame by frame on a toolkit context without a window, around an App
// detached from any player, as the window runs it: its scale and font atlas prepared, the
// input shut out under a box of the box program, one toolkit frame.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <memory>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/presets/presets.hpp"

namespace rhombel::live::gui {

class WindowFrames : public ::testing::Test {
protected:
    WindowFrames() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        gui = std::make_unique<Gui>(App::detached(*player_preset("default"), "Vororor Ida", 48000), Faces::find());
    }
    ~WindowFrames() override {
        gui.reset();
        ImGui::DestroyContext();
    }

    // One frame at the input's size (1600 x 992 pixels unless it says).
    Output frame(Input input = {}) {
        ImGuiIO& io = ImGui::GetIO();
        (void)gui->prepare(input);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DisplaySize = ImVec2(input.width / gui->scale(), input.height / gui->scale());
        io.DeltaTime = 1.0f / 30;
        (void)gui->shut_out(input);
        ImGui::NewFrame();
        Output out = gui->update(input);
        ImGui::Render();
        return out;
    }

    static Input key(RawKey k, std::uint8_t mods) {
        Input in;
        in.events.emplace_back(Input::Key{k, mods});
        return in;
    }

    std::unique_ptr<Gui> gui;
};

}  // namespace rhombel::live::gui
