// The live application's start: the starting sound, the settings, the player with its
// exclusive-to-shared fallback, the kept preset, the ports and the OSC server.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "rhombel/live/app/stats_columns.hpp"
#include "rhombel/live/app/stats_log.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel/osc/picture_colour.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/player/keys.hpp"
#include "rhombel/player/output_mode.hpp"
#include "rhombel/product/home_folders.hpp"
#include "rhombel/product/product.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::Result;
using rhombel_core::stream::layers::LayerMix;

// A decimal number: an optional sign, digits, an optional fraction and exponent; none
// for anything else (no spaces, no hexadecimal, no "inf" or "nan").
std::optional<double> decimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

// The "sliders" value: an unsigned 8-bit decimal with an optional "+", 1..3.
std::optional<std::uint8_t> sliders_value(const std::string& text) {
    std::string_view t = text;
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || t.size() > 3) return std::nullopt;
    unsigned v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v < 1 || v > 3) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// The starting sound's engine in layer 0 of a fresh mixer at `rate`.
Result<std::unique_ptr<rhombel_core::stream::Engine>> mix_for(const Params& params, std::uint64_t seed, double rate) {
    EngineSpec spec;
    spec.params = params;
    spec.seed = seed;
    auto engine = spec.build(rate);
    if (!engine) return std::unexpected(engine.error());
    auto mix = std::make_unique<LayerMix>(rate);
    mix->set(0, std::move(*engine), LayerSettings{});
    return std::unique_ptr<rhombel_core::stream::Engine>(std::move(mix));
}

double floor_of(std::uint32_t mode) {
    if (mode == player::HOST) return 0.0;
    return mode == player::EXCLUSIVE ? 0.015 : 0.02;
}

void write_stats_header(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec) return;
    std::string line;
    for (std::string_view column : STATS_COLUMNS) {
        if (!line.empty()) line += '\t';
        line += column;
    }
    line += '\n';
    (void)write_whole(path, line);
}

}  // namespace

Result<std::unique_ptr<App>> App::make(const LiveArgs& args, Hooks hooks) {
    const std::string product_name(product::current().name);

    // The starting sound.
    auto chosen = args.sound.chosen();
    if (!chosen) return std::unexpected(chosen.error());
    Params start;
    if (*chosen && !(*chosen)->layers.empty()) {
        start = (*chosen)->layers.front().params;
    } else {
        auto p = player_preset(args.sound.preset);
        if (!p) return std::unexpected(p.error());
        start = std::move(*p);
    }
    if (auto s = args.sound.adjust(start); !s) return std::unexpected(s.error());

    // The settings file, and what it says about the output.
    std::optional<std::filesystem::path> settings_path;
    if (!args.host_rate) settings_path = args.settings ? args.settings : default_settings_path();
    auto read = [&](std::string_view key) -> std::optional<std::string> {
        return settings_path ? setting(*settings_path, key) : std::nullopt;
    };
    std::error_code ec;
    const bool file_exists = settings_path && std::filesystem::exists(*settings_path, ec);
    std::uint8_t sliders = args.host_rate ? 2 : 3;
    if (settings_path) {
        const auto kept = read("sliders");
        sliders = kept && sliders_value(*kept) ? *sliders_value(*kept) : (file_exists ? 3 : 2);
    }
    std::uint32_t mode = player::SHARED;
    double delay = args.delay;
    if (args.host_rate) {
        mode = player::HOST;
    } else {
        if (read("output") == std::optional<std::string>("exclusive")) mode = player::EXCLUSIVE;
        if (args.exclusive) mode = player::EXCLUSIVE;
        if (args.silent) mode = player::SILENT;
        if (std::abs(args.delay - 0.02) <= 1e-9)
            if (const auto kept = read("delay"))
                if (const auto v = decimal(*kept); v && *v >= 0 && *v <= 2) delay = *v;
    }
    const std::uint32_t host_rate = args.host_rate.value_or(0);

    // The player, with exclusive output falling back to shared.
    std::optional<player::Player> player;
    std::optional<std::string> exclusive_error;
    {
        // Exclusive output whose rate cannot be learned counts as an exclusive start that
        // failed: the shared output is tried.
        auto rate = player::output_rate(mode, host_rate);
        if (!rate && mode != player::EXCLUSIVE) return std::unexpected(rate.error());
        if (!rate) {
            exclusive_error = rate.error();
        } else {
            auto engine = mix_for(start, args.sound.seed, *rate);
            if (!engine) return std::unexpected(engine.error());
            if (settings_path) delay = std::max(delay, floor_of(mode));
            auto first = player::Player::start(std::move(*engine), delay, mode, host_rate);
            if (first) {
                player.emplace(std::move(*first));
            } else if (mode != player::EXCLUSIVE) {
                return std::unexpected(first.error());
            } else {
                exclusive_error = first.error();
            }
        }
    }
    if (!player) {
        mode = args.fallback_silent ? player::SILENT : player::SHARED;
        auto rate = player::output_rate(mode, host_rate);
        if (!rate) return std::unexpected(*exclusive_error);
        auto engine = mix_for(start, args.sound.seed, *rate);
        if (!engine) return std::unexpected(engine.error());
        if (settings_path) delay = std::max(delay, floor_of(mode));
        auto second = player::Player::start(std::move(*engine), delay, mode, host_rate);
        if (!second) return std::unexpected(second.error());
        player.emplace(std::move(*second));
    }
    player->stats->level_db.store(0.0f, std::memory_order_relaxed);

    // Dynamics: 0 is the sound's own range, else 6..60; unreadable gives 18.
    double dynamics = 18;
    if (const auto kept = read("dynamics"))
        if (const auto v = decimal(*kept); v && std::isfinite(*v)) dynamics = *v <= 0 ? 0 : std::clamp(*v, 6.0, 60.0);

    const std::string name =
        args.sound.preset_file ? path_stem(*args.sound.preset_file) : shown_name(args.sound.preset);

    std::unique_ptr<App> app(new App(std::move(hooks)));
    for (Slot& s : app->slots) s = Slot{start, start, name, {}};
    app->params = start;
    app->loaded = start;
    app->preset_name = name;
    app->seed = args.sound.seed;
    app->rate = player->clock->rate;
    app->settings_path = settings_path;
    app->sliders = sliders;
    app->output_mode = mode;
    app->delay_seconds = delay;
    app->dynamics_setting = dynamics;
    app->build_dynamics = dynamics;
    app->midi_out_port = args.midi_out ? *args.midi_out : read("midi_out").value_or("");
    app->home = args.home.value_or(std::filesystem::path());
    app->recordings = app->home / "recordings";
    app->osc_port = args.host_rate ? 0 : args.osc_in;
    // The command line's video, handed to open_video by the first tick (a host has none).
    if (!args.host_rate) app->video_request = args.video.request();
    app->ports_at = app->now();
    app->peak_at = app->now();
    app->diag_at = app->now();
    app->cpu_seconds = process_cpu_seconds();
    app->player.emplace(std::move(*player));

    // The environment.
    if (const char* v = std::getenv("RHOMBEL_TEST_NO_KEYS"); v != nullptr && std::string_view(v) == "1")
        player::KEYS_OFF.store(true);
    if (const char* v = std::getenv("RHOMBEL_STATS_LOG"); v != nullptr && *v != '\0') {
        app->stats_log = std::filesystem::path(v);
        rhombel_core::stream::MEASURING.store(true);
        write_stats_header(*app->stats_log);
    } else if (const char* m = std::getenv("RHOMBEL_MEASURE"); m != nullptr && std::string_view(m) == "1") {
        rhombel_core::stream::MEASURING.store(true);
    }

    // A layered starting preset fills the slots; nothing to undo at start.
    if (*chosen && (*chosen)->layered) {
        std::vector<LayerPreset> layers = std::move((*chosen)->layers);
        for (LayerPreset& l : layers)
            if (auto s = args.sound.adjust(l.params); !s) return std::unexpected(s.error());
        app->load_layers(std::move(layers), name);
        app->saved_layout.reset();
    }

    // The kept preset, when the command line chose no sound.
    if (settings_path && !args.chose_sound())
        if (const auto kept = read("preset")) app->open_kept_preset(*kept);

    // MIDI input.
    std::string before = std::move(app->status);
    app->status.clear();
    if (args.midi_in) {
        app->connect_midi(*args.midi_in);
    } else if (const auto kept = read("midi_in"); kept && kept->find_first_not_of(" \t\r\n") != std::string::npos) {
        app->reconnect_midi(*kept);
    }
    if (!app->midi_input) app->load_touch("");
    std::string midi_said = std::move(app->status);
    app->status = std::move(before);
    app->say(midi_said);

    if (settings_path && !read("sliders")) app->keep("sliders", std::to_string(app->sliders));
    app->listen_osc();
    if (args.midi_file) app->load_file(*args.midi_file, false);
    if (const auto note = fallback_note(app->home)) app->say(*note);
    if (settings_path && !app->midi_out_port.empty() && !app->midi_out_connected())
        app->say(fmt::format("The MIDI port \u201c{}\u201d isn't connected. Choose another.", app->midi_out_port));
    if (exclusive_error) {
        app->status = fmt::format("Exclusive mode isn't available ({}). {} plays through the sound server.",
                                  *exclusive_error, product_name);
    } else if (mode == player::EXCLUSIVE) {
        app->status = fmt::format("Output: {}, for {} alone. No other program sounds on it meanwhile.",
                                  app->player->output_name, product_name);
    }
    if (const auto raised = app->player->raised) {
        const double r = app->player->clock->rate;
        app->say(fmt::format(
            "{} takes {:.0f} ms of sound at a time, so {} plays {:.0f} ms after the keys here instead of "
            "{:.0f} (no dropouts).",
            app->player->output_name, static_cast<double>(raised->first) / r * 1000.0, product_name,
            static_cast<double>(app->player->ahead) / r * 1000.0, static_cast<double>(raised->second) / r * 1000.0));
    }
    app->say(std::exchange(app->file_news, {}));
    return app;
}

void App::open_kept_preset(const std::string& kept) {
    const auto id = list_preset_id(kept);
    if (!id) {
        say(fmt::format("The preset \u201c{}\u201d isn't there any more. {} starts on {}.", preset_name_of(kept),
                        product::current().name, product::current().default_preset));
        return;
    }
    open_preset(*id);
    const Clock::time_point began = now();
    while (!builds.empty() || rebuild_at) {
        const Clock::time_point t = now();
        if (t >= began && t - began >= std::chrono::seconds(30)) break;
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<std::string> App::try_osc() {
    if (!player) return std::string("no player");
    auto server = osc::listen(osc::player_side(*player), osc_port, std::string(product::current().name),
                              osc::vivid_colour_finder());
    if (!server) {
        osc_retry = now() + std::chrono::seconds(1);
        return server.error();
    }
    osc.reset();
    osc.emplace(std::move(*server));
    osc_retry.reset();
    if (midi_out_on) route_osc(true);
    return std::nullopt;
}

void App::listen_osc() {
    osc.reset();
    osc_retry.reset();
    if (osc_port == 0 || output_mode == player::HOST) return;
    if (const auto error = try_osc())
        status =
            fmt::format("OSC is off: {}. {} takes the port as soon as it is free.", *error, product::current().name);
}

}  // namespace rhombel::live

namespace rhombel::live {

void App::osc_now() {
    if (osc) {
        status = fmt::format("OSC is listening on port {}, where Lyrandel plays.", osc->port);
        return;
    }
    if (osc_port == 0) osc_port = product::current().osc_port;
    if (const auto error = try_osc()) {
        status = fmt::format("OSC is off: {}. {} keeps trying, once a second.", *error, product::current().name);
    } else {
        status = fmt::format("OSC is listening on port {}, where Lyrandel plays.", osc_port);
    }
}

}  // namespace rhombel::live
