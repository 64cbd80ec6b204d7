#pragma once
// What the live program is started with: the sound, the output, the settings file, the
// ports and the folders. A plain record filled by the program's entry (or a test).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rhombel/presets/sound_choice.hpp"
#include "rhombel/video/hand/make_video_args.hpp"

namespace rhombel::live {

struct LiveArgs {
    SoundChoice sound;
    std::optional<std::uint32_t> host_rate;          // set: the plug-in's host mode at this rate
    std::optional<std::filesystem::path> settings;   // --settings
    bool silent = false;                             // --silent
    bool exclusive = false;                          // --exclusive
    double delay = 0.02;                             // --delay, seconds
    std::optional<std::string> midi_in, midi_out;    // --midi-in, --midi-out
    std::uint16_t osc_in = 0;                        // --osc-in; 0 = no OSC
    std::optional<std::filesystem::path> midi_file;  // a MIDI file to open stopped
    std::optional<std::filesystem::path> home;       // the home folder
    video::hand::MakeVideoArgs video;                // --make-video and its companions
    // Where output goes when exclusive output cannot start: silent instead of shared.
    // For tests on machines without a sound server.
    bool fallback_silent = false;

    // The command line chose a sound: a preset other than "default", a preset file, a
    // Space choice, a parameter setting or a curve.
    [[nodiscard]] bool chose_sound() const {
        return sound.preset != "default" || sound.preset_file || sound.space || !sound.sets.empty() ||
               !sound.curves.empty();
    }
};

}  // namespace rhombel::live
