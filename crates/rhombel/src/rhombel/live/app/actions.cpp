// The action dispatcher: what each Action does to the App.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/panels.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/live/app/without_stops.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

// The actions a plug-in host's App leaves alone: the output, the ports, OSC, quitting
// and everything about MIDI files and what is written from them.
bool host_skips(std::uint8_t code) {
    switch (code) {
        case Action::MIDI_INPUTS:
        case Action::OSC_NOW:
        case Action::OUTPUTS:
        case Action::FILES:
        case Action::PLAY:
        case Action::DELAY_SHORTER:
        case Action::DELAY_LONGER:
        case Action::QUIT:
        case Action::MIDI_OUT:
        case Action::MIDI_OUT_PORT:
        case Action::RENDER:
        case Action::MAKE_VIDEO:
        case Action::SHOW_SAVED:
        case Action::RECORD:
        case Action::FILE_SETTINGS:
        case Action::CLEAR_START:
        case Action::PLAY_FROM_START:
        case Action::SEEK: return true;
        default: return false;
    }
}

constexpr std::array<std::string_view, 8> EQ_KEYS = {"eq_63", "eq_125", "eq_250", "eq_500",
                                                     "eq_1k", "eq_2k",  "eq_4k",  "eq_8k"};

// Undo: the layout before a layered preset first, else the last sliders pushed.
void undo_last(App& app) {
    if (app.saved_layout) {
        Layout layout = std::move(*app.saved_layout);
        app.saved_layout.reset();
        app.restore_layout(std::move(layout));
        app.status = "The slots and layers are back as they were before the layered preset.";
    } else if (!app.undo.empty()) {
        app.params = std::move(app.undo.back());
        app.undo.pop_back();
        app.rebuild_at = app.now();
        app.status =
            app.undo.empty() ? std::string("Undone.") : fmt::format("Undone. {} more can be undone.", app.undo.size());
    } else {
        app.status = "Nothing to undo.";
    }
}

// Every equaliser band to 0 dB, unless it is flat already.
void flat_eq(App& app) {
    const bool flat = std::all_of(EQ_KEYS.begin(), EQ_KEYS.end(),
                                  [&](std::string_view k) { return !(std::abs(app.params.get(k)) > 1e-9); });
    if (flat) return;
    app.push_undo();
    for (std::string_view k : EQ_KEYS) (void)app.params.set(k, 0.0);
    app.rebuild_at = app.now();
    app.status = "The equalizer is flat.";
}

// Cancel in the open box: each box's own way back, else the box closes.
void cancel_box(App& app) {
    if (!app.dialog) return;
    if (std::holds_alternative<Dialog::Curve>(app.dialog->kind)) {
        app.cancel_curve();
    } else if (std::holds_alternative<Dialog::Compare>(app.dialog->kind)) {
        app.end_compare();
    } else if (auto* naming = std::get_if<Dialog::Naming>(&app.dialog->kind); naming && naming->overwrite) {
        // Back from the overwrite question to the name as typed, for another name.
        naming->overwrite.reset();
    } else if (const auto* video_open = std::get_if<Dialog::Video>(&app.dialog->kind)) {
        const bool choosing = video_open->box && std::holds_alternative<video::hand::Choosing>(video_open->box->stage);
        app.video_box(choosing ? video::hand::BOX_CANCEL : video::hand::BOX_CLOSE);
    } else if (const auto* list = std::get_if<Dialog::List>(&app.dialog->kind);
               list && list->kind == ListKind::CompareWith && app.compare) {
        app.dialog = Dialog{Dialog::Compare{}};
    } else {
        app.dialog.reset();
    }
}

// The details report to the clipboard; the About box shows it was copied.
void copy_details(App& app) {
    if (auto copied = desktop::copy(app.details()); !copied) {
        app.status = fmt::format("The details could not be copied: {}.", without_stops(copied.error()));
        return;
    }
    bool credits = false;
    if (app.dialog)
        if (const auto* about = std::get_if<Dialog::About>(&app.dialog->kind)) credits = about->credits;
    app.dialog = Dialog{Dialog::About{true, credits}};
}

// Each part below carries out the actions of one concern and answers whether the action
// was one of them.

// The preset library: its list, saving, deleting and stepping through it.
bool preset_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::PRESETS: app.open_dialog(ListAsk::Presets); break;
        case Action::SAVE_PRESET: app.open_dialog(ListAsk::SavePreset); break;
        case Action::DELETE_PRESET: app.delete_preset(); break;
        case Action::PREVIOUS_PRESET: app.step_preset(false); break;
        case Action::NEXT_PRESET: app.step_preset(true); break;
        default: return false;
    }
    return true;
}

// The sound's sliders: resets, variations, undo, the equaliser, curves and dynamics.
bool sound_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::RESET_SLIDER:
            if (const auto key = app.selected()) app.set_knob_to(*key, app.loaded.get(*key), false);
            break;
        case Action::RESET_SOUND:
            app.push_undo();
            for (std::string_view key : PANELS[0].knobs)
                if (key != "kick_level" && key != "snare_level" && key != "hihat_level" && key != "toms_level" &&
                    key != "cymbals_level")
                    (void)app.params.set(key, app.loaded.get(key));
            app.rebuild_at = app.now();
            app.status = fmt::format("The sound sliders are back to the preset {}. Undo takes them back.",
                                     rhombel_core::one_line(app.preset_name));
            break;
        case Action::RESET_ALL:
            app.push_undo();
            app.params = app.loaded;
            app.rebuild_at = app.now();
            app.status = fmt::format("All sliders are back to the preset {}. Undo takes them back.",
                                     rhombel_core::one_line(app.preset_name));
            break;
        case Action::VARY:
            app.push_undo();
            app.roll(app.params.values(), 0.03, 0.08);
            app.status = "The sound is varied slightly. Undo takes it back.";
            break;
        case Action::RANDOMIZE:
            app.push_undo();
            app.roll(app.loaded.values(), 0.1, 0.25);
            app.status = fmt::format("Randomized around the preset {}. Undo takes it back.",
                                     rhombel_core::one_line(app.preset_name));
            break;
        case Action::UNDO: undo_last(app); break;
        case Action::FLAT_EQ: flat_eq(app); break;
        case Action::NO_CURVE:
            if (app.dialog)
                if (const auto* curve = std::get_if<Dialog::Curve>(&app.dialog->kind))
                    (void)app.params.set_curve(curve->param, rhombel_core::params::Bars{});  // every parameter refuses
            break;
        case Action::DYNAMICS_DOWN: app.step_dynamics(false); break;
        case Action::DYNAMICS_UP: app.step_dynamics(true); break;
        default: return false;
    }
    return true;
}

// What the screen shows: the sliders level and fine steps.
bool view_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::SET_SLIDERS:
            app.set_sliders(static_cast<std::uint8_t>(std::min<std::size_t>(action.slot, 255)));
            break;
        case Action::NEXT_SLIDERS: app.set_sliders(static_cast<std::uint8_t>(app.sliders % 3 + 1)); break;
        case Action::FINE:
            app.fine = !app.fine;
            app.status = app.fine ? "Fine mode: the wheel and the arrows move one fine step. Fine turns it off."
                                  : "Fine mode is off.";
            break;
        default: return false;
    }
    return true;
}

// The four slots and their layers.
bool slot_action(App& app, const Action& action) {
    const std::size_t s = action.slot;
    switch (action.code) {
        case Action::EDIT_SLOT: {
            // A slot brings the kit back: MIDI out goes off. When the sound followed to
            // another slot with MIDI out already off, the file goes back to its start point.
            const std::size_t was = app.slot;
            const bool out_was_on = app.midi_out_on;
            app.set_midi_out(false);
            if (app.switch_slot(s) && s != was && !out_was_on) app.to_origin();
            break;
        }
        case Action::TOGGLE_LAYER: app.toggle_layer(s); break;
        case Action::SLOT_SETTINGS:
            if (s >= SLOT_COUNT) rhombel_core::abort_with("a slot above D");
            app.dialog = Dialog{Dialog::Slots{s, 0, 0}};
            break;
        case Action::EDIT_LAYER:
            app.layer_edit(LayerEdit{static_cast<LayerEdit::Kind>(std::min<std::size_t>(s, 6)),
                                     static_cast<std::int8_t>(std::clamp(action.value, -128.0, 127.0))});
            break;
        case Action::SOLO: app.solo_or_mute(s, true); break;
        case Action::MUTE_SLOT: app.solo_or_mute(s, false); break;
        case Action::ROOM_SLOT: app.use_room(s); break;
        case Action::COPY_TO_SLOT: app.copy_to_slot(s); break;
        default: return false;
    }
    return true;
}

// The MIDI file's transport: play and stop, the start point and moves in the file.
bool file_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::PLAY: app.play_or_stop(); break;
        case Action::CLEAR_START: app.set_origin(false, 0); break;
        case Action::PLAY_FROM_START:
            // A stopped file plays from its start point, as Play does; a playing one goes
            // back to it, or to its beginning.
            if (!app.file) break;
            if (!app.file_playing())
                app.play_or_stop();
            else if (app.file->start_point)
                app.to_origin();
            else
                app.file->transport.seek(0);
            break;
        case Action::SEEK:
            // A stopped file keeps its place: Play starts from the start point anyway.
            if (app.file && !app.file_playing())
                app.status = "The file is stopped. Play it, then , and . move 5 seconds back or on.";
            else
                app.jump_file(action.value);
            break;
        default: return false;
    }
    return true;
}

// The keyboard's take and the player's recording.
bool take_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::TAKE_RECORD: app.take_record(); break;
        case Action::TAKE_PLAY: app.take_play(); break;
        case Action::TAKE_LOOP: {
            const bool on = !app.take_loop->load();
            app.take_loop->store(on);
            app.status = on ? "Loop on: Play plays the keyboard's take round and round."
                            : "Loop off: Play plays the keyboard's take once.";
            break;
        }
        case Action::RECORD: app.record(); break;
        default: return false;
    }
    return true;
}

// What goes out: the sound's level, mute and delay, the notes, MIDI out and OSC.
bool output_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::ALL_NOTES_OFF:
            if (app.player) app.player->panic();
            app.status = "All notes off.";
            break;
        case Action::MUTE:
            app.mute = !app.mute;
            if (app.player) app.player->stats->mute.store(app.mute || app.midi_out_on);
            app.status =
                app.mute ? fmt::format("Muted. {} is still playing; Mute again unmutes it.", product::current().name)
                         : std::string("Unmuted.");
            break;
        case Action::VOLUME_DOWN:
        case Action::VOLUME_UP:
            app.volume = std::clamp(app.volume + (action.code == Action::VOLUME_UP ? 1.0 : -1.0), -18.0, 18.0);
            if (app.player) app.player->stats->level_db.store(static_cast<float>(app.volume));
            app.status = "Volume " + rhombel_core::numtext::fixed(app.volume, 0, true) + " dB.";
            break;
        case Action::DELAY_SHORTER: app.set_delay(app.delay_seconds - 0.005); break;
        case Action::DELAY_LONGER: app.set_delay(app.delay_seconds + 0.005); break;
        case Action::MIDI_OUT:
            if (app.midi_out_on || (!app.file && !app.osc) || app.midi_out_connected()) {
                app.set_midi_out(!app.midi_out_on);  // with nothing to send it says why
            } else {
                // Turning on towards a port that is not there asks for another first; the
                // list's answer turns MIDI out on.
                const std::string kept = app.midi_out_port;
                app.choose_midi_out();
                if (!kept.empty() && app.dialog) app.status = port_not_connected(kept);
            }
            break;
        case Action::MIDI_OUT_PORT: app.choose_midi_out(); break;
        case Action::OSC_NOW: app.osc_now(); break;
        default: return false;
    }
    return true;
}

// The files made from a song: audio renders and videos, and showing a saved one.
bool saved_file_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::RENDER: app.render_file(); break;
        case Action::MAKE_VIDEO: app.make_video(); break;
        case Action::SHOW_SAVED:
            if (app.saved_video && app.status == app.saved_video->second) {
                app.open_saved(app.saved_video->first.string(), true, true);
            }
            break;
        default: return false;
    }
    return true;
}

// The lists and boxes: opening, answering and closing them, and quitting.
bool box_action(App& app, const Action& action) {
    switch (action.code) {
        case Action::MIDI_INPUTS: app.open_dialog(ListAsk::MidiIn); break;
        case Action::OUTPUTS: app.open_dialog(ListAsk::Output); break;
        case Action::FILES: app.open_dialog(ListAsk::MidiFile); break;
        case Action::HELP: app.open_dialog(ListAsk::Help); break;
        case Action::REVERB_TYPES: app.open_dialog(ListAsk::ReverbType); break;
        case Action::VELOCITY_CURVES: app.open_dialog(ListAsk::Touch); break;
        case Action::SELECTIONS:
            if (action.slot != 0) rhombel_core::abort_with("a selection list other than the Space list");
            app.open_dialog(ListAsk::Space, action.slot);
            break;
        case Action::FILE_SETTINGS: app.open_dialog(ListAsk::Files); break;
        case Action::COMPARE_WITH: app.open_dialog(ListAsk::CompareWith); break;
        case Action::COMPARE_HEAR:
            if (app.compare) app.compare_hear(!app.compare->hearing);
            break;
        case Action::CONFIRM: app.confirm_dialog(); break;
        case Action::CANCEL: cancel_box(app); break;
        case Action::ABOUT: app.dialog = Dialog{Dialog::About{}}; break;
        case Action::COPY_DETAILS: copy_details(app); break;
        case Action::QUIT:
            if (app.unsaved())
                app.ask_quit();
            else
                app.quit = true;
            break;
        default: return false;
    }
    return true;
}

}  // namespace

void App::run_action(Action action) {
    if (output_mode == player::HOST && host_skips(action.code)) return;
    for (bool (*part)(App&, const Action&) : {preset_action, sound_action, view_action, slot_action, file_action,
                                              take_action, output_action, saved_file_action, box_action})
        if (part(*this, action)) return;
}

}  // namespace rhombel::live
