#pragma once
// The box bodies the dispatcher draws inside the pop-up frame, and what they report.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/boxes/boxes.hpp"
#include "rhombel/live/gui/boxes/draw.hpp"

namespace rhombel::live::gui::box {

// A body's answer for the dispatcher's answer step: nothing, confirm (with the chosen
// row of a list), or an action.
struct Answer {
    bool confirm = false;
    std::size_t row = 0;
    std::optional<Action> action;
};

// What the dispatcher hands the boxes that follow the pointer and the wheel.
struct Pointer {
    bool fine = false;       // fine mode, or Shift, Ctrl or Alt held
    std::int32_t wheel = 0;  // wheel steps of this frame
    bool active = false;     // a pointer button went down or the pointer moved
};

void confirm_body(Ui& ui, const Dialog::Naming& box, Answer& answer, Placed* placed);
void question_body(Ui& ui, const Dialog::Question& box, Answer& answer, Placed* placed);

// The list chooser; `hovered` is set to the row under the pointer.
void list_body(Ui& ui, const Dialog::List& list, const std::optional<std::string>& note, bool scroll, float height,
               std::optional<std::size_t>& hovered, Answer& answer, Placed* placed);

// The help box: the rows to show come from the App; "User guide" opens the guide.
void help_body(Ui& ui, App& app, float height, Answer& answer, Placed* placed);

// What the About box reports.
struct AboutPress {
    enum class Kind : std::uint8_t { CopyDetails, Credits, Close, Link };
    Kind kind = Kind::Close;
    std::string link;
};
[[nodiscard]] std::optional<AboutPress> about_body(Ui& ui, const Dialog::About& box, bool host, float height,
                                                   Placed* placed);

// The slot settings box's report.
[[nodiscard]] std::optional<LayerEdit> slots_body(Ui& ui, const App& app, std::size_t slot, Placed* placed);

// The curve editor's reports.
struct CurveReport {
    bool flat = false;
    double shift = 0;
    std::optional<std::pair<std::size_t, double>> set;
    std::optional<Action> answer;
};
void curve_body(Ui& ui, const App& app, const Dialog::Curve& box, Pointer pointer, bool shift_held, CurveReport& report,
                Placed* placed);

// The compare box's reports.
struct CompareReport {
    std::optional<std::pair<std::string, double>> row_move;
    std::optional<double> all_move;
    std::optional<std::string> lock;
    std::optional<bool> unseen_theirs;
    bool put_back = false;
    bool save_as_new = false;
    std::optional<std::uint8_t> action;
};
// The MIDI file's state for the compare box's play button.
enum class FileState : std::uint8_t { None, Playing, Stopped };
void compare_body(Ui& ui, const App& app, Pointer pointer, FileState file, float height, CompareReport& report,
                  Placed* placed);

}  // namespace rhombel::live::gui::box
