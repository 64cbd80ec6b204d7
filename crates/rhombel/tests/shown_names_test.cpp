// A name from outside (a file or folder name, a path, a preset's name, a MIDI port's name,
// a word the composing program sent) in every message, answer, status line and list that
// shows it: on one line, escaped, and cut when very long, so that it never drives a
// terminal, turns the text around or forges a line; a printable name shows as it is.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/compare/load.hpp"
#include "rhombel/compare/run.hpp"
#include "rhombel/compare/set.hpp"
#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/part_render.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/video/hand/request.hpp"
#include "rhombel_core/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using namespace rhombel::live;

// One hostile or harmless name, with a short description for the failure trace. The same text
// serves as a file name, a port name or a plain word, depending on the place.
struct Name {
    const char* what;
    std::string text;  // a file name, or a path under the test's folder
};

// The texts one place gives for a name, made in `dir`.
struct Place {
    const char* what;
    // Makes whatever the place needs in the folder, provokes the message and returns every text
    // that shows the name. Each returned text goes through check_shown, so one without the name in
    // it does not belong here.
    std::function<std::vector<std::string>(const fs::path& dir, const std::string& name)> texts;
};

// An app whose MIDI ports are just the names given; with no arguments it sees none.
std::unique_ptr<App> detached_app(const std::vector<std::string>& inputs = {},
                                  const std::vector<std::string>& outputs = {}) {
    Hooks hooks;
    MidiPorts ports = MidiPorts::none();
    // The lists are captured by value, because the app may ask for its ports after the arguments
    // are gone.
    ports.inputs = [inputs] { return inputs; };
    ports.outputs = [outputs] { return outputs; };
    hooks.midi = ports;
    return App::detached(*rhombel::player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
}

// Each text on one line (a line break only at its end), without a control character, a
// mark of text direction or a line separator; holding the name's escaped form; a cut
// name leaves the text short.
void check_shown(const std::string& text, const Name& name, bool cut) {
    // The trace is cut so that a failure with a very long text stays readable.
    SCOPED_TRACE(text.substr(0, 200));
    // Only one final line break is taken off; a second one would remain in the body and fail the
    // check below.
    const std::string body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    // The cast matters where char is signed: the bytes of letters such as ö would be negative
    // there and count as control characters.
    for (const char c : body) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
    // These marks take several bytes each in UTF-8, so the check byte by byte cannot see them;
    // they are searched for as whole sequences.
    for (const char* raw : {"\u202e", "\u2028", "\u200f", "\xc2\x9b"}) EXPECT_EQ(body.find(raw), std::string::npos);
    // A cut text no longer holds the whole escaped name, so only its length can be checked. The
    // bound grows with NAME_MOST, not with the name, and leaves room for the words around it.
    if (cut) {
        EXPECT_LT(body.size(), 2 * rhombel_core::NAME_MOST + 300);
    } else {
        // The expected form comes from one_line itself, so this checks that the place uses that
        // escaping, not how each character is escaped.
        EXPECT_NE(body.find(rhombel_core::one_line(name.text)), std::string::npos);
    }
}

TEST(ShownNames, EveryPlaceEscapesAndCutsANameFromOutside) {
    std::string deep;  // 3,800 characters: a path that fits PATH_MAX, with folders to make
    // Each folder name has 199 characters, since common file systems refuse a single name above
    // 255 bytes. 19 of them and 18 slashes make 3,799, which leaves about 297 bytes of Linux's
    // 4,096 for the test's folder and the endings added below.
    for (int i = 0; i < 19; ++i) deep += (i ? "/" : "") + std::string(199, 'k');
    // Apart from the long path, no name holds a slash, so each can be a single file name on Linux,
    // which bars only the slash and the zero byte. The bytes 0xFF and 0xFE never occur in valid
    // UTF-8.
    const Name names[] = {
        {"a line break, a terminal escape, a bell", "ev\nil\x1b[2J\a"},
        {"a direction override and a C1 control", "\u202egpj\xc2\x9b"},
        {"ill-formed bytes", "bad\xff\xfe"},
        {"printable letters of any script", "Gr\u00f6\u00dfe \u30c9\u30e9\u30e0"},
        {"a very long path", deep},
    };
    const fs::path groove = fs::path(RHOMBEL_FIXTURES) / "groove.mid";
    const Place places[] = {
        {"the part render's failure",
         [&](const fs::path& dir, const std::string& name) {
             PartJob job;
             job.request.midi = groove.string();
             // Nothing makes these folders, so the write must fail, and the name stands in the
             // middle of the path that the message shows.
             job.request.out = (dir / name / "gone" / "part.wav").string();
             const auto [state, message] = render_part(job);
             EXPECT_EQ(state, "error");
             EXPECT_TRUE(message.ends_with(" could not be written: No such file or directory")) << message;
             return std::vector<std::string>{message};
         }},
        {"a preset that cannot be read: the status line and the error stream",
         [](const fs::path& dir, const std::string& name) {
             const fs::path file = dir / (name + ".json");
             // The long path brings its own folders, so the file's parent has to be made before
             // the file.
             fs::create_directories(file.parent_path());
             // The text is valid JSON but an array, so the file opens and parses and is still no
             // preset.
             test_support::write_file(file, "[1, 2]");
             auto app = detached_app();
             // The capture starts once the app exists, so it holds only what opening the preset
             // prints.
             testing::internal::CaptureStderr();
             app->open_preset("file:" + file.string());
             return std::vector<std::string>{app->status, testing::internal::GetCapturedStderr()};
         }},
        {"a video of a file that is no MIDI file",
         [](const fs::path& dir, const std::string& name) {
             auto app = detached_app();
             rhombel::video::hand::Request request;
             request.path = dir / (name + ".txt");
             request.choices = rhombel::video::hand::Choices{};
             app->open_video(std::move(request));
             return std::vector<std::string>{app->status};
         }},
        {"a word the composing program sent for the video",
         [](const fs::path&, const std::string& name) {
             const auto refused =
                 rhombel::video::hand::choices_sent(std::nullopt, name, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
             // Throws if the word was accepted, since the variant would then hold choices instead
             // of a message.
             return std::vector<std::string>{std::get<std::string>(refused)};
         }},
        {"a settings file that cannot be read: the status line and the error stream",
         [](const fs::path& dir, const std::string& name) {
             // A folder stands where the settings file should be, so reading it fails even for a
             // user whom file permissions do not stop.
             fs::create_directories(dir / name);
             testing::internal::CaptureStderr();
             const std::string said = keep_setting(dir / name, "sliders", "2");
             return std::vector<std::string>{said, testing::internal::GetCapturedStderr()};
         }},
        {"the MIDI input list",
         [](const fs::path&, const std::string& name) {
             auto app = detached_app({name});
             app->open_dialog(ListAsk::MidiIn);
             const auto& rows = std::get<Dialog::List>(app->dialog->kind).rows;
             // One port gives two rows, and the port's own row is the last.
             EXPECT_EQ(rows.size(), 2u);
             return std::vector<std::string>{rows.back().text};
         }},
        {"a kept MIDI input missing at the start",
         [](const fs::path&, const std::string& name) {
             auto app = detached_app();
             // The app has no inputs, so the kept name cannot be found among them.
             app->reconnect_midi(name);
             return std::vector<std::string>{app->status};
         }},
        {"the MIDI out port chosen with no file open",
         [](const fs::path&, const std::string& name) {
             auto app = detached_app({}, {name});
             app->choose_midi_out();
             EXPECT_TRUE(app->dialog);
             // Confirms the dialog without moving its selection, so the status names the port only
             // if that row is already the chosen one.
             app->confirm_dialog();
             EXPECT_TRUE(app->status.starts_with("MIDI out will send to ")) << app->status;
             return std::vector<std::string>{app->status};
         }},
        {"the top bar's MIDI in field and the velocity curve's keyboard",
         [](const fs::path&, const std::string& name) {
             auto app = detached_app();
             app->midi_input = name;
             return std::vector<std::string>{rhombel::live::gui::midi_in_text(*app, "None")};
         }},
        {"the top bar's File field and the status line of a file opened",
         [&](const fs::path& dir, const std::string& name) {
             const fs::path song = dir / (name + ".mid");
             fs::create_directories(song.parent_path());
             // A copy of a real MIDI file, because the name is shown in the File field only once
             // the song has loaded.
             fs::copy_file(groove, song);
             auto app = detached_app();
             app->load_file(song, false);
             EXPECT_TRUE(app->file) << app->status;
             const auto view = rhombel::live::gui::file_view(*app);
             // Without a view the first text is empty, which check_shown reports for every name it
             // does not expect to be cut.
             return std::vector<std::string>{view ? view->name : std::string(), app->status};
         }},
        {"the MIDI ports a message lists",
         [](const fs::path&, const std::string& name) {
             return std::vector<std::string>{rhombel::midiout::port_list({"Thru", name})};
         }},
        {"a saved file to show that is not there any more",
         [](const fs::path& dir, const std::string& name) {
             // The fresh folder holds no such file, so the look must end in an error that names
             // the path.
             auto look = rhombel::desktop::show_in_folder((dir / name).string())->look();
             EXPECT_TRUE(look.value);
             return std::vector<std::string>{look.value ? look.value->error() : std::string()};
         }},
        {"rhombel-cli compare --list",
         [](const fs::path& dir, const std::string& name) {
             const rhombel::compare::Set set{"files", {{"take", dir / (name + ".wav")}}, std::nullopt};
             const std::string lines = rhombel::compare::list_lines(set, rhombel::compare::LoadedPiece{}, 48000.0);
             // The listing has one line for the set and one for its single file; only the second
             // shows the name, so the first is dropped below. The line break left at the end is
             // the one check_shown allows.
             EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
             return std::vector<std::string>{lines.substr(lines.find('\n') + 1)};
         }},
    };
    // The counter gives each pair of place and name a folder of its own, so files made for one
    // cannot change the outcome of another.
    int n = 0;
    for (const Place& place : places)
        for (const Name& name : names) {
            SCOPED_TRACE(std::string(place.what) + ", " + name.what);
            for (const std::string& text :
                 place.texts(test_support::fresh_dir("shown" + std::to_string(++n)), name.text))
                check_shown(text, name, name.text == deep);
        }
}

}  // namespace
