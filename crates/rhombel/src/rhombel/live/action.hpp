#pragma once
// The user's actions: every key, button and list entry of the window that does more than
// move a slider becomes one Action handed to App::run_action on the App's thread.
#include <cstddef>
#include <cstdint>

namespace rhombel::live {

struct Action {
    // The action's number; the values below are those the window's top bar and the
    // quit paths make (the dispatcher gives the others their meaning).
    std::uint8_t code = 0;
    std::size_t slot = 0;  // the slot, list index or level of the actions that carry one
    double value = 0;      // the seconds of a move in the file

    static constexpr std::uint8_t PRESETS = 0, MIDI_INPUTS = 2, OSC_NOW = 3, OUTPUTS = 4, FILES = 5, DELAY_SHORTER = 11,
                                  DELAY_LONGER = 12, QUIT = 16, FINE = 27, PREVIOUS_PRESET = 29, NEXT_PRESET = 30,
                                  CONFIRM = 55, CANCEL = 56;
};

}  // namespace rhombel::live
