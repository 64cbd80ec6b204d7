// The main screen's upper bands: the statistics and status rows with their meters, the
// transport row with its timeline, and the row of action buttons.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::live::gui {
namespace {

constexpr Colour ALARM = rgb(0xFF4632);
constexpr Colour RECORDING = rgb(0xDC281E);

// The player's readings the rows show; zero without a player.
struct Readings {
    // The load counts tenths of a percent of one core, so 123 shows as 12.3%.
    std::uint64_t voices = 0, load = 0, dropouts = 0, late_notes = 0, ringing = 0, take_frames = 0;
    std::uint8_t take_state = 0;
    float volume = 0;
    bool muted = false;
    // Take lengths are divided by this rate, so it starts at a usable non-zero value for the time
    // before a clock supplies the real one.
    double rate = 48000;
};

// Volume and mute come from the app and so hold without a player. The statistics are separate
// relaxed loads: each value is whole, but two of them need not stem from the same moment, so
// nothing here should rely on them agreeing.
Readings readings(const App& a) {
    Readings r;
    r.volume = static_cast<float>(a.volume);
    r.muted = a.mute;
    if (!a.player || !a.player->stats) return r;
    const player::Stats& s = *a.player->stats;
    r.voices = s.voices.load(std::memory_order_relaxed);
    r.load = s.load.load(std::memory_order_relaxed);
    r.dropouts = s.underruns.load(std::memory_order_relaxed);
    r.late_notes = s.late_notes.load(std::memory_order_relaxed);
    r.ringing = s.ringing.load(std::memory_order_relaxed);
    r.take_frames = s.take_frames.load(std::memory_order_relaxed);
    r.take_state = s.take_state.load(std::memory_order_relaxed);
    if (a.player->clock) r.rate = a.player->clock->rate;
    return r;
}

// Callers compare v with 0.000001 first, because the logarithm of zero is minus infinity. A v of
// 1.0 gives 0 dB and 0.5 gives about -6 dB.
double db_of(float v) { return 20.0 * std::log10(static_cast<double>(v)); }

// Draws one channel around the centre line y: m is the left edge of a 440 point bar, and the
// letter and the peak figure stand to the left of it. The bar is linear in decibels, from -60 dB
// at its left end to 0 dB at its right.
void meter(Ui& ui, float m, float y, const char* letter, float level, float peak) {
    text_at(ui, m - 76, y, Align::Left, letter, Family::Proportional, 12, GREY_TEXT);
    // The floor of -99.9 keeps the text finite and short; a peak just above the threshold would
    // otherwise read about -120 dB.
    const double peak_db = peak <= 0.000001f ? -99.9 : std::max(db_of(peak), -99.9);
    text_at(ui, m - 8, y, Align::Right, rhombel_core::numtext::fixed(peak_db, 1) + " dB", Family::Proportional, 12,
            LIGHT_TEXT);
    ImDrawList* p = ui.painter;
    p->AddRectFilled(ImVec2(m, y - 5), ImVec2(m + 440, y + 5), BAR_FILL.packed(), 2.0f);
    // A level of 0.1 is -20 dB, so f is 40 / 60 = 0.67 and the bar fills about 293 points. Levels
    // above 0 dB stop at the right end.
    const double f = level <= 0.000001f ? 0.0 : std::clamp((db_of(level) + 60) / 60, 0.0, 1.0);
    auto segment = [&](float from, double to, Colour c) {
        if (to > from) p->AddRectFilled(ImVec2(from, y - 5), ImVec2(static_cast<float>(to), y + 5), c.packed());
    };
    // The colours change at fixed places: 0.8 of the bar is 352 points or -12 dB, and 0.95 is 418
    // points or -3 dB. The numbers in the next two lines have to follow if the bar's length or
    // range changes.
    segment(m, m + 440 * std::min(f, 0.8), LIGHT_GREEN);
    if (f > 0.8) segment(m + 352, m + 440 * std::min(f, 0.95), ACCENT_YELLOW);
    if (f > 0.95) segment(m + 418, m + 440 * f, RECORDING);
    // Marks 88 points apart stand for steps of 12 dB: -48, -36, -24 and -12 dB.
    for (float t : {88.0f, 176.0f, 264.0f, 352.0f})
        p->AddLine(ImVec2(m + t, y - 5), ImVec2(m + t, y + 5), rgb(0x101216).packed(), 1.0f);
    if (peak > 0.000001f) {
        // The factor is 439, not 440, because the line is 2 points thick: at 0 dB its right edge
        // then meets the end of the bar.
        const auto x = static_cast<float>(m + 439 * std::clamp((db_of(peak) + 60) / 60, 0.0, 1.0));
        p->AddLine(ImVec2(x, y - 5), ImVec2(x, y + 5), LIGHT_TEXT.packed(), 2.0f);
    }
}

}  // namespace

// Draws the statistics at y0 + 50 and the status messages at y0 + 70, with the two meters at the
// right on the same two heights. The lambdas share x and y as a writing position, so the order of
// the calls is the order on screen.
void Gui::level_rows(Ui& ui, Rect r) {
    App& a = *app_;
    const Readings g = readings(a);
    const float x0 = r.left, y0 = r.top, x1 = r.right;
    float y = y0 + 50;
    float x = x0 + 12;
    // Moves x by the given width and not by the text's, so the columns stay put while the numbers
    // change. The five widths add up to 644, the offset from which the volume buttons are placed;
    // change both together. Returns the value's rectangle, for the click and the tip on the
    // dropouts.
    auto item = [&](const char* label, const std::string& value, Colour colour, float width) {
        const Rect l = text_at(ui, x, y, Align::Left, label, Family::Proportional, 12, GREY_TEXT);
        const Rect v = text_at(ui, l.right + 6, y, Align::Left, value, Family::Proportional, 12.5f, colour);
        x += width;
        return v;
    };
    item("load", fmt::format("{:.1f}% of one core", static_cast<double>(g.load) / 10.0), LIGHT_TEXT, 196);
    item("voices", std::to_string(g.voices), LIGHT_TEXT, 96);
    // The player's count is not reset; the app keeps a base to subtract. If the count is at or
    // below the base, as it is when it reads zero without a player, the row shows 0 and the
    // unsigned subtraction cannot wrap.
    const bool fresh = g.dropouts > a.dropout_base;
    const Rect drops =
        item("dropouts", std::to_string(fresh ? g.dropouts - a.dropout_base : 0), fresh ? ALARM : LIGHT_TEXT, 116);
    // The text of this frame is already drawn, so the 0 appears with the next one.
    if (sense("dropouts", drops).clicked) a.dropout_base = g.dropouts;
    tip_over(ui, drops, "Click to set the dropouts back to 0.");
    item("late notes", std::to_string(g.late_notes), LIGHT_TEXT, 126);
    item("volume", fmt::format("{:+} dB", g.volume), LIGHT_TEXT, 110);

    // Volume and mute.
    const float vx = x0 + 12 + 644;
    const Rect minus{vx, y0 + 40, vx + 26, y0 + 60};
    const Rect plus{minus.left + 32, y0 + 40, minus.left + 58, y0 + 60};
    const Rect mute{plus.left + 32, y0 + 40, plus.left + 96, y0 + 60};
    // The results are kept and acted on after the whole row is drawn, so a click does not leave
    // out a later button.
    const bool down = button(ui, "vol-", minus, "\xE2\x88\x92", BUTTON_FILL, LIGHT_TEXT);
    const bool up = button(ui, "vol+", plus, "+", BUTTON_FILL, LIGHT_TEXT);
    const bool muting = g.muted ? button(ui, "mute", mute, "MUTED", RECORDING, WHITE)
                                : button(ui, "mute", mute, "Mute", BUTTON_FILL, LIGHT_TEXT);

    // Dynamic range.
    const Rect label =
        text_at(ui, mute.left + 82, y, Align::Left, "dynamic range", Family::Proportional, 12, GREY_TEXT);
    // A set range shows in light text. Otherwise the sound's own range shows in grey, but just
    // while the parameters stored with it equal the current values and curves; after a slider
    // moves, the number no longer belongs to the sound and the text goes back to "own".
    std::string value = "own";
    Colour colour = GREY_TEXT;
    if (a.dynamics_setting > 0) {
        value = fmt::format("{} dB", a.dynamics_setting);
        colour = LIGHT_TEXT;
    } else if (a.own_range && a.own_range->first.values() == a.params.values() &&
               a.own_range->first.curves() == a.params.curves()) {
        value = fmt::format("{} dB", a.own_range->second);
    }
    const Rect v = text_at(ui, label.right + 6, y, Align::Left, value, Family::Proportional, 12.5f, colour);
    tip_over(ui, {label.left, y0 + 40, v.right, y0 + 60},
             fmt::format("Dynamic range: how far the softest notes lie under the loudest, for the whole instrument, as "
                         "a loudness meter reads it. Only each note's level moves; its tone stays. Now: {}.",
                         a.dynamics_said()));
    // The buttons keep a fixed distance from the label, so they do not jump as the value changes;
    // a value too wide for that pushes them right.
    const float dx = std::max(v.right + 8, label.left + 132);
    const bool dyn_down = button(ui, "dyn-", {dx, y0 + 40, dx + 26, y0 + 60}, "\xE2\x88\x92", BUTTON_FILL, LIGHT_TEXT);
    const bool dyn_up = button(ui, "dyn+", {dx + 32, y0 + 40, dx + 58, y0 + 60}, "+", BUTTON_FILL, LIGHT_TEXT);

    // At most one of these actions runs per frame, in this order of precedence.
    if (dyn_up)
        act(Action{Action::DYNAMICS_UP});
    else if (dyn_down)
        act(Action{Action::DYNAMICS_DOWN});
    else if (muting)
        act(Action{Action::MUTE});
    else if (up)
        act(Action{Action::VOLUME_UP});
    else if (down)
        act(Action{Action::VOLUME_DOWN});

    // Status row.
    y = y0 + 70;
    x = x0 + 12;
    // Moves x past the text just written plus 18 points, so messages that do not apply leave no
    // gap.
    auto message = [&](const std::string& text, Colour c) {
        x = text_at(ui, x, y, Align::Left, text, Family::Proportional, 12.5f, c).right + 18;
    };
    if (a.reduction >= 0.1f) message(fmt::format("limiting {:.1f} dB", a.reduction), ACCENT_YELLOW);
    if (g.ringing > 0) message("the sound before ringing out", GREY_TEXT);
    if (!a.builds.empty()) message("updating the sound\xE2\x80\xA6", ACCENT_YELLOW);
    // Progress counts tenths of a percent. Adding 0.5 before the floor rounds halves up: 455 gives
    // 45.5 and reads 46%.
    if (a.rendering && a.rendering->progress)
        message(fmt::format("rendering to audio {:.0f}%",
                            std::floor(a.rendering->progress->load(std::memory_order_relaxed) / 10.0 + 0.5)),
                ACCENT_YELLOW);
    // A take is measured in frames, so its time is the frames divided by the rate: 96000 frames at
    // 48000 read "0:02.0".
    if (g.take_state == player::TAKE_ARMED) message("\xE2\x97\x8F record armed: waiting for the first note", ALARM);
    if (g.take_state == player::TAKE_RECORDING)
        message("\xE2\x97\x8F RECORDING " + time_text(static_cast<double>(g.take_frames) / g.rate), ALARM);

    // Meters.
    const float m = x1 - 506;
    meter(ui, m, y0 + 50, "L", a.meter[0], a.peak_hold[0]);
    meter(ui, m, y0 + 70, "R", a.meter[1], a.peak_hold[1]);
}

// Draws the play, render and video buttons, the timeline and, through buttons(), the row below.
// The clicks are collected first and acted on once the timeline is drawn.
void Gui::transport(Ui& ui, Rect r) {
    App& a = *app_;
    const float x0 = r.left, y0 = r.top, x1 = r.right;
    // In host mode there is no transport, so the action buttons move up from y0 + 142 into its
    // place at y0 + 88.
    if (a.output_mode == player::HOST) {
        buttons(ui, {x0 + 8, y0 + 88, x1 - 8, y0 + 114});
        sliders_switch(ui, {x1 - 348, y0 + 88, x1 - 8, y0 + 112});
        return;
    }
    const std::optional<FileView> file = file_view(a);
    const bool playing = file && file->playing;
    const Colour text = file ? LIGHT_TEXT : GREY_TEXT;
    // Without a file the button is drawn dim but still reports a click, which goes to act like any
    // other.
    const bool play =
        button(ui, "play", {x0 + 8, y0 + 88, x0 + 100, y0 + 112}, playing ? "\xE2\x96\xA0  Stop" : "\xE2\x96\xB6  Play",
               !file     ? rgb(0x222630)
               : playing ? RED
                         : GREEN,
               text);
    const std::string render_text =
        a.rendering && a.rendering->progress
            ? fmt::format("Rendering {}% (stop)",
                          static_cast<float>(a.rendering->progress->load(std::memory_order_relaxed)) / 10.0f)
            : std::string("Render to audio");
    const bool render = button(ui, "render", {x0 + 106, y0 + 88, x0 + 276, y0 + 112}, render_text, BUTTON_FILL, text);
    const bool video = button(ui, "video", {x0 + 282, y0 + 88, x0 + 452, y0 + 112}, video_label(a), BUTTON_FILL, text);

    const Rect t{x0 + 464, y0 + 88, x1 - 364, y0 + 134};
    ui.painter->AddRectFilled(ImVec2(t.left, t.top), ImVec2(t.right, t.bottom), BAR_FILL.packed(), 4.0f);
    // Leaves 4 points free at each end. The columns, the lines and the pointer all use this width
    // and offset, so a click lands where the line is then drawn.
    const float w = t.width() - 8;
    if (!file) {
        // The hint can be longer than a narrow timeline, so it is cut at the edges. The push needs
        // its pop, or what is drawn later would be cut as well.
        ui.painter->PushClipRect(ImVec2(t.left, t.top), ImVec2(t.right, t.bottom), true);
        text_at(ui, t.cx(), t.cy(), Align::Centre,
                "no file: File at the top (or the key o) chooses one; how much it plays shows here along its length, "
                "and a click sets where to play from",
                Family::Proportional, 12, GREY_TEXT);
        ui.painter->PopClipRect();
    } else {
        // The lower bound keeps the division in line_at defined for a file of zero length.
        const double d = std::max(file->duration, 0.001);
        const Rect times = text_at(ui, x0 + 10, y0 + 124, Align::Left, time_text(file->position) + " / " + time_text(d),
                                   Family::Proportional, 12.5f, LIGHT_TEXT);
        text_at(ui, times.right + 12, y0 + 124, Align::Left,
                file->start_point ? "start point " + time_text(*file->start_point) : std::string("no start point"),
                Family::Proportional, 12, GREY_TEXT);
        const std::size_t n = file->timeline.size();
        // Starting just above zero avoids dividing by zero when the weights are all zero.
        float most = 1e-9f;
        for (float v : file->timeline) most = std::max(most, v);
        // One column takes 3 points, a 2 point bar and a gap. The bound at zero matters in a
        // narrow window, where w can be negative and must not be turned into an unsigned count.
        const auto columns = static_cast<std::size_t>(std::max(0.0f, std::floor(w / 3)));
        for (std::size_t c = 0; c < columns; ++c) {
            // Each column shows the largest weight of its share, so short peaks are not lost. With
            // 10 weights and 4 columns the shares are 0-1, 2-4, 5-6 and 7-9. With fewer weights
            // than columns, from + 1 makes each column read one weight, and neighbours repeat it;
            // with no weights the share is empty and nothing is drawn.
            const std::size_t from = n * c / columns;
            const std::size_t to = std::min(n, std::max(n * (c + 1) / columns, from + 1));
            float m = 0;
            for (std::size_t i = from; i < to; ++i) m = std::max(m, file->timeline[i]);
            if (m / most <= 0) continue;
            // The square root lifts quiet passages: a quarter of the largest weight gets half the
            // height. Any weight above zero gets at least 2 points.
            const float h = std::max(std::sqrt(m / most) * (t.height() - 8), 2.0f);
            const float bx = t.left + 4 + 3 * static_cast<float>(c);
            ui.painter->AddRectFilled(ImVec2(bx, t.bottom - 4 - h), ImVec2(bx + 2, t.bottom - 4), BLUE_FILL.packed());
        }
        auto line_at = [&](double s, Colour c) {
            const auto lx = static_cast<float>(t.left + 4 + std::clamp(s / d, 0.0, 1.0) * w);
            ui.painter->AddLine(ImVec2(lx, t.top), ImVec2(lx, t.bottom), c.packed(), 2.0f);
        };
        // The start point comes first, so the white position line lies on top where the two meet.
        if (file->start_point) line_at(*file->start_point, ACCENT_YELLOW);
        line_at(file->position, WHITE);
        const Sense s = sense("timeline", t);
        // This runs in each frame the button is held, so dragging moves the start point along.
        if (s.held && pointer_active && ImGui::IsMousePosValid()) {
            // The reverse of line_at: with w at 400, a pointer 104 points right of the edge gives
            // 100 / 400, which is 30 s into a file of 120 s. It uses the real duration, so a file
            // of zero length gives 0.
            const double at = std::clamp(file->duration * std::clamp((pointer_x() - t.left - 4) / w, 0.0f, 1.0f), 0.0,
                                         std::max(file->duration, 0.0));
            set_start_point(a, at);
        }
    }
    if (video)
        act(Action{Action::MAKE_VIDEO});
    else if (render)
        act(Action{Action::RENDER});
    else if (play)
        act(Action{Action::PLAY});

    sliders_switch(ui, {x1 - 348, y0 + 88, x1 - 8, y0 + 112});
    buttons(ui, {x0 + 8, y0 + 142, x1 - 8, y0 + 168});
}

// The seconds matter just while recording; a state other than armed or recording gives the plain
// label.
std::string record_label(std::uint8_t state, double seconds) {
    if (state == player::TAKE_ARMED) return "\xE2\x97\x8F ARMED: play";
    if (state == player::TAKE_RECORDING) return "\xE2\x97\x8F REC " + time_text(seconds) + " (stop)";
    return "\xE2\x97\x8F Record";
}

// The division drops the remainder, so 999 reads 99% and 100% waits for the full 1000.
std::string video_label(const App& app) {
    if (!app.video) return "Make video\xE2\x80\xA6";
    return fmt::format("Making video {}%\xE2\x80\xA6",
                       app.video->progress->permille.load(std::memory_order_relaxed) / 10);
}

// The LUFS targets are compared exactly, and any other target reads "custom". The wordings are
// repeated in buttons(), which measures them for the button's width; keep the two alike.
std::string files_label(const rhombel_core::loudness::FileLevel& level, bool ring_out) {
    using Tag = rhombel_core::loudness::FileLevel::Tag;
    std::string id = "engine level";
    if (level.tag() == Tag::Peak) {
        id = "peak -1 dB";
    } else if (level.tag() == Tag::Lufs) {
        const double t = level.target();
        id = t == -14.0 ? "-14 LUFS" : t == -16.0 ? "-16 LUFS" : t == -18.0 ? "-18 LUFS" : "custom";
    }
    return fmt::format("Files: {}, {}\xE2\x80\xA6", id, ring_out ? "ring out" : "fade out");
}

void Gui::buttons(Ui& ui, Rect r) {
    App& a = *app_;
    const Readings g = readings(a);
    // Measured once and kept: the widest of the listed labels, so the buttons to the right stay in
    // place when the level or ending changes.
    if (files_width == 0) {
        for (const char* level : {"-14 LUFS", "-16 LUFS", "-18 LUFS", "peak -1 dB", "engine level"})
            for (const char* ending : {"fade out", "ring out"})
                files_width = std::max(
                    files_width,
                    width(ui, fmt::format("Files: {}, {}\xE2\x80\xA6", level, ending), Family::Proportional, 13) + 22);
    }
    // A w of 0 means that the width is measured from the label.
    struct Entry {
        std::uint8_t action;
        std::string label;
        float w;
        Colour fill;
    };
    const Colour record_fill = g.take_state == player::TAKE_ARMED       ? RED
                               : g.take_state == player::TAKE_RECORDING ? RECORDING
                                                                        : BUTTON_FILL;
    // Sized for "REC 60:00.0 (stop)", so the button keeps one width through its states and while
    // the time runs.
    const float record_w = width(ui, record_label(player::TAKE_RECORDING, 3600), Family::Proportional, 13) + 22;
    const Entry entries[] = {
        {Action::SAVE_PRESET, "Save preset\xE2\x80\xA6", 0, BUTTON_FILL},
        {Action::DELETE_PRESET, "Delete preset", 0, BUTTON_FILL},
        {Action::COMPARE_WITH, "Compare\xE2\x80\xA6", 0, BUTTON_FILL},
        {Action::FILES, "Open MIDI\xE2\x80\xA6", 0, BUTTON_FILL},
        {Action::RECORD, record_label(g.take_state, static_cast<double>(g.take_frames) / g.rate), record_w,
         record_fill},
        {Action::FILE_SETTINGS, files_label(a.file_level, a.ring_out), files_width, BUTTON_FILL},
        {Action::ALL_NOTES_OFF, "All notes off", 0, BUTTON_FILL},
        {Action::VARY, "Vary", 0, BUTTON_FILL},
        {Action::RANDOMIZE, "Randomize", 0, BUTTON_FILL},
        {Action::UNDO, "Undo", 0, BUTTON_FILL},
        {Action::RESET_SLIDER, "Reset slider", 0, BUTTON_FILL},
        {Action::RESET_SOUND, "Reset sound", 0, BUTTON_FILL},
        {Action::RESET_ALL, "Reset all", 0, BUTTON_FILL},
        {Action::HELP, "Help", 0, BUTTON_FILL},
        {Action::QUIT, "Quit", 0, BUTTON_FILL},
    };
    const bool host = a.output_mode == player::HOST;
    // Held until the loop ends, so the action runs after the whole row is drawn.
    std::optional<std::uint8_t> clicked;
    float x = r.left;
    for (std::size_t k = 0; k < std::size(entries); ++k) {
        const Entry& e = entries[k];
        // Skipped entries leave no gap, since x does not move. The index k still counts them, so
        // the other buttons keep the same id in both modes.
        if (host && (e.action == Action::FILES || e.action == Action::QUIT || e.action == Action::RECORD ||
                     e.action == Action::FILE_SETTINGS))
            continue;
        const float w = e.w > 0 ? e.w : width(ui, e.label, Family::Proportional, 13) + 26;
        if (button(ui, Salt("row", k), {x, r.top, x + w, r.bottom}, e.label, e.fill, LIGHT_TEXT)) clicked = e.action;
        x += w + 6;
    }
    if (clicked) act(Action{*clicked});
}

}  // namespace rhombel::live::gui
