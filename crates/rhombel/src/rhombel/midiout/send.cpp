#include "rhombel/midiout/send.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rhombel/files/standard_output.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/midi_ports.hpp"
#include "rhombel/midiout/parse_time.hpp"
#include "rhombel/midiout/sender.hpp"
#include "rhombel/midiout/song.hpp"
#include "rhombel/sys/linux/raw_terminal.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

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
        // The names alone, one a line, for scripts; listing cannot fail. No port at all may
        // mean no MIDI system to have one, which the error stream says.
        const std::vector<std::string> names = ports();
        if (names.empty() && !midi_system_running())
            std::fputs(
                "warning: no MIDI system is running, so there are no MIDI outputs: neither the ALSA sequencer "
                "(the snd-seq kernel module) nor a JACK server answers\n",
                stderr);
        for (const std::string& name : names) put_standard_output(rhombel_core::one_line(name) + "\n");
        return {};
    }
    const auto from = parse_time(args.from);
    if (!from) return rhombel_core::fail("--from: cannot read '{}' as a time", rhombel_core::one_line(args.from));
    auto song = Song::load(args.input);
    if (!song) return rhombel_core::fail_text(song.error());
    const double length = song->length();
    const double end = length + TAIL;
    if (!args.port) return rhombel_core::fail_text("give the MIDI output port to send to: --port PORT (see --list)");
    auto opened = connect(*args.port);
    if (!opened) return rhombel_core::fail_text(opened.error());
    auto& [port, name] = *opened;
    // The terminal after the port and before the first word of sending: a run that cannot
    // wait for its stop key closes the port again, having sent nothing.
    auto terminal = sys::linux::RawTerminal::enter();
    if (!terminal)
        return rhombel_core::fail(
            "send stops at any key, so it runs in a terminal, and this run has none ({}): start it from a terminal, "
            "or give it one with script, as in: script -qec \"rhombel-cli send SONG.mid --port PORT\" /dev/null "
            "</dev/null",
            terminal.error());
    std::fputs(
        fmt::format("sending {} to {} from {} s ({:.0f} s long); any key stops\n", rhombel_core::one_line(args.input),
                    rhombel_core::one_line(name), rhombel_core::numtext::fixed(*from, 1), length)
            .c_str(),
        stderr);
    std::fflush(stderr);
    const Clock::time_point t0 = Clock::now();
    const double start = *from - LEAD;
    auto position = [t0, start] { return std::chrono::duration<double>(Clock::now() - t0).count() + start; };
    // The events a whole run sends: from the first at or after where the song begins.
    const auto first =
        static_cast<std::size_t>(std::lower_bound(song->begin(), song->end(), start,
                                                  [](const SongEvent& e, double at) { return e.seconds < at; }) -
                                 song->begin());
    const std::size_t total = song->size() - first;
    std::optional<Sender> sender = Sender::start(
        std::move(*song), std::move(port), [position]() -> std::optional<double> { return position(); }, start);
    const auto next = sender->next;
    while (position() < end) {
        if (!terminal->key(std::chrono::milliseconds(50))) continue;
        // In the song: the lead-in before its start (and a negative start) reads as its start.
        const double at = std::max(position(), 0.0);
        sender.reset();
        const std::size_t sent = std::max(next->load(std::memory_order_relaxed), first) - first;
        std::fputs(fmt::format("stopped by a key at {} s: {} of {} events sent\n", rhombel_core::numtext::fixed(at, 1),
                               sent, total)
                       .c_str(),
                   stderr);
        break;
    }
    return {};
}

}  // namespace rhombel::midiout
