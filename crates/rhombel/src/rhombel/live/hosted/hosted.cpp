#include "rhombel/live/hosted/hosted.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "rhombel/files/json_read.hpp"
#include "rhombel/presets/layer_json.hpp"
#include "rhombel/presets/presets.hpp"

namespace rhombel::live::hosted {

using rhombel_core::fail;
using rhombel_core::Result;
using rhombel_core::Status;

namespace {

// The scheduling delay inside a host, seconds.
constexpr double HOST_DELAY = 0.01;
// The longest wait for the engines of a loaded sound.
constexpr auto LOAD_WAIT = std::chrono::seconds(30);

nlohmann::json number_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

}  // namespace

Hosted::Hosted(std::unique_ptr<App> a) : gui(std::make_unique<gui::Gui>(std::move(a), gui::Faces::find())) {}

Hosted::~Hosted() = default;

Result<Hosted::Made> Hosted::make(std::uint32_t rate, const std::optional<std::string>& state,
                                  const std::filesystem::path& home) {
    LiveArgs args;
    args.host_rate = rate;
    args.delay = HOST_DELAY;
    args.osc_in = 0;
    args.home = home;
    auto app = App::make(args);
    if (!app) return std::unexpected(app.error());
    if (!(*app)->player || !(*app)->player->host_render) return fail("the player has no host side");
    std::unique_ptr<player::HostRender> host = std::move((*app)->player->host_render);
    std::unique_ptr<Hosted> hosted(new Hosted(std::move(*app)));
    if (state) {
        if (auto loaded = hosted->load_piano_text(*state); !loaded) return std::unexpected(loaded.error());
        hosted->gui->slider_level = hosted->app().sliders;
    }
    // The first block plays at the kept volume whatever its length, as every block after
    // a start over does: no ramp up from the level the player began with.
    host->renderer->settle_level();
    return Made{std::move(hosted), std::move(host)};
}

std::string Hosted::piano() const {
    const App& a = app();
    nlohmann::json doc = nlohmann::json::object();
    doc["base"] = "default";
    doc["dynamics"] = number_or_null(a.dynamics_setting);
    nlohmann::json layers = nlohmann::json::array();
    std::size_t on = 0;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (!a.slot_on[i]) continue;
        ++on;
        layers.push_back(layer_json(i, a.mix[i], a.sound_params(i)));
    }
    doc["layers"] = std::move(layers);
    if (on > 1) doc["room"] = std::string(letter(a.room_slot));
    if (a.sliders != 3) doc["sliders"] = a.sliders;
    if (touch != touch::Touch{}) doc["touch"] = touch.text();
    const float volume = a.player ? a.player->stats->level_db.load(std::memory_order_relaxed) : 0.0f;
    doc["volume"] = number_or_null(static_cast<double>(volume));
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Hosted::set_touch(const touch::Touch& curve) {
    touch = curve;
    App& a = app();
    if (!a.player) return;
    const touch::VelocityTable table = curve.table();
    for (std::size_t v = 0; v < table.size(); ++v)
        a.player->velocities->table[v].store(table[v], std::memory_order_relaxed);
    a.player->velocities->for_all.store(curve.all_notes ? 1 : 0, std::memory_order_relaxed);
}

void Hosted::prepare(ImGuiContext* context) {
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    gui::set_up_context();
    ImGui::SetCurrentContext(before);
}

Status Hosted::load_piano_text(std::string_view text) {
    auto read = preset_layers(text, KEPT_SOURCE, "default");
    if (!read) return std::unexpected(read.error());
    App& a = app();
    a.load_layers(std::move(read->layers), "the project's");

    // The preset reader accepted the text, so it is a JSON object.
    const auto doc = parse_json(text);
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& j = doc && doc->is_object() ? *doc : empty;
    auto finite = [&](const char* key) -> std::optional<double> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return std::nullopt;
        const double v = it->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };

    // One volume: the window shows and steps the App's, and the player plays it.
    a.volume = std::clamp(finite("volume").value_or(0.0), -18.0, 18.0);
    if (a.player) a.player->stats->level_db.store(static_cast<float>(a.volume), std::memory_order_relaxed);

    double dynamics = 18;
    if (const auto d = finite("dynamics")) dynamics = *d <= 0 ? 0 : std::clamp(*d, 6.0, 60.0);
    if (dynamics != a.dynamics_setting) {
        a.dynamics_setting = dynamics;
        a.build_dynamics = dynamics;
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            if (a.slot_on[i]) a.start_build_slot(i);
        if (a.compare) a.start_build_slot(COMPARE_INDEX);
    }

    std::optional<touch::Touch> curve;
    if (const auto it = j.find("touch"); it != j.end() && it->is_string())
        curve = touch::Touch::from_text(it->get<std::string>());
    set_touch(curve.value_or(touch::Touch{}));

    std::uint8_t sliders = 3;
    if (const auto it = j.find("sliders"); it != j.end() && it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v >= 1 && v <= 3) sliders = static_cast<std::uint8_t>(v);
    }
    a.sliders = sliders;

    a.saved_layout.reset();
    const auto began = std::chrono::steady_clock::now();
    while ((!a.builds.empty() || a.rebuild_at) && std::chrono::steady_clock::now() - began < LOAD_WAIT) {
        a.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    a.status.clear();
    a.keep_status = false;
    return {};
}

}  // namespace rhombel::live::hosted
