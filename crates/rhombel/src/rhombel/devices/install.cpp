/*
 * Fills a table of callbacks for the sound outputs and hands it to the player, then hands the MIDI
 * callbacks to the MIDI layer; the streams are started only when a callback runs.
 */
#include "rhombel/devices/install.hpp"

#include <utility>

#include "rhombel/devices/rtmidi_system.hpp"
#include "rhombel/player/outputs.hpp"
#include "rhombel/shared_out/keep.hpp"
#include "rhombel/shared_out/shared_stream.hpp"
#include "rhombel/wasapi/exclusive.hpp"
#include "rhombel/wasapi/rate.hpp"

namespace rhombel::devices {

void install() {
    player::Outputs outputs;
    outputs.shared_rate = shared_out::shared_rate;
    outputs.exclusive_rate = wasapi::rate;
    outputs.start_shared = [](player::OutputReport report, std::shared_ptr<std::atomic<bool>> stop, player::Pull pull,
                              double rate) {
        // open_shared goes in as a function, not as an opened stream.
        return shared_out::keep(shared_out::open_shared, std::move(pull), std::move(report), std::move(stop), rate);
    };
    outputs.start_exclusive = [](player::OutputReport report, std::shared_ptr<std::atomic<bool>> stop,
                                 player::Pull pull, std::function<void()> late, std::uint32_t rate) {
        // system_device() is called at each start, not once at installation.
        return wasapi::start(std::move(report), std::move(stop), std::move(pull), std::move(late), rate,
                             wasapi::system_device());
    };
    player::set_outputs(std::move(outputs));
    // This only builds callbacks; ALSA or JACK is chosen when one first needs it.
    midiout::set_midi_system(rtmidi_system());
}

}  // namespace rhombel::devices
