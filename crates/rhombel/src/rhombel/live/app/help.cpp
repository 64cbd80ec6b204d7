// The help table and the slot lights.
#include <algorithm>
#include <array>

#include "rhombel/live/app/app.hpp"

namespace rhombel::live {
namespace {

// Each row gives its key, what and where, then the texts for the plug-in if they differ; help_rows
// keeps this order. The count is part of the type: a 38th row does not compile, while a row taken
// out without lowering the count leaves an empty one at the end, which help_rows passes on. Key
// texts are compared with DESKTOP_ONLY character for character, so a key reworded here, such as
// "c, Enter", must be reworded there too, or its row turns up in the plug-in.
constexpr std::array<HelpRow, 37> HELP = {{
    {"p or s", "Load a preset, or save the sound as a preset.", "Preset at the top, or Save preset\u2026"},
    {"Shift+P", "Delete the preset loaded, if it is one of your own.", "Delete preset"},
    {"F2", "Step through the settings shown: Hidden, Mix & touch and All.", "Settings at the right of Make video", "",
     "Settings at the right of Help"},
    {"Alt+Page Up, Alt+Page Down", "Load the previous or the next preset in the Preset list.",
     "\u2039 and \u203a beside Preset"},
    {"Tab (in Compare)",
     "Compare with another preset: the sliders that differ, each set from yours to its value. Tab switches between "
     "hearing one and the other.",
     "Compare\u2026"},
    {"m", "Choose the MIDI input.", "MIDI in at the top"},
    {"Shift+O", "Choose the sound output: shared, or the sound card for this program alone.", "Output at the top"},
    {"a", "Open the Space list: where the instrument is heard. It sets its panels.", "Click the band's heading"},
    {"v, d or u", "Vary, randomize, or undo the last change.", "Vary, Randomize, Undo"},
    {"b", "Mute or unmute. The instrument keeps playing.", "Mute (red, MUTED, while muted)"},
    {"1 to 4, Shift",
     "Edit slot A to D. With one slot sounding, the sound goes with it. With Shift, copy this slot there.",
     "A slot's box"},
    {"l", "Turn this slot on or off. What is on is what you hear; two or more on are layers.", "On or Off in its box"},
    {"k", "Set this slot as a layer: its level, octave, delay and MIDI channels.", "Settings\u2026 on its box"},
    {"", "Play a slot alone (solo), or not at all for now (mute), on any slot at any time. The files written follow.",
     "S and M on its box", "Play a slot alone (solo), or not at all for now (mute), on any slot at any time."},
    {"o, Space, F5, F6", "Open a MIDI file, play it, and stop it.", "Open MIDI\u2026 and Play"},
    {"w", "Render the file to audio with the sound as it is now, into the recordings folder. Press it again to cancel.",
     "Render to audio"},
    {"Shift+W",
     "Make a video of the file: its notes falling onto a keyboard, with the sound as it is now, into the videos "
     "folder. While it is made, it opens its box again.",
     "Make video\u2026"},
    {"z",
     "Record what is played. It starts with the first note and ends when the sound has died, as audio and as a MIDI "
     "file.",
     "Record"},
    {"n",
     "Set the files Render and Record write: their level (-14 LUFS at first) and how they end (faded out, or "
     "ringing out).",
     "Files: \u2026"},
    {"c, Enter", "Clear the file's start point, or play from it.", "Click the timeline to set it"},
    {", and .", "Go back or forward 5 seconds in the file.", ""},
    {"5",
     "MIDI out on or off: the open file's notes, Lyrandel's playing and your keyboard go to the chosen port, for "
     "another instrument to play. This program is silent meanwhile.",
     "The MIDI out box"},
    {"Shift+5", "Choose the MIDI out port.", "The port in the MIDI out box"},
    {"\u2191 \u2193", "Choose a slider.", "Click its name"},
    {"\u2190 \u2192", "Move the slider. With Shift, one fine step.",
     "Drag the bar, or turn the wheel (with Shift or Alt: fine)"},
    {"f", "Turn fine mode on or off.", "Fine at the top"},
    {"r, Shift+R, Ctrl+R", "Reset the slider, the sound, or everything.", "Reset slider, Reset sound, Reset all"},
    {"[ and ]", "Shorten or lengthen the delay by 5 ms.", "The Delay buttons"},
    {"- and =", "Turn the volume down or up. The limiter keeps the peaks from clipping.",
     "\u2212 and + beside the volume"},
    {"",
     "Shape the sound with the equalizer: eight bands, each up or down by up to 12 dB, after the microphones and "
     "before the room.",
     "Click or drag in the EQ panel; the wheel moves half a dB; Flat"},
    {"",
     "Set your MIDI keyboard's velocity curve: how hard it must be played for each loudness. Each keyboard keeps its "
     "own; the screen's keys and files are not changed by it.",
     "The Velocity Curve panel: Shape, Amount, Softest, Loudest; drag the curve's points",
     "Set the velocity curve of the host's notes: how hard they must be played for each loudness. The screen's keys "
     "are not changed by it."},
    {"x", "Let every note go.", "All notes off"},
    {"", "Play a note.", "Click or slide on the keyboard"},
    {"?, h or F1", "Open this help.", "Help"},
    {"Enter, Esc", "OK or cancel in a box.", "OK, Cancel"},
    {"a (in Help)", "Open About: the version, the maker, details for a fault report, and the credits.",
     "About in Help"},
    {"Ctrl+Q", "Quit. Changes that aren't saved are asked about first.", "Quit, or the window's close button"},
}};

// Keys of what only the desktop program does. A letter stands for its lower-case key, as
// typed; Shift+ names the capital.
constexpr std::array<std::string_view, 13> DESKTOP_ONLY = {
    "5",       "m",       "n",       "w",       "z",        "Ctrl+Q",          "Shift+O",
    "Shift+W", ", and .", "Shift+5", "[ and ]", "c, Enter", "o, Space, F5, F6"};

}  // namespace

// Both texts are string literals, so the view returned stays valid however long the caller keeps
// it.
std::string_view App::help_playing(bool host) {
    if (host)
        return "It plays the notes your host sends it, from a MIDI track or a keyboard, and the keys on the screen. "
               "Press User guide for the whole guide, in your browser.";
    return "Play it from a MIDI keyboard (MIDI in at the top), from Lyrandel, or from a MIDI file. Press User guide "
           "for the whole guide, in your browser.";
}

// Builds the rows for one of the two programs from HELP, in table order. The rows hold views of
// string literals, so copying them is cheap and they outlive the vector.
std::vector<HelpRow> App::help_rows(bool host) {
    std::vector<HelpRow> rows;
    for (const HelpRow& r : HELP) {
        if (!host) {
            // The desktop takes the row whole; its plug-in texts come along unused in host_what
            // and host_where, and what and where are the ones to show.
            rows.push_back(r);
        } else if (r.key.empty() || std::find(DESKTOP_ONLY.begin(), DESKTOP_ONLY.end(), r.key) == DESKTOP_ONLY.end()) {
            // The plug-in's texts are moved into what and where, so whoever shows the rows reads
            // the same two fields in both programs. Each text falls back by itself: the F2 row
            // keeps its what and gets "Settings at the right of Help" as its where, while the
            // velocity curve's row gets a new what and keeps its where. As empty means "the same",
            // a row cannot blank a text for the plug-in alone.
            rows.push_back(
                {r.key, r.host_what.empty() ? r.what : r.host_what, r.host_where.empty() ? r.where : r.host_where});
        }
    }
    return rows;
}

// How bright slot `s` is at sample time `now`, from 0 to 1: full at the slot's latest stamp, then
// fading to nothing within 0.15 s. A slot that is on but not heard flashes at half strength, so
// its playing still shows.
float App::slot_light(std::size_t s, std::uint64_t now) const {
    // Checked before anything else because `s` indexes slot_on, the stamps, slot_solo and
    // slot_muted below.
    if (s >= SLOT_COUNT) rhombel_core::abort_with("a slot above D");
    // The test for a player comes first, since the lines below go through its keys and clock. Past
    // this line slot `s` is known to be on, which the solo test relies on.
    if (!player || player::KEYS_OFF.load() || midi_out_on || !slot_on[s]) return 0.0f;
    const auto stamp = player->keys->at(now).stamps[s];
    if (!stamp) return 0.0f;
    // Sample times are unsigned: a stamp later than `now` would wrap to a huge age and leave the
    // light dark. It counts as age 0 instead, which is full brightness.
    const double t = static_cast<double>(now > *stamp ? now - *stamp : 0) / player->clock->rate;
    bool lit = true;
    // While Compare sounds the other preset, none of the slots is what is heard, so they all drop
    // to half.
    if (compare && compare->hearing) {
        lit = false;
    } else {
        bool any_solo = false;
        // A solo counts only on a slot that is on. With A and B on and B solo, A is dimmed; if B
        // is then turned off, A is fully lit again although B's solo is still set. Mute wins over
        // solo on the same slot.
        for (std::size_t i = 0; i < SLOT_COUNT; ++i) any_solo = any_solo || (slot_on[i] && slot_solo[i]);
        lit = any_solo ? slot_solo[s] && !slot_muted[s] : !slot_muted[s];
    }
    // Squaring makes the light drop quickly and then trail off. At a rate of 48000, a stamp 3600
    // samples old is 0.075 s old: b is 0.5, which gives 0.25 when lit and 0.125 when not.
    const double b = std::clamp(1.0 - t / 0.15, 0.0, 1.0);
    return static_cast<float>(b * b * (lit ? 1.0 : 0.5));
}

}  // namespace rhombel::live
