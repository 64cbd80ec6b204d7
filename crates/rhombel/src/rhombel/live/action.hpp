#pragma once
// The user's actions: every key, button and list entry of the window that does more than
// move a slider becomes one Action handed to App::run_action on the App's thread.
#include <cstddef>
#include <cstdint>

namespace rhombel::live {

struct Action {
    // The action's number (one of the values below).
    std::uint8_t code = 0;
    // The slot (0..3), list index or sliders level of the actions that carry one; for
    // EDIT_LAYER the kind of the layer settings box's control (LayerEdit::Kind).
    std::size_t slot = 0;
    // The seconds of a move in the file (SEEK); the steps or channel of EDIT_LAYER.
    double value = 0;

    static constexpr std::uint8_t PRESETS = 0, SAVE_PRESET = 1, MIDI_INPUTS = 2, OSC_NOW = 3, OUTPUTS = 4, FILES = 5,
                                  PLAY = 6, ALL_NOTES_OFF = 7, TAKE_RECORD = 8, TAKE_PLAY = 9, TAKE_LOOP = 10,
                                  DELAY_SHORTER = 11, DELAY_LONGER = 12, RESET_SLIDER = 13, RESET_SOUND = 14,
                                  RESET_ALL = 15, QUIT = 16, HELP = 17, VARY = 18, RANDOMIZE = 19, UNDO = 20, MUTE = 21,
                                  REVERB_TYPES = 22, VELOCITY_CURVES = 23, SET_SLIDERS = 24, NEXT_SLIDERS = 25,
                                  SELECTIONS = 26, FINE = 27, DELETE_PRESET = 28, PREVIOUS_PRESET = 29,
                                  NEXT_PRESET = 30, VOLUME_DOWN = 31, VOLUME_UP = 32, DYNAMICS_DOWN = 33,
                                  DYNAMICS_UP = 34, MIDI_OUT = 35, MIDI_OUT_PORT = 36, RENDER = 37, MAKE_VIDEO = 38,
                                  SHOW_SAVED = 39, RECORD = 40, FLAT_EQ = 41, NO_CURVE = 42, FILE_SETTINGS = 43,
                                  CLEAR_START = 44, PLAY_FROM_START = 45, SEEK = 46, EDIT_SLOT = 47, TOGGLE_LAYER = 48,
                                  SLOT_SETTINGS = 49, EDIT_LAYER = 50, SOLO = 51, MUTE_SLOT = 52, ROOM_SLOT = 53,
                                  COPY_TO_SLOT = 54, CONFIRM = 55, CANCEL = 56, ABOUT = 57, COPY_DETAILS = 58,
                                  COMPARE_WITH = 62, COMPARE_HEAR = 63;
    // 59, 60 and 61 name no action; the dispatcher ignores them.
    static constexpr std::uint8_t COUNT = 64;
};

}  // namespace rhombel::live
