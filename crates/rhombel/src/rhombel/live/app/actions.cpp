// The action dispatcher: what each Action does to the App.
#include <fmt/format.h>

#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/app/app.hpp"

namespace rhombel::live {

void App::run_action(Action action) {
    switch (action.code) {
        case Action::PRESETS: open_dialog(ListAsk::Presets); break;
        case 1: open_dialog(ListAsk::SavePreset); break;
        case Action::MIDI_INPUTS: open_dialog(ListAsk::MidiIn); break;
        case Action::OUTPUTS: open_dialog(ListAsk::Output); break;
        case Action::FILES: open_dialog(ListAsk::MidiFile); break;
        case 13:
            if (const auto key = selected()) set_knob_to(*key, loaded.get(*key), false);
            break;
        case Action::QUIT:
            if (unsaved() && output_mode != player::HOST)
                ask_quit();
            else
                quit = true;
            break;
        case 17: open_dialog(ListAsk::Help); break;
        case 18:
            push_undo();
            roll(params.values(), 0.03, 0.08);
            status = "The sound is varied slightly. Undo takes it back.";
            break;
        case 19:
            push_undo();
            roll(loaded.values(), 0.1, 0.25);
            status = fmt::format("Randomized around the preset {}. Undo takes it back.", preset_name);
            break;
        case 22: open_dialog(ListAsk::ReverbType); break;
        case 23: open_dialog(ListAsk::Touch); break;
        case 24: set_sliders(static_cast<std::uint8_t>(std::min<std::size_t>(action.slot, 255))); break;
        case 25: set_sliders(static_cast<std::uint8_t>(sliders % 3 + 1)); break;
        case 26: open_dialog(ListAsk::Space, action.slot); break;
        case Action::FINE: fine = !fine; break;
        case 28: delete_preset(); break;
        case Action::PREVIOUS_PRESET: step_preset(false); break;
        case Action::NEXT_PRESET: step_preset(true); break;
        case 33: step_dynamics(false); break;
        case 34: step_dynamics(true); break;
        case 43: open_dialog(ListAsk::Files); break;
        case Action::CONFIRM: confirm_dialog(); break;
        case Action::CANCEL:
            if (dialog && std::holds_alternative<Dialog::Curve>(dialog->kind)) {
                cancel_curve();
            } else if (dialog && std::holds_alternative<Dialog::Compare>(dialog->kind)) {
                end_compare();
            } else {
                dialog.reset();
            }
            break;
        case 57: dialog = Dialog{Dialog::About{}}; break;
        case 58: {
            if (auto copied = desktop::copy(details()); !copied) {
                std::string why = copied.error();
                while (!why.empty() && why.back() == '.') why.pop_back();
                status = fmt::format("The details could not be copied: {}.", why);
                break;
            }
            bool credits = false;
            if (dialog)
                if (const auto* about = std::get_if<Dialog::About>(&dialog->kind)) credits = about->credits;
            dialog = Dialog{Dialog::About{true, credits}};
            break;
        }
        case 62: open_dialog(ListAsk::CompareWith); break;
        case 63:
            if (compare) compare_hear(!compare->hearing);
            break;
        default: break;
    }
}

}  // namespace rhombel::live
