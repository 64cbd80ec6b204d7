// The action dispatcher: what each Action does to the App.
#include "rhombel/live/app/app.hpp"

namespace rhombel::live {

void App::ask_quit() {
    dialog = Dialog{Dialog::Question{"Discard and exit", Then{Then::Quit{}},
                                     "There are unsaved changes. Exit without saving?"}};
}

void App::confirm_dialog() {
    if (!dialog) return;
    if (const auto* q = std::get_if<Dialog::Question>(&dialog->kind)) {
        // Opening and deleting are the preset library's answers; only the quit is here.
        if (std::holds_alternative<Then::Quit>(q->then.kind)) quit = true;
    }
    dialog.reset();
}

void App::run_action(Action action) {
    switch (action.code) {
        case Action::QUIT:
            if (unsaved() && output_mode != player::HOST)
                ask_quit();
            else
                quit = true;
            break;
        case Action::FINE: fine = !fine; break;
        case Action::PREVIOUS_PRESET: step_preset(false); break;
        case Action::NEXT_PRESET: step_preset(true); break;
        case Action::CONFIRM: confirm_dialog(); break;
        case Action::CANCEL: dialog.reset(); break;
        default: break;
    }
}

}  // namespace rhombel::live
