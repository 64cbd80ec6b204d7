// The boxes the App opens by name, their rows, and what each answer does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rhombel/files/write_whole.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/live/app/preset_library.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel/presets/layer_json.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/selections/selector.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace fs = std::filesystem;
namespace {

using rhombel_core::loudness::FILE_ENDINGS;
using rhombel_core::loudness::FILE_LEVELS;
using rhombel_core::selections::Selector;
using rhombel_core::selections::SPACE;

// Read by the index of touch::SHAPES in open_dialog, so the order must match and there must be a
// text for each shape.
constexpr std::array<std::string_view, 5> TOUCH_TEXTS = {
    "what your keyboard sends goes on as it is",
    "loud sooner: for a stiff keyboard, or one that is hard to play loud",
    "needs harder playing: for a light keyboard, or one that is loud too soon",
    "every note at one velocity, the loudest set",
    "drawn by hand: drag the points on the curve",
};

// The name part of a display text: up to its first TAB.
std::string_view name_part(std::string_view text) { return text.substr(0, text.find('\t')); }

}  // namespace

// Rows are collected in a local list and the box is assigned once at the end, which replaces any
// open box in a single step. The row identifiers are what confirm_dialog acts on, so the two
// functions must agree on them. Where nothing matches the current state, the selection stays on
// row 0.
void App::open_dialog(ListAsk ask, std::size_t space_index) {
    Dialog::List list;
    switch (ask) {
        case ListAsk::Presets:
        case ListAsk::CompareWith: {
            list.rows = preset_items(home);
            // The comparison list shares the preset rows but leaves before the search below, so it
            // does not start on the current preset.
            if (ask == ListAsk::CompareWith) {
                list.title = "Compare with\nChoose the preset to compare yours with.";
                list.kind = ListKind::CompareWith;
                break;
            }
            list.title = "Preset";
            list.kind = ListKind::Presets;
            // The match is on the shown name, not the identifier, and the first one wins when two
            // presets share a name.
            for (std::size_t i = 0; i < list.rows.size(); ++i)
                if (!is_heading(list.rows[i]) && name_part(list.rows[i].text) == preset_name) {
                    list.selected = i;
                    break;
                }
            break;
        }
        case ListAsk::SavePreset:
            // The current name with the caret after its last character, nothing selected.
            dialog = Dialog{Dialog::Naming{char_count(preset_name), std::nullopt, "Save preset", preset_name}};
            return;
        case ListAsk::MidiIn: {
            list.title = "MIDI input";
            list.kind = ListKind::MidiIn;
            // The empty identifier stands for no input: confirm_dialog closes the connection when
            // it gets it.
            list.rows.push_back({"", "(no MIDI input)"});
            for (const std::string& name : midi().inputs()) list.rows.push_back({name, rhombel_core::one_line(name)});
            // With no input open the loop does not run and the "(no MIDI input)" row stays
            // selected.
            for (std::size_t i = 0; midi_input && i < list.rows.size(); ++i)
                if (list.rows[i].id == *midi_input) {
                    list.selected = i;
                    break;
                }
            break;
        }
        case ListAsk::Output:
            list.title = "Sound output";
            list.kind = ListKind::Output;
            list.rows = {{"shared",
                          "Shared\tthrough the sound server, with every other program's sound; the delay goes down to "
                          "20 ms"},
                         {"exclusive",
                          "Exclusive\tthe sound card for the player alone: heard sooner, the delay goes down to 15 "
                          "ms; other programs are silent on it meanwhile"}};
            list.selected = output_mode == player::EXCLUSIVE ? 1 : 0;
            break;
        case ListAsk::MidiFile: {
            list.title = "Open MIDI file";
            list.kind = ListKind::MidiFile;
            list.rows = midi_choices(home);
            // The second row is selected when there is one. An empty list keeps index 0, which
            // confirm_dialog checks against the row count before using.
            list.selected = list.rows.size() >= 2 ? 1 : 0;
            break;
        }
        case ListAsk::Help:
            list.title = "Help";
            list.kind = ListKind::Help;
            // The widths are minimums: a longer key or text is not cut but pushes the rest of its
            // row to the right.
            for (const HelpRow& r : help_rows(false))
                list.rows.push_back({std::string(r.key), fmt::format("{:<15} {:<46} {}", r.key, r.what, r.where)});
            break;
        case ListAsk::ReverbType: {
            list.title = "Reverb type";
            list.kind = ListKind::ReverbType;
            const auto types = rhombel_core::dsp::reverb_types();
            const auto now_type = reverb_type();
            for (std::size_t i = 0; i < types.size(); ++i) {
                list.rows.push_back(
                    {std::string(types[i].name), fmt::format("{}\t{}", types[i].name, types[i].description)});
                if (now_type && *now_type == types[i].name && list.selected == 0) list.selected = i;
            }
            break;
        }
        case ListAsk::Touch:
            list.title = "Velocity curve\nHow hard your MIDI keyboard must be played for each loudness.";
            list.kind = ListKind::Touch;
            for (std::size_t i = 0; i < touch::SHAPES.size(); ++i)
                list.rows.push_back({std::string(touch::SHAPES[i].label),
                                     fmt::format("{}\t{}", touch::SHAPES[i].label, TOUCH_TEXTS[i])});
            // The enum value serves as the row index, so touch::Shape must keep the order of
            // touch::SHAPES.
            list.selected = static_cast<std::size_t>(touch.shape);
            break;
        case ListAsk::Space: {
            list.title = "Space\nSets the Reverb & output panel.";
            list.kind = ListKind::Space;
            list.space_index = space_index;
            const auto* current = Selector::current(params.values());
            for (std::size_t i = 0; i < SPACE.size(); ++i) {
                list.rows.push_back(
                    {std::string(SPACE[i].name), fmt::format("{}\t{}", SPACE[i].name, SPACE[i].description)});
                // Compared by address: the selector has to return a pointer into SPACE itself, and
                // a null one matches no row.
                if (current == &SPACE[i]) list.selected = i;
            }
            break;
        }
        case ListAsk::Files: {
            list.title = "Files\nThe files Render and Record write: their level, and how they end.";
            list.kind = ListKind::Files;
            for (const auto& c : FILE_LEVELS)
                list.rows.push_back(
                    {std::string(c.label),
                     fmt::format("{} Level: {}\t{}", c.level == file_level ? "(\u2022)" : "( )", c.label, c.text)});
            for (const auto& c : FILE_ENDINGS) {
                // The setting is a single bool. The RingOut row is marked when ring_out is true,
                // and a row with another ending when it is false.
                const bool on = (c.ending == rhombel_core::loudness::FileEnding::RingOut) == ring_out;
                list.rows.push_back(
                    {std::string(c.label), fmt::format("{} Ending: {}\t{}", on ? "(\u2022)" : "( )", c.label, c.text)});
            }
            using Tag = rhombel_core::loudness::FileLevel::Tag;
            // These row numbers are written out by hand and rely on the order of FILE_LEVELS:
            // targets of -16 and -18 are rows 1 and 2, Peak is 3, EngineLevel is 4, and another
            // target falls to row 0. The endings are added after the levels, so they do not shift
            // them. Reordering the table means changing the numbers here.
            if (file_level.tag() == Tag::Peak) {
                list.selected = 3;
            } else if (file_level.tag() == Tag::EngineLevel) {
                list.selected = 4;
            } else {
                list.selected = file_level.target() == -16.0 ? 1 : file_level.target() == -18.0 ? 2 : 0;
            }
            break;
        }
    }
    dialog = Dialog{std::move(list)};
}

namespace {

// Calls `each` with every box of the box program that `app` has open.
template <class Each>
void for_each_own_box(const App& app, Each each) {
    if (app.file_chooser) each(*app.file_chooser);
    const auto* video = app.dialog ? std::get_if<Dialog::Video>(&app.dialog->kind) : nullptr;
    // A video box may be in the open dialog or parked in the App while its dialog is closed, and
    // either can have a picture or colour box open, so both places are searched.
    for (const video::hand::VideoBox* box : {video ? video->box.get() : nullptr, app.kept_video_box.get()}) {
        if (box == nullptr) continue;
        if (box->picture_box) each(*box->picture_box);
        if (box->colour_box) each(*box->colour_box);
    }
}

}  // namespace

// The result tells the caller whether there was anything to bring forward; ask_quit holds back its
// question when there was.
bool App::raise_boxes() const {
    bool open = false;
    for_each_own_box(*this, [&](const auto& box) {
        box.raise();
        open = true;
    });
    return open;
}

// The same walk as raise_boxes, without changing which window is in front.
bool App::own_box_open() const {
    bool open = false;
    for_each_own_box(*this, [&](const auto&) { open = true; });
    return open;
}

// Runs after the new box is in place, which is why dialog is dereferenced without a check; it must
// not be called with no box open.
void App::give_way(std::optional<Dialog> gone) {
    // A comparison lives with its box and with the list that chooses what to compare with.
    const auto* list = std::get_if<Dialog::List>(&dialog->kind);
    const bool comparing = std::holds_alternative<Dialog::Compare>(dialog->kind) ||
                           (list != nullptr && list->kind == ListKind::CompareWith);
    // Opening Help during a comparison ends it, while opening the CompareWith list keeps it, so
    // another preset can be chosen. This comes before the test of gone because a comparison can be
    // under way with no box to give way, as when its list has just been confirmed.
    if (compare && !comparing) end_compare();
    if (!gone) return;
    if (auto* video_gone = std::get_if<Dialog::Video>(&gone->kind)) video_gave_way(std::move(video_gone->box));
}

void App::ask_quit() {
    // A chooser window still open is brought to the front instead of asking, so the quit question
    // does not appear until it is closed.
    if (raise_boxes()) return;
    dialog = Dialog{
        Dialog::Question{"Discard and exit", Then{Then::Quit{}}, "There are unsaved changes. Exit without saving?"}};
}

// The box is moved out and closed first, then answered. Closing with reset() does not run the
// give-way step, and an answer that opens a new box then replaces nothing. Each kind that should
// stay open is put back explicitly.
void App::confirm_dialog() {
    if (!dialog) return;
    // Tested before the box is taken out, so confirming on a heading leaves the list open as it
    // was.
    if (const auto* list = std::get_if<Dialog::List>(&dialog->kind))
        if (list->selected < list->rows.size() && is_heading(list->rows[list->selected])) return;
    Dialog box = std::move(*dialog);
    dialog.reset();
    // These kinds have no answer to confirm, so the box goes straight back.
    if (std::holds_alternative<Dialog::Slots>(box.kind) || std::holds_alternative<Dialog::Compare>(box.kind) ||
        std::holds_alternative<Dialog::AudioSaved>(box.kind)) {
        dialog = std::move(box);
        return;
    }
    if (const auto* video_open = std::get_if<Dialog::Video>(&box.kind)) {
        // Confirming the video box is its Make button while it shows its choices.
        const bool choosing = video_open->box && std::holds_alternative<video::hand::Choosing>(video_open->box->stage);
        // The stage was read above because this move empties what video_open points to. The box
        // goes back before BOX_MAKE is sent, so that video_box finds it open.
        dialog = std::move(box);
        if (choosing) video_box(video::hand::BOX_MAKE);
        return;
    }
    if (const auto* q = std::get_if<Dialog::Question>(&box.kind)) {
        if (std::holds_alternative<Then::Quit>(q->then.kind)) {
            quit = true;
        } else if (const auto* open = std::get_if<Then::Open>(&q->then.kind)) {
            open_preset(open->id);
        } else {
            // Delete is taken to be the one kind left; a kind added to Then without its own branch
            // would throw std::bad_variant_access here.
            const auto& del = std::get<Then::Delete>(q->then.kind);
            delete_preset_file(del.path, del.name);
        }
        return;
    }
    if (auto* naming = std::get_if<Dialog::Naming>(&box.kind)) {
        save_named(std::move(*naming));
        return;
    }
    const auto* list = std::get_if<Dialog::List>(&box.kind);
    // An empty list or a selection past its end closes the box and does nothing else.
    if (list == nullptr || list->selected >= list->rows.size()) return;
    // This refers into the local box, not the App's dialog, so it stays valid when a case below
    // opens another dialog.
    const std::string& i = list->rows[list->selected].id;
    switch (list->kind) {
        case ListKind::Presets:
            // The question carries the identifier with it, because this list is gone by the time
            // it is answered.
            if (unsaved()) {
                dialog = Dialog{Dialog::Question{"Open preset", Then{Then::Open{i}},
                                                 "Open this preset? The changes you have made are not saved."}};
            } else {
                open_preset(i);
            }
            break;
        case ListKind::MidiIn:
            // Kept before connecting, so the choice is remembered even if the port cannot be
            // opened now.
            keep("midi_in", midiout::kept_port_name(i));
            // Without this, tick_ports could go back to a port it was waiting for after the user
            // chose another or none.
            wanted_input.reset();
            if (i.empty()) {
                midi_connection.reset();
                midi_input.reset();
                load_touch("");
                status = "MIDI input closed.";
            } else {
                connect_midi(i);
            }
            break;
        case ListKind::MidiFile:
            if (i == "browse") {
                // One chooser at a time: asking again raises the window already open. Otherwise a
                // new one starts with the kept folder, if there is one, and the path of the loaded
                // file.
                if (file_chooser) {
                    file_chooser->raise();  // the box asked for earlier, in front again
                } else if (!browse::box_program()) {
                    status = browse::NO_BOX_PROGRAM;
                    break;
                } else {
                    std::optional<fs::path> kept;
                    if (settings_path)
                        if (auto folder = setting(*settings_path, "midi_folder")) kept = fs::path(*folder);
                    file_chooser = browse::midi_file(kept, file ? std::optional(file->path) : std::nullopt);
                }
                status = "Choose a MIDI file in the window that opened.";
            } else {
                load_file(i, false);
            }
            break;
        case ListKind::ReverbType: {
            const auto types = rhombel_core::dsp::reverb_types();
            const auto type = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.name == i; });
            // An unknown name leaves before push_undo, so it adds no empty undo step.
            if (type == types.end()) break;
            push_undo();
            // The type's values are matched to REVERB_PARAMS by position, so both must keep the
            // same order and length.
            for (std::size_t k = 0; k < rhombel_core::dsp::REVERB_PARAMS.size(); ++k)
                (void)params.set(rhombel_core::dsp::REVERB_PARAMS[k], type->values[k]);
            // Due at once, as this is a single choice; compare_set waits 250 ms because a slider
            // may still be moving.
            rebuild_at = now();
            status = fmt::format("Reverb: {}.", type->name);
            break;
        }
        case ListKind::Touch: {
            const auto shape = touch::shape_named(i);
            if (!shape) break;
            // Starting from a copy carries over the settings that the new shape does not replace.
            touch::Touch next = touch;
            using touch::Shape;
            if (*shape == Shape::Custom) {
                // The drawn curve starts from the shape in use, so choosing Custom does not jump.
                // It has to be read from touch, which still has the old shape.
                next.points = touch.as_drawn();
            } else if (*shape == Shape::Light || *shape == Shape::Heavy) {
                // The amount is shared by Light and Heavy: going from Light at 0.8 to Heavy keeps
                // 0.8, while coming from another shape starts at 0.5.
                if (touch.shape != Shape::Light && touch.shape != Shape::Heavy) next.amount = 0.5;
            }
            next.shape = *shape;
            set_touch(next);
            status = fmt::format("Velocity curve: {}.", touch::label_of(*shape));
            break;
        }
        case ListKind::Files:
            // Levels and endings share one list, so the label is looked up in both tables and must
            // be unique across them. The find_if results are dereferenced unchecked, which holds
            // as long as the lookups accept only labels from those tables.
            if (const auto level = rhombel_core::loudness::find_file_level(i)) {
                file_level = *level;
                const auto& c =
                    *std::find_if(FILE_LEVELS.begin(), FILE_LEVELS.end(), [&](const auto& f) { return f.label == i; });
                status = fmt::format("Files: {} ({}).", c.label, c.text);
            }
            if (const auto ending = rhombel_core::loudness::find_file_ending(i)) {
                ring_out = *ending == rhombel_core::loudness::FileEnding::RingOut;
                const auto& c = *std::find_if(FILE_ENDINGS.begin(), FILE_ENDINGS.end(),
                                              [&](const auto& f) { return f.label == i; });
                status = fmt::format("Files: {} ({}).", c.label, c.text);
            }
            break;
        case ListKind::Space: {
            const auto* choice = Selector::find(i);
            if (choice == nullptr) break;
            push_undo();
            choice->apply(params);
            rebuild_at = now();
            status = fmt::format("Space: {}. It set Reverb & output; Undo takes it back.", choice->name);
            break;
        }
        case ListKind::CompareWith:
            start_compare(i);
            // A preset that cannot be read leaves the comparison under way, in its box.
            if (compare && !dialog) dialog = Dialog{Dialog::Compare{}};
            break;
        case ListKind::MidiOut:
            midi_out_port = i;
            keep("midi_out", midiout::kept_port_name(i));
            if (midi_out_on) {
                // While out_lost is set, reopen_midi_out goes back to the port opened before
                // instead of midi_out_port, so the flag is cleared first to make the new choice
                // count.
                out_lost = false;
                if (const auto name = reopen_midi_out()) {
                    status = fmt::format("MIDI out: sending to {}.", rhombel_core::one_line(*name));
                } else {
                    // Turning MIDI out off writes its own status, so the reason for the failure is
                    // set after it.
                    set_midi_out(false);
                    status = cannot_send(i, name.error());
                }
            } else if (!osc && !file) {
                // With neither a file nor OSC there is nothing to send, so the port is only
                // remembered and MIDI out stays off.
                status = fmt::format(
                    "MIDI out will send to \u201c{}\u201d. Open a MIDI file, then MIDI out sends its notes there.",
                    rhombel_core::one_line(i));
            } else {
                set_midi_out(true);
            }
            break;
        case ListKind::Output: set_output(i == "exclusive"); break;
        case ListKind::Help: break;
    }
}

// The caller has already closed the box. A name that is refused reopens it with the typed text,
// while a folder or write failure leaves it closed with the reason in the status line. The App's
// own state changes only after the file is written.
void App::save_named(Dialog::Naming box) {
    const std::string name = trim_white(box.text);
    // The overwrite mark is dropped here, so a changed name is checked against the existing
    // presets again.
    auto again = [&] { dialog = Dialog{Dialog::Naming{box.cursor, std::nullopt, box.title, box.text}}; };
    if (name.empty()) {
        status = "Type a name for the preset first.";
        again();
        return;
    }
    // The length is counted in characters, not bytes, and a name such as "---" is refused for
    // having no letter or number.
    if (char_count(name) > 100 || !has_letter_or_digit(name)) {
        status = "Give the preset a name of 1\u2013100 characters with a letter or a number in it.";
        again();
        return;
    }
    // The presets folder is walked to once, by the writers' rule, and listed, written and
    // removed in relative to what the walk reached.
    const fs::path folder = home / "presets";
    const auto presets = open_folder(folder, true);
    if (!presets) {
        status = fmt::format("The preset could not be saved: {}.", presets.error());
        return;
    }
    // The preset is kept, listed, asked about and confirmed under its file's name: the
    // name typed without what a file name cannot hold.
    const std::string file = preset_file_name(name);
    std::optional<std::string> existing;
    const std::string wanted = lower_text(file);
    // Names are compared without their ending and in lower case, so "Warm Pad" finds "warm
    // pad.json". The first match is the one remembered.
    for (const std::string& n : preset_names(**presets))
        if (!existing && lower_text(path_stem(n)) == wanted) existing = n;
    // Saving over a preset takes two confirmations: the first finds the old file and reopens the
    // box with overwrite set, the second arrives with it set and goes on to write.
    if (existing && !box.overwrite) {
        dialog = Dialog{Dialog::Naming{box.cursor, file, box.title, box.text}};
        return;
    }
    const std::string target = fmt::format("{}.json", file);
    auto [json, listed] = preset_json();
    // The new file is written whole first; an old file whose name differs only in letter
    // case goes only once the new one is there, so a failed save loses nothing.
    if (auto written = write_whole(FileAt(*presets, target), preset_file_text(json)); !written) {
        status = fmt::format("The preset could not be saved: {}.", written.error());
        return;
    }
    if (existing && *existing != target) {
        // Not where a file system that ignores letter case holds both names as one file.
        const int at = (*presets)->fd();
        struct stat old {};
        struct stat now {};
        // Device and inode number tell whether both names lead to one file. If they do, removing
        // the old name would delete the preset just written. Links are not followed, so a link is
        // compared as itself and not as its target.
        const bool same = ::fstatat(at, existing->c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                          ::fstatat(at, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && old.st_dev == now.st_dev &&
                          old.st_ino == now.st_ino;
        if (!same) ::unlinkat(at, existing->c_str(), 0);
    }
    // From here the saved sound is the one that later changes are measured against.
    loaded = params;
    preset_name = file;
    const std::string id = "file:" + (folder / target).string();
    keep("preset", id);
    opened = std::make_pair(id, file);
    status = fmt::format("Preset saved: {}.", rhombel_core::one_line(file));
    if (listed.size() >= 2) {
        // The other slots written into the same file take its name and their current sound as
        // loaded; the current slot was dealt with above.
        for (std::size_t s : listed)
            if (s != slot) {
                slots[s].loaded = slots[s].params;
                slots[s].preset_name = file;
            }
        std::vector<std::string> first;
        // All but the last letter go into the joined part: slots 0, 1 and 2 give the first two
        // separated by a comma, then "and" and the third.
        for (std::size_t k = 0; k + 1 < listed.size(); ++k) first.emplace_back(letter(listed[k]));
        status = fmt::format("Preset saved: {} (layers {} and {}).", rhombel_core::one_line(file),
                             fmt::join(first, ", "), letter(listed.back()));
    }
}

}  // namespace rhombel::live
