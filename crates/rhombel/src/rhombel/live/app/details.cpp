// The Details report: the program's state in plain text for a fault report.
#include <cstdlib>

#include <fmt/format.h>

#include "rhombel/product/version.hpp"
#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

// Any mode but the two named reads as Silent; details() deals with HOST before it calls this.
std::string_view mode_name(std::uint32_t mode) {
    if (mode == player::SHARED) return "Shared";
    if (mode == player::EXCLUSIVE) return "Exclusive";
    return "Silent";
}

// Exactly "1" turns a switch on; unset, empty, "0" and "true" all count as off.
bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string_view(v) == "1";
}

}  // namespace

// The report is gathered as separate lines in reading order and joined at the end without a
// trailing newline. It only reads state, and each part that needs the player, the OSC server or a
// MIDI input has a fallback for when there is none.
std::string App::details() const {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("{} {}", product::current().name, rhombel::version()));
    lines.push_back(desktop::windows_version());
    // The running player's own rate wins over the App's, because the frame counts below are
    // divided by it.
    const double r = player ? player->clock->rate : rate;
    if (output_mode == player::HOST) {
        lines.push_back(fmt::format("Plugin (VST3) in {}",
                                    host_description ? rhombel_core::one_line(*host_description)
                                                     : fmt::format("a host that did not give its name, {:.0f} Hz", r)));
    } else {
        lines.emplace_back("Standalone");
        lines.push_back(fmt::format("Output: {}, {}, {:.0f} Hz", mode_name(output_mode),
                                    player ? rhombel_core::one_line(player->output_name) : "", r));
        // Both the asked and the played delay are shown when the player had to raise it. The
        // player's figures are in frames: 1920 frames at 48000 Hz print as 40 ms.
        if (player && player->raised) {
            lines.push_back(
                fmt::format("Delay: {:.0f} ms, played at {:.0f} ms (the sound device takes {:.0f} ms at a go)",
                            delay_seconds * 1000.0, static_cast<double>(player->ahead) / r * 1000.0,
                            static_cast<double>(player->raised->first) / r * 1000.0));
        } else {
            lines.push_back(fmt::format("Delay: {:.0f} ms", delay_seconds * 1000.0));
        }
        lines.push_back(fmt::format("MIDI in: {}", midi_input ? rhombel_core::one_line(*midi_input) : "none"));
        std::string osc_line = osc ? fmt::format("OSC: port {}", osc_port) : std::string("OSC: off");
        // Without an OSC server the count is taken as 0, so nothing is added to the "off" line.
        if (const std::uint64_t refused = osc ? osc->refused->load() : 0; refused > 0)
            osc_line += fmt::format(", {} request{} from other users refused", refused, refused == 1 ? "" : "s");
        lines.push_back(std::move(osc_line));
    }
    lines.push_back(fmt::format("Preset: {}{}", rhombel_core::one_line(preset_name), unsaved() ? " *" : ""));
    lines.push_back(fmt::format("Layers on: {} of 4", std::count(slot_on.begin(), slot_on.end(), true)));
    lines.push_back(fmt::format("Dynamic range: {}", dynamics_said()));
    // The counter is read once, so both dropout lines below work from the same number.
    const std::uint64_t dropouts = player ? player->stats->underruns.load() : 0;
    const std::uint64_t late = player ? player->stats->late_notes.load() : 0;
    lines.push_back(fmt::format("Since start: {} dropouts, {} late notes", dropouts, late));
    // The player's counter itself is not cleared; the base is subtracted here. With base 12, a
    // count of 15 prints 3, and a count of 5 prints 0, where the unsigned subtraction would
    // otherwise wrap to a huge number.
    if (dropout_base != 0)
        lines.push_back(fmt::format("Since the count was set back to 0: {} dropouts",
                                    dropouts > dropout_base ? dropouts - dropout_base : 0));
    std::vector<std::string_view> switches;
    for (const char* name : {"RHOMBEL_TEST_NO_KEYS", "RHOMBEL_TEST_NO_REDRAW"})
        if (switch_on(name)) switches.emplace_back(name);
    if (!switches.empty()) lines.push_back(fmt::format("Test switches on: {}", fmt::join(switches, ", ")));
    // The number of entries is printed as the number of seconds, so history must hold one entry
    // per second.
    if (!history.empty()) {
        lines.push_back(fmt::format(
            "The last {} seconds, second by second (the sound's time; each part's share of a core):", history.size()));
        for (const std::string& h : history) lines.push_back(h);
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace rhombel::live
