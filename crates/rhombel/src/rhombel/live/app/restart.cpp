// The output and the delay: both are fixed when a player starts, so changing either
// starts a new player and moves the live state over to it.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/delay_range.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/live/app/without_stops.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::stream::layers::LayerMix;

std::string output_mode_name(std::uint32_t mode) {
    switch (mode) {
        case player::EXCLUSIVE: return "exclusive";
        case player::SILENT: return "silent";
        case player::HOST: return "host";
        default: return "shared";
    }
}

// A player with an empty layer mix on `mode`, at `delay` raised to the output's floor.
rhombel_core::Result<player::Player> start_on(std::uint32_t mode, std::uint32_t host_rate, double delay) {
    // The rate is settled first because the layer mix is built for it and must match the output.
    const auto rate = player::output_rate(mode, host_rate);
    if (!rate) return std::unexpected(rate.error());
    return player::Player::start(std::make_unique<LayerMix>(*rate), std::max(delay, delay_floor(mode)), mode,
                                 host_rate);
}

}  // namespace

// Gives {true, none} when the asked mode started, {true, text} when a fallback started instead,
// with the reason the asked one didn't, and {false, text} when no new player took over. The
// callers tell these three cases apart.
App::Restarted App::restart(double delay, std::uint32_t mode) {
    if (!player) return {false, std::string("no player")};
    const std::uint32_t running = output_mode;
    const auto host_rate = static_cast<std::uint32_t>(player->clock->rate);
    std::optional<player::Player> fresh;
    std::uint32_t started = mode;
    std::optional<std::string> kept_error;
    // With exclusive use on either side the old output has to close before the new one is tried,
    // so a failure needs a fallback. Otherwise the new player starts beside the old one, and a
    // failure returns with the old one still running.
    if (mode == player::EXCLUSIVE || running == player::EXCLUSIVE) {
        // One device cannot be held twice: the running outputs close first.
        player->device.stop_and_join();
        auto first = start_on(mode, host_rate, delay);
        if (first) {
            fresh.emplace(std::move(*first));
        } else {
            kept_error = first.error();
            std::vector<std::uint32_t> fallbacks;
            // The mode that ran before is tried first, then shared, with no mode tried twice. From
            // host to exclusive the list is host, shared; for a new delay within exclusive it is
            // shared alone.
            if (running != mode) fallbacks.push_back(running);
            if (mode != player::SHARED && running != player::SHARED) fallbacks.push_back(player::SHARED);
            for (const std::uint32_t m : fallbacks) {
                auto other = start_on(m, host_rate, delay);
                if (other) {
                    fresh.emplace(std::move(*other));
                    started = m;
                    break;
                }
            }
            if (!fresh) return {false, kept_error};
        }
    } else {
        auto only = start_on(mode, host_rate, delay);
        if (!only) return {false, only.error()};
        fresh.emplace(std::move(*only));
    }

    // The live state moves over, in this order.
    std::optional<std::string> input = std::move(midi_input);
    // A moved-from optional still counts as holding a value, so it is emptied by hand. The name is
    // kept in `input` for the reconnection below.
    midi_input.reset();
    midi_connection.reset();
    osc.reset();
    // The file stops (its sender leaves the MIDI out port silent), MIDI out goes off and
    // thru leaves its port silent.
    stop_file();
    out_lost = false;
    // A take being recorded ends at once instead of after its tail, and is written now.
    (void)player->commands.send(player::Cmd::Record{std::nullopt, false});
    (void)player->commands.send(player::Cmd::Record{std::nullopt, false});
    // Has to come before the old player is destroyed on the next line, since the takes just ended
    // belong to it.
    collect_takes(true);
    player.reset();
    player.emplace(std::move(*fresh));
    rate = player->clock->rate;
    apply_touch();
    // The mode that really started, which may be a fallback and not the one asked for.
    output_mode = started;
    player->stats->mute.store(mute, std::memory_order_relaxed);
    player->stats->level_db.store(static_cast<float>(volume), std::memory_order_relaxed);
    // The new player began with an empty mix, so the builds meant for the old one are dropped and
    // the slots that are on, and the compared sound, are built again.
    builds.clear();
    build_again = {};
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (slot_on[i]) start_build_slot(i);
    if (compare) start_build_slot(COMPARE_INDEX);
    keep_status = true;
    if (input) connect_midi(*input);
    listen_osc();
    const double frames =
        player->raised ? static_cast<double>(player->raised->second) : static_cast<double>(player->ahead);
    // When the output raised the delay, this keeps the delay asked for and not the longer one
    // played, so a later restart asks for it again. 480 frames at 48000 give 0.01 s.
    delay_seconds = frames / player->clock->rate;
    return {true, kept_error};
}

void App::set_output(bool exclusive) {
    const std::uint32_t want = exclusive ? player::EXCLUSIVE : player::SHARED;
    if (want == output_mode) return;
    const Restarted r = restart(std::max(delay_seconds, delay_floor(want)), want);
    if (!r.started) {
        status = r.text.value_or("");
        return;
    }
    // A player runs, but on a fallback, so the choice isn't written to the settings.
    if (r.text) {
        status = fmt::format("The output is still {}: {}.", output_mode_name(output_mode), without_stops(*r.text));
        return;
    }
    keep("output", exclusive ? "exclusive" : "shared");
    if (exclusive) {
        status = fmt::format("Output: {}, for {} alone. No other program sounds on it meanwhile.",
                             rhombel_core::one_line(player->output_name), product::current().name);
    } else {
        status = fmt::format("Output: {}, shared with other programs.", rhombel_core::one_line(player->output_name));
    }
}

void App::set_delay(double seconds) {
    const double floor = delay_floor(output_mode);
    // Rounds to steps of 5 ms: 0.012 s is 2.4 steps, so 2, so 0.010 s. The floor is applied
    // afterwards and may lie off that grid.
    double x = std::round(seconds * 200.0) / 200.0;  // std::round takes halves away from zero
    x = std::min(std::max(x, floor), LONGEST_DELAY);
    // delay_seconds comes from a division of frames by the rate, so equality needs a tolerance. An
    // unchanged delay must not restart, as that would stop the file and end a take.
    if (std::abs(x - delay_seconds) < 1e-9) return;
    const Restarted r = restart(x, output_mode);
    if (!r.started) {
        status = r.text.value_or("");
        return;
    }
    const std::string product_name(product::current().name);
    // The mode was left as it is, so a text here means that exclusive use could not be taken up
    // again and the shared fallback started. The delay isn't kept in the settings then.
    if (r.text) {
        status = fmt::format("Delay {:.0f} ms. {} now plays through the sound server: {}.", delay_seconds * 1000.0,
                             product_name, without_stops(*r.text));
    } else {
        keep("delay", fmt::format("{:.3f}", delay_seconds));
        std::string note;
        if (player->pieces && delay_seconds < 0.03) {
            note = output_mode == player::EXCLUSIVE
                       ? " That's short: a full chord can still drop out under 20 ms, so watch the dropouts."
                       : " That's short: a full chord can still drop out under 30 ms, so watch the dropouts.";
        } else if (player->pieces) {
            note = " That's short, so it's played in pieces of 3 ms; the sound is the same.";
        }
        status = fmt::format("Delay {:.0f} ms.{}", delay_seconds * 1000.0, note);
    }
    // Comes last because it replaces either text above. At 48000, with `raised` holding 480 and
    // 240 and `ahead` at 960, it tells of 10 ms at a time and 20 ms instead of 5.
    if (const auto raised = player->raised) {
        const double r_ = player->clock->rate;
        status = fmt::format(
            "{} takes {:.0f} ms of sound at a time, so {} plays {:.0f} ms after the keys here instead of {:.0f} (no "
            "dropouts).",
            player->output_name, static_cast<double>(raised->first) / r_ * 1000.0, product_name,
            static_cast<double>(player->ahead) / r_ * 1000.0, static_cast<double>(raised->second) / r_ * 1000.0);
    }
}

}  // namespace rhombel::live
