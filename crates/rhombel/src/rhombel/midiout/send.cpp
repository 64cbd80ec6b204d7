#include "rhombel/midiout/send.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "rhombel/files/os_text.hpp"
#include "rhombel/files/standard_output.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/parse_time.hpp"
#include "rhombel/midiout/sender.hpp"
#include "rhombel/midiout/song.hpp"
#include "rhombel/sys/linux/raw_terminal.hpp"

namespace rhombel::midiout {

namespace {

using Clock = std::chrono::steady_clock;

// The song starts this long before the start time, so the follower has settled on it
// by then.
constexpr double LEAD = 0.2;
// How long after its last event a song plays on.
constexpr double TAIL = 0.5;

}  // namespace

rhombel_core::Status run(SendArgs args) {
    if (args.list) {
        put_standard_output("MIDI outputs:\n");
        for (const std::string& name : ports()) put_standard_output("  " + name + "\n");
        return {};
    }
    // A start of inf or NaN would send nothing or never end: not a time here.
    const auto from = parse_time(args.from);
    if (!from || !std::isfinite(*from)) return rhombel_core::fail("--from: cannot read '{}' as a time", args.from);
    auto song = Song::load(args.input);
    if (!song) return rhombel_core::fail_text(song.error());
    const double length = song->length();
    const double end = length + TAIL;
    if (!args.port) return rhombel_core::fail_text("give the MIDI output port to send to: --port PORT (see --list)");
    auto opened = connect(*args.port);
    if (!opened) return rhombel_core::fail_text(opened.error());
    auto& [port, name] = *opened;
    std::fputs(fmt::format("sending {} to {} from {:.1f} s ({:.0f} s long); any key stops\n", display_text(args.input),
                           name, *from, length)
                   .c_str(),
               stderr);
    std::fflush(stderr);

    // The terminal first: a run that cannot wait for a key sends nothing, however long
    // a busy machine takes to find that out.
    auto terminal = sys::linux::RawTerminal::enter();
    if (!terminal) return rhombel_core::fail_text(terminal.error());
    const Clock::time_point t0 = Clock::now();
    const double start = *from - LEAD;
    auto position = [t0, start] { return std::chrono::duration<double>(Clock::now() - t0).count() + start; };
    std::optional<Sender> sender = Sender::start(
        std::move(*song), std::move(port), [position]() -> std::optional<double> { return position(); }, start);
    while (position() < end)
        if (terminal->key(std::chrono::milliseconds(50))) break;
    return {};
}

}  // namespace rhombel::midiout
