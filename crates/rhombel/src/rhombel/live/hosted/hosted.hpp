#pragma once
// The live application as a plug-in runs it: the App in host output mode, built from a
// fixed set of options at the host's rate, inside the main window's object (made without
// a window; the plug-in's editor draws it), with the sound the host keeps in its project
// (a compact JSON text) written and read here. Owned and used on the host's main thread;
// the host side of its player is handed to the caller, who renders it on the audio thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/player/host_render.hpp"
#include "rhombel/touch/touch.hpp"
#include "rhombel_core/result.hpp"

struct ImGuiContext;

namespace rhombel::live::hosted {

// The source name the preset reader gives in its messages about a kept sound.
inline constexpr std::string_view KEPT_SOURCE = "sound kept by the host";

class Hosted {
public:
    struct Made;

    // Builds the App in host mode at `rate` Hz (scheduling delay 0.01 s, no OSC), takes
    // its player's host side and, with a `state` text, loads it (waiting up to 30 s for
    // the engines). The error is the first failure's text. Blocks for the builds;
    // allocates; the host's main thread.
    [[nodiscard]] static rhombel_core::Result<Made> make(std::uint32_t rate, const std::optional<std::string>& state,
                                                         const std::filesystem::path& home);

    Hosted(const Hosted&) = delete;
    Hosted& operator=(const Hosted&) = delete;
    // The window's shutdown: a take being recorded is written and the take writers are
    // waited for; then the App stops (its workers are joined, then its player).
    ~Hosted();

    // The state text: {"base":"default","dynamics":..,"layers":[..],"room":..,"sliders":..,
    // "touch":..,"volume":..} without white space, "room" only with more than one slot on,
    // "sliders" only when not 3, "touch" only for a curve other than the default.
    [[nodiscard]] std::string piano() const;

    // Loads a state text: the layers into the slots (as "the project's"), then volume
    // (dB, -18..18, default 0), dynamics (0 or 6..60, default 18; a change rebuilds every
    // slot that is on), touch (default curve when unreadable) and sliders (1..3, else 3);
    // waits up to 30 s for the builds and clears the status the load set. A text the
    // preset reader refuses changes nothing and its message is the error.
    [[nodiscard]] rhombel_core::Status load_piano_text(std::string_view text);

    // The velocity curve in force: the host's player takes its table from it.
    void set_touch(const touch::Touch& curve);

    // Gives a fresh toolkit context (the editor's) the set-up of the desktop window's:
    // no settings file, no keyboard navigation, the dark style. The fonts are the main
    // window object's own. Touches neither the App nor the window state.
    static void prepare(ImGuiContext* context);

    [[nodiscard]] App& app() { return gui->app(); }
    [[nodiscard]] const App& app() const { return gui->app(); }

    // The main window's object around the App; its slider level is the editor's fit
    // level, which starts at the App's sliders setting.
    std::unique_ptr<gui::Gui> gui;
    touch::Touch touch;

private:
    explicit Hosted(std::unique_ptr<App> a);
};

struct Hosted::Made {
    std::unique_ptr<Hosted> hosted;
    std::unique_ptr<player::HostRender> host;
};

}  // namespace rhombel::live::hosted
