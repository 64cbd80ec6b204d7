#pragma once
// MIDI ports through the installed MIDI system: the programs install the machine's
// (devices::install: RtMidi on the ALSA sequencer or JACK); with none installed, as in the
// plug-in, there are no ports. Failures come back as one line of text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rhombel/midiout/port.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::midiout {

class MidiSource;
// Called with each message on the MIDI system's input thread.
using OnMessage = std::function<void(std::span<const std::uint8_t>)>;

// What a MIDI system offers; each member does what the function of its name below says.
struct MidiSystem {
    std::function<const char*()> name;
    std::function<std::vector<std::string>()> sources;
    std::function<std::vector<std::string>()> destinations;
    std::function<rhombel_core::Result<std::unique_ptr<Port>>(std::size_t, const std::string&)> open_destination;
    std::function<rhombel_core::Result<std::unique_ptr<MidiSource>>(std::size_t, const std::string&, OnMessage)>
        open_source;
    // Called with true when a KeptListing is made and false when it goes (may be empty).
    std::function<void(bool)> keep_listing;
    // Whether the system answers at all (may be empty: it does).
    std::function<bool()> running;
};

// Installs the system the functions below use. Call it at the start, before any port is
// listed or opened.
void set_midi_system(MidiSystem system);

// Which MIDI system the ports are on: "ALSA" or "JACK", decided once per process; "none"
// when none is installed.
[[nodiscard]] const char* midi_system();

// Whether the installed MIDI system answers: the ALSA sequencer opens, or a JACK server
// runs; false when none is installed. Any thread but not real-time (on JACK it opens and
// closes a client).
[[nodiscard]] bool midi_system_running();

// The ports messages can be read from, and the ports messages can be sent to, in the
// library's order; empty when there are none or the MIDI system is not running. Any
// thread but not real-time (makes a client, or reads through the one a KeptListing keeps,
// one thread at a time); never fails.
[[nodiscard]] std::vector<std::string> midi_sources();
[[nodiscard]] std::vector<std::string> midi_destinations();

// While one lives, the MIDI system keeps what it lists the ports through, so that
// listing them often (each second, to notice a port that comes or goes) costs no new
// client each time: on JACK a client's coming and going takes the server tens of
// milliseconds, and a busy server may not answer in time, which would read as no ports.
// Dropping the last one lets it go, so nothing of it outlives its owner. Any thread.
class KeptListing {
public:
    KeptListing();
    ~KeptListing();
    KeptListing(const KeptListing&) = delete;
    KeptListing& operator=(const KeptListing&) = delete;
};

// Opens destination `index`, which must still be called `name`; the port is connected
// on return. The error is the MIDI system's text ("invalid port" when the port is gone).
[[nodiscard]] rhombel_core::Result<std::unique_ptr<midiout::Port>> open_midi_destination(std::size_t index,
                                                                                         const std::string& name);

// An open MIDI input; dropping it disconnects and ends the calls.
class MidiSource {
public:
    virtual ~MidiSource() = default;
};

// Opens source `index` (which must still be called `name`) and calls `on_message` for
// every message it sends, system exclusive and timing included.
[[nodiscard]] rhombel_core::Result<std::unique_ptr<MidiSource>> open_midi_source(std::size_t index,
                                                                                 const std::string& name,
                                                                                 OnMessage on_message);

// Unicode lower case of a UTF-8 text, for port-name matching.
[[nodiscard]] std::string lower_name(const std::string& text);

}  // namespace rhombel::midiout
