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

std::string without_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

void App::run_action(Action action) {
    if (output_mode == player::HOST && host_skips(action.code)) return;
    const std::size_t s = action.slot;
    switch (action.code) {
        case Action::PRESETS: open_dialog(ListAsk::Presets); break;
        case Action::SAVE_PRESET: open_dialog(ListAsk::SavePreset); break;
        case Action::MIDI_INPUTS: open_dialog(ListAsk::MidiIn); break;
        case Action::OSC_NOW: osc_now(); break;
        case Action::OUTPUTS: open_dialog(ListAsk::Output); break;
        case Action::FILES: open_dialog(ListAsk::MidiFile); break;
        case Action::PLAY: play_or_stop(); break;
        case Action::ALL_NOTES_OFF:
            if (player) player->panic();
            status = "All notes off.";
            break;
        case Action::TAKE_RECORD: take_record(); break;
        case Action::TAKE_PLAY: take_play(); break;
        case Action::TAKE_LOOP: {
            const bool on = !take_loop->load();
            take_loop->store(on);
            status = on ? "Loop on: Play plays the keyboard's take round and round."
                        : "Loop off: Play plays the keyboard's take once.";
            break;
        }
        case Action::DELAY_SHORTER: set_delay(delay_seconds - 0.005); break;
        case Action::DELAY_LONGER: set_delay(delay_seconds + 0.005); break;
        case Action::RESET_SLIDER:
            if (const auto key = selected()) set_knob_to(*key, loaded.get(*key), false);
            break;
        case Action::RESET_SOUND:
            push_undo();
            for (std::string_view key : PANELS[0].knobs)
                if (key != "kick_level" && key != "snare_level" && key != "hihat_level" && key != "toms_level" &&
                    key != "cymbals_level")
                    (void)params.set(key, loaded.get(key));
            rebuild_at = now();
            status = fmt::format("The sound sliders are back to the preset {}. Undo takes them back.", preset_name);
            break;
        case Action::RESET_ALL:
            push_undo();
            params = loaded;
            rebuild_at = now();
            status = fmt::format("All sliders are back to the preset {}. Undo takes them back.", preset_name);
            break;
        case Action::QUIT:
            if (unsaved())
                ask_quit();
            else
                quit = true;
            break;
        case Action::HELP: open_dialog(ListAsk::Help); break;
        case Action::VARY:
            push_undo();
            roll(params.values(), 0.03, 0.08);
            status = "The sound is varied slightly. Undo takes it back.";
            break;
        case Action::RANDOMIZE:
            push_undo();
            roll(loaded.values(), 0.1, 0.25);
            status = fmt::format("Randomized around the preset {}. Undo takes it back.", preset_name);
            break;
        case Action::UNDO:
            if (saved_layout) {
                Layout layout = std::move(*saved_layout);
                saved_layout.reset();
                restore_layout(std::move(layout));
                status = "The slots and layers are back as they were before the layered preset.";
            } else if (!undo.empty()) {
                params = std::move(undo.back());
                undo.pop_back();
                rebuild_at = now();
                status =
                    undo.empty() ? std::string("Undone.") : fmt::format("Undone. {} more can be undone.", undo.size());
            } else {
                status = "Nothing to undo.";
            }
            break;
        case Action::MUTE:
            mute = !mute;
            if (player) player->stats->mute.store(mute || midi_out_on);
            status = mute ? fmt::format("Muted. {} is still playing; Mute again unmutes it.", product::current().name)
                          : std::string("Unmuted.");
            break;
        case Action::REVERB_TYPES: open_dialog(ListAsk::ReverbType); break;
        case Action::VELOCITY_CURVES: open_dialog(ListAsk::Touch); break;
        case Action::SET_SLIDERS: set_sliders(static_cast<std::uint8_t>(std::min<std::size_t>(s, 255))); break;
        case Action::NEXT_SLIDERS: set_sliders(static_cast<std::uint8_t>(sliders % 3 + 1)); break;
        case Action::SELECTIONS:
            if (s != 0) rhombel_core::abort_with("a selection list other than the Space list");
            open_dialog(ListAsk::Space, s);
            break;
        case Action::FINE:
            fine = !fine;
            status = fine ? "Fine mode: the wheel and the arrows move one fine step. Fine turns it off."
                          : "Fine mode is off.";
            break;
        case Action::DELETE_PRESET: delete_preset(); break;
        case Action::PREVIOUS_PRESET: step_preset(false); break;
        case Action::NEXT_PRESET: step_preset(true); break;
        case Action::VOLUME_DOWN:
        case Action::VOLUME_UP:
            volume = std::clamp(volume + (action.code == Action::VOLUME_UP ? 1.0 : -1.0), -18.0, 18.0);
            if (player) player->stats->level_db.store(static_cast<float>(volume));
            status = fmt::format("Volume {:+.0f} dB.", volume);
            break;
        case Action::DYNAMICS_DOWN: step_dynamics(false); break;
        case Action::DYNAMICS_UP: step_dynamics(true); break;
        case Action::MIDI_OUT:
            // Turning on towards a port that is not there asks for one first; the list's
            // answer turns MIDI out on.
            if (!midi_out_on && !midi_out_connected())
                choose_midi_out();
            else
                set_midi_out(!midi_out_on);
            break;
        case Action::MIDI_OUT_PORT: choose_midi_out(); break;
        case Action::RENDER: render_file(); break;
        case Action::MAKE_VIDEO: make_video(); break;
        case Action::SHOW_SAVED:
            if (saved_video && status == saved_video->second) {
                const std::string path = saved_video->first.string();
                if (auto shown = desktop::show_in_folder(path); !shown)
                    status = fmt::format("{}. The video is {}.", without_stops(shown.error()), path);
            }
            break;
        case Action::RECORD: record(); break;
        case Action::FLAT_EQ: {
            const bool flat = std::all_of(EQ_KEYS.begin(), EQ_KEYS.end(),
                                          [&](std::string_view k) { return !(std::abs(params.get(k)) > 1e-9); });
            if (flat) break;
            push_undo();
            for (std::string_view k : EQ_KEYS) (void)params.set(k, 0.0);
            rebuild_at = now();
            status = "The equalizer is flat.";
            break;
        }
        case Action::NO_CURVE:
            if (dialog)
                if (const auto* curve = std::get_if<Dialog::Curve>(&dialog->kind))
                    (void)params.set_curve(curve->param, rhombel_core::params::Bars{});  // every parameter refuses
            break;
        case Action::FILE_SETTINGS: open_dialog(ListAsk::Files); break;
        case Action::CLEAR_START: set_origin(false, 0); break;
        case Action::PLAY_FROM_START: to_origin(); break;
        case Action::SEEK:
            // A stopped file keeps its place: Play starts from the start point anyway.
            if (file && !file_playing())
                status = "The file is stopped. Play it, then , and . move 5 seconds back or on.";
            else
                jump_file(action.value);
            break;
        case Action::EDIT_SLOT: {
            // A slot brings the kit back: MIDI out goes off. When the sound followed to
            // another slot with MIDI out already off, the file goes back to its start point.
            const std::size_t was = slot;
            const bool out_was_on = midi_out_on;
            set_midi_out(false);
            if (switch_slot(s) && s != was && !out_was_on) to_origin();
            break;
        }
        case Action::TOGGLE_LAYER: toggle_layer(s); break;
        case Action::SLOT_SETTINGS:
            if (s >= SLOT_COUNT) rhombel_core::abort_with("a slot above D");
            dialog = Dialog{Dialog::Slots{s, 0, 0}};
            break;
        case Action::EDIT_LAYER:
            layer_edit(LayerEdit{static_cast<LayerEdit::Kind>(std::min<std::size_t>(s, 6)),
                                 static_cast<std::int8_t>(std::clamp(action.value, -128.0, 127.0))});
            break;
        case Action::SOLO: solo_or_mute(s, true); break;
        case Action::MUTE_SLOT: solo_or_mute(s, false); break;
        case Action::ROOM_SLOT: use_room(s); break;
        case Action::COPY_TO_SLOT: copy_to_slot(s); break;
        case Action::CONFIRM: confirm_dialog(); break;
        case Action::CANCEL:
            if (!dialog) break;
            if (std::holds_alternative<Dialog::Curve>(dialog->kind)) {
                cancel_curve();
            } else if (std::holds_alternative<Dialog::Compare>(dialog->kind)) {
                end_compare();
            } else if (const auto* video_open = std::get_if<Dialog::Video>(&dialog->kind)) {
                const bool choosing =
                    video_open->box && std::holds_alternative<video::hand::Choosing>(video_open->box->stage);
                video_box(choosing ? video::hand::BOX_CANCEL : video::hand::BOX_CLOSE);
            } else if (const auto* list = std::get_if<Dialog::List>(&dialog->kind);
                       list && list->kind == ListKind::CompareWith && compare) {
                dialog = Dialog{Dialog::Compare{}};
            } else {
                dialog.reset();
            }
            break;
        case Action::ABOUT: dialog = Dialog{Dialog::About{}}; break;
        case Action::COPY_DETAILS: {
            if (auto copied = desktop::copy(details()); !copied) {
                status = fmt::format("The details could not be copied: {}.", without_stops(copied.error()));
                break;
            }
            bool credits = false;
            if (dialog)
                if (const auto* about = std::get_if<Dialog::About>(&dialog->kind)) credits = about->credits;
            dialog = Dialog{Dialog::About{true, credits}};
            break;
        }
        case Action::COMPARE_WITH: open_dialog(ListAsk::CompareWith); break;
        case Action::COMPARE_HEAR:
            if (compare) compare_hear(!compare->hearing);
            break;
        default: break;
    }
}

}  // namespace rhombel::live
