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
#include "rhombel/live/app/delay_range.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel/osc/picture_colour.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/player/keys.hpp"
#include "rhombel/player/output_mode.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/product/home_folders.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/utf8.hpp"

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

// Builds one engine: the hook's builder when it has one, else the spec's own build.
using Builder = decltype(Hooks::build);

// The starting sound's engine in layer 0 of a fresh mixer at `rate`, built from `sound`
// as every later build of a slot is (the dynamics setting in it), so that the first sound
// is the sound a rebuild or a reopened project plays.
Result<EnginePtr> mix_for(const EngineSpec& sound, const Builder& build, double rate) {
    auto engine = build ? build(sound, rate) : sound.build(rate);
    if (!engine) return std::unexpected(engine.error());
    auto mix = std::make_unique<LayerMix>(rate);
    mix->set(0, std::move(*engine), LayerSettings{});
    return EnginePtr(std::move(mix));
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

// The starting sound: the chosen preset's (its first layer's, for a layered one) or the
// named player preset, with the command line's changes laid over it.
Result<Params> starting_sound(const LiveArgs& args, const std::optional<PresetLayers>& chosen) {
    Params start;
    if (chosen && !chosen->layers.empty()) {
        start = chosen->layers.front().params;
    } else {
        auto p = player_preset(args.sound.preset);
        if (!p) return std::unexpected(p.error());
        start = std::move(*p);
    }
    if (auto s = args.sound.adjust(start); !s) return std::unexpected(s.error());
    return start;
}

// What the settings file and the command line say about the start: the file (none in a
// host), the sliders shown, the output mode and its delay, the dynamics setting.
struct StartSettings {
    std::optional<std::filesystem::path> path;
    std::uint8_t sliders = 3;
    std::uint32_t mode = player::SHARED;
    double delay = 0.02;
    std::uint32_t host_rate = 0;
    double dynamics = 18;  // dB; 0 is the sound's own range, else 6..60

    [[nodiscard]] std::optional<std::string> read(std::string_view key) const {
        return path ? setting(*path, key) : std::nullopt;
    }
};

StartSettings start_settings(const LiveArgs& args) {
    StartSettings st;
    if (!args.host_rate) st.path = args.settings ? args.settings : default_settings_path();
    std::error_code ec;
    const bool file_exists = st.path && std::filesystem::exists(*st.path, ec);
    st.sliders = args.host_rate ? 2 : 3;
    if (st.path) {
        const auto kept = st.read("sliders");
        st.sliders = kept && sliders_value(*kept) ? *sliders_value(*kept) : (file_exists ? 3 : 2);
    }
    st.delay = start_delay(args.delay);
    if (args.host_rate) {
        st.mode = player::HOST;
    } else {
        if (st.read("output") == std::optional<std::string>("exclusive")) st.mode = player::EXCLUSIVE;
        if (args.exclusive) st.mode = player::EXCLUSIVE;
        if (args.silent) st.mode = player::SILENT;
        if (std::abs(args.delay - 0.02) <= 1e-9)
            if (const auto kept = st.read("delay"))
                if (const auto v = decimal(*kept); v && *v >= 0 && *v <= LONGEST_DELAY) st.delay = *v;
    }
    st.host_rate = args.host_rate.value_or(0);
    // Unreadable, missing or not finite gives 18.
    if (const auto kept = st.read("dynamics"))
        if (const auto v = decimal(*kept); v && std::isfinite(*v))
            st.dynamics = *v <= 0 ? 0 : std::clamp(*v, 6.0, 60.0);
    return st;
}

// The started player, in the mode it plays in, with the delay it was asked for and why
// exclusive output was not taken when it was wanted.
struct StartedPlayer {
    std::optional<player::Player> player;
    std::uint32_t mode = player::SHARED;
    double delay = 0.02;
    std::optional<std::string> exclusive_error;
};

// Starts the player in the settings' mode with `sound`; exclusive output that fails (its rate cannot be
// learned, or the device cannot be had) falls back to shared output, or to silent output
// when the arguments ask for that.
Result<StartedPlayer> start_player(const LiveArgs& args, const StartSettings& st, const EngineSpec& sound,
                                   const Builder& build) {
    StartedPlayer out;
    out.mode = st.mode;
    out.delay = st.delay;
    {
        // Exclusive output whose rate cannot be learned counts as an exclusive start that
        // failed: the shared output is tried.
        auto rate = player::output_rate(out.mode, st.host_rate);
        if (!rate && out.mode != player::EXCLUSIVE) return std::unexpected(rate.error());
        if (!rate) {
            out.exclusive_error = rate.error();
        } else {
            auto engine = mix_for(sound, build, *rate);
            if (!engine) return std::unexpected(engine.error());
            if (st.path) out.delay = std::max(out.delay, delay_floor(out.mode));
            auto first = player::Player::start(std::move(*engine), out.delay, out.mode, st.host_rate);
            if (first) {
                out.player.emplace(std::move(*first));
            } else if (out.mode != player::EXCLUSIVE) {
                return std::unexpected(first.error());
            } else {
                out.exclusive_error = first.error();
            }
        }
    }
    if (!out.player) {
        out.mode = args.fallback_silent ? player::SILENT : player::SHARED;
        auto rate = player::output_rate(out.mode, st.host_rate);
        if (!rate) return std::unexpected(*out.exclusive_error);
        auto engine = mix_for(sound, build, *rate);
        if (!engine) return std::unexpected(engine.error());
        if (st.path) out.delay = std::max(out.delay, delay_floor(out.mode));
        auto second = player::Player::start(std::move(*engine), out.delay, out.mode, st.host_rate);
        if (!second) return std::unexpected(second.error());
        out.player.emplace(std::move(*second));
    }
    out.player->stats->level_db.store(0.0f, std::memory_order_relaxed);
    return out;
}

// The test and measuring switches the environment sets.
void read_environment(App& app) {
    if (const char* v = std::getenv("RHOMBEL_TEST_NO_KEYS"); v != nullptr && std::string_view(v) == "1")
        player::KEYS_OFF.store(true);
    if (const char* v = std::getenv("RHOMBEL_STATS_LOG"); v != nullptr && *v != '\0') {
        app.stats_log = std::filesystem::path(v);
        rhombel_core::stream::MEASURING.store(true);
        write_stats_header(*app.stats_log);
    } else if (const char* m = std::getenv("RHOMBEL_MEASURE"); m != nullptr && std::string_view(m) == "1") {
        rhombel_core::stream::MEASURING.store(true);
    }
}

// The preset list's identifier of the sound the command line chose: its preset file, a
// built-in preset, or the default preset; none for any other name.
std::optional<std::string> starting_preset_id(const SoundChoice& sound) {
    if (sound.preset_file) return "file:" + *sound.preset_file;
    if (const BuiltIn* built_in = built_in_named(sound.preset))
        return fmt::format("set:{}", built_in - built_ins().data());
    if (sound.preset == "default") return std::string("builtin:default");
    return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<App>> App::make(const LiveArgs& args, Hooks hooks) {
    std::optional<video::hand::Request> video;
    if (!args.host_rate) video = args.video.request();
    if (video)
        if (const auto why = video::hand::refusal(*video)) video->reply.end("failed", 0, *why);
    auto app = started(args, std::move(hooks));
    if (!app) {
        if (video) video->reply.end("failed", 0, app.error());
        return app;
    }
    // Handed to open_video by the first tick, which shows a refusal on the status line.
    (*app)->video_request = std::move(video);
    return app;
}

Result<std::unique_ptr<App>> App::started(const LiveArgs& args, Hooks hooks) {
    auto chosen = args.sound.chosen();
    if (!chosen) return std::unexpected(chosen.error());
    auto start = starting_sound(args, *chosen);
    if (!start) return std::unexpected(start.error());
    const StartSettings st = start_settings(args);
    const EngineSpec first{*start, args.sound.seed, st.dynamics};
    auto started = start_player(args, st, first, hooks.build);
    if (!started) return std::unexpected(started.error());

    const std::string name =
        args.sound.preset_file ? path_stem(*args.sound.preset_file) : shown_name(args.sound.preset);

    std::unique_ptr<App> app(new App(std::move(hooks)));
    for (Slot& s : app->slots) s = Slot{*start, *start, name, {}};
    app->params = *start;
    app->loaded = *start;
    app->preset_name = name;
    // The starting sound is open as a preset is: the list names it, and stepping goes on from it.
    if (auto id = starting_preset_id(args.sound)) app->opened = std::make_pair(std::move(*id), name);
    app->seed = args.sound.seed;
    app->rate = started->player->clock->rate;
    app->settings_path = st.path;
    app->sliders = st.sliders;
    app->output_mode = started->mode;
    app->delay_seconds = started->delay;
    app->dynamics_setting = st.dynamics;
    app->build_dynamics = st.dynamics;
    app->midi_out_port = args.midi_out ? *args.midi_out : st.read("midi_out").value_or("");
    app->home = args.home.value_or(std::filesystem::path());
    app->recordings = app->home / "recordings";
    app->osc_port = args.host_rate ? 0 : args.osc_in;
    app->ports_at = app->now();
    app->peak_at = app->now();
    app->diag_at = app->now();
    app->cpu_seconds = process_cpu_seconds();
    app->player.emplace(std::move(*started->player));
    read_environment(*app);

    // A layered starting preset fills the slots; nothing to undo at start.
    if (*chosen && (*chosen)->layered) {
        std::vector<LayerPreset> layers = std::move((*chosen)->layers);
        for (LayerPreset& l : layers)
            if (auto s = args.sound.adjust(l.params); !s) return std::unexpected(s.error());
        app->load_layers(std::move(layers), name);
        app->saved_layout.reset();
    }
    // The kept preset, when the command line chose no sound.
    if (st.path && !args.chose_sound())
        if (const auto kept = st.read("preset")) app->open_kept_preset(*kept);
    app->start_ports(args);
    app->start_news(started->exclusive_error);
    return app;
}

// MIDI input from the command line or the settings, the sliders kept when the file had
// none, the OSC server and the starting file; the news of each on the status line.
void App::start_ports(const LiveArgs& args) {
    auto read = [&](std::string_view key) -> std::optional<std::string> {
        return settings_path ? setting(*settings_path, key) : std::nullopt;
    };
    std::string before = std::move(status);
    status.clear();
    if (args.midi_in) {
        connect_midi(*args.midi_in);
    } else if (const auto kept = read("midi_in"); kept && kept->find_first_not_of(" \t\r\n") != std::string::npos) {
        reconnect_midi(*kept);
    }
    if (!midi_input) load_touch("");
    std::string midi_said = std::move(status);
    status = std::move(before);
    say(midi_said);

    if (settings_path && !read("sliders")) keep("sliders", std::to_string(sliders));
    listen_osc();
    // The file's news comes after what the start has said so far, which stays.
    if (args.midi_file) {
        std::string said = std::exchange(status, {});
        load_file(*args.midi_file, false);
        std::string opened = std::exchange(status, std::move(said));
        say(opened);
    }
}

// What the start has to say: a fallback note, a MIDI out port gone, the output taken or
// not, a delay the device raised, and the file's news.
void App::start_news(const std::optional<std::string>& exclusive_error) {
    const std::string product_name(product::current().name);
    if (const auto note = fallback_note(home)) say(*note);
    if (settings_path && !midi_out_port.empty() && !midi_out_connected()) say(port_not_connected(midi_out_port));
    if (exclusive_error) {
        status = fmt::format("Exclusive mode isn't available ({}). {} plays through the sound server.",
                             *exclusive_error, product_name);
    } else if (output_mode == player::EXCLUSIVE) {
        status = fmt::format("Output: {}, for {} alone. No other program sounds on it meanwhile.",
                             rhombel_core::one_line(player->output_name), product_name);
    }
    if (const auto raised = player->raised) {
        const double r = player->clock->rate;
        say(fmt::format(
            "{} takes {:.0f} ms of sound at a time, so {} plays {:.0f} ms after the keys here instead of "
            "{:.0f} (no dropouts).",
            rhombel_core::one_line(player->output_name), static_cast<double>(raised->first) / r * 1000.0, product_name,
            static_cast<double>(player->ahead) / r * 1000.0, static_cast<double>(raised->second) / r * 1000.0));
    }
    say(std::exchange(file_news, {}));
}

void App::open_kept_preset(const std::string& kept) {
    const auto id = list_preset_id(kept);
    if (!id) {
        say(fmt::format("The preset \u201c{}\u201d isn't there any more. {} starts on {}.",
                        rhombel_core::one_line(preset_name_of(kept)), product::current().name,
                        product::current().default_preset));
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
