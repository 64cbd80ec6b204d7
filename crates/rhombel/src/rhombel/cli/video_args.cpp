/*
 * Registers the video options on a CLI11 command and binds them to the fields of a VideoArgs, so
 * the parse itself fills the object, which has to stay alive until the parse is over. The sound
 * options are added between the output and the title, which is also their place in the help.
 * Checks attached to the options refuse bad text during the parse. The picture position is read by
 * hand, with one whole-number reader serving both its check and its callback.
 */
#include "rhombel/video/command/video_args.hpp"

#include <charconv>

#include <CLI/CLI.hpp>

#include "rhombel/cli/checks.hpp"

namespace rhombel::video {

namespace {

// A whole number in plain decimal: an optional minus and digits, within 64 bits.
bool whole_number(const std::string& v, std::int64_t& out) {
    // Empty text and a lone minus are refused first, since the digit loop would find nothing wrong
    // in either.
    if (v.empty() || (v[0] == '-' && v.size() == 1)) return false;
    for (std::size_t i = v[0] == '-' ? 1 : 0; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return false;
    }
    // The loop tests the form, not the size: 9223372036854775808 gets this far and fails here as
    // out of range, leaving `out` as it was.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

}  // namespace

void VideoArgs::augment_args(CLI::App& app) {
    // Saved because sound.augment_args sets a description of its own; it is put back right after
    // that call.
    const std::string about = app.get_description();
    app.add_option("INPUT", input, "Input MIDI file")->required()->type_name("")->check(not_empty_path());
    app.add_option("-o,--output", output,
                   "The video file to write (.mp4); else into the videos folder, named from the title and date")
        ->type_name("OUTPUT")
        ->check(not_empty_path());
    sound.augment_args(app);
    app.description(about);
    app.add_option("--title", title, "The title at the top (else the file's name)")->type_name("TITLE");
    app.add_option("--second-line", second_line, "The line under the title")->type_name("SECOND_LINE");
    // default_str only words the help. When the option is not typed, `theme` keeps the value it
    // had before the parse.
    app.add_option("--theme", theme, "The colours: vantle, warm or light")->type_name("THEME")->default_str("vantle");
    app.add_flag("--landscape", landscape, "Landscape 1920x1080 instead of vertical 1080x1920");
    app.add_flag("--no-tag", no_tag, "Leave out the \"Made with\" line along the bottom");
    app.add_flag("--no-end-card", no_end_card, "Leave out the end card");
    app.add_flag("--no-progress-bar", no_progress_bar, "Leave out the progress bar under the title");
    app.add_flag("--lyrandel", lyrandel, "The song comes from Lyrandel: the tag line names both programs");
    app.add_flag("--software", software, "Encode on FFmpeg's own encoder (libx264), not the graphics hardware's");
    // Held in `pic` so that the look and the note colour can require it: typing either without
    // --picture fails the parse.
    CLI::Option* pic = app.add_option("--picture", picture, "A JPEG or PNG picture behind the falling notes")
                           ->type_name("FILE")
                           ->check(not_empty_path());
    app.add_option("--picture-look", picture_look,
                   "How the picture is shown: as-is, dimmed or blurred (blurred and dimmed)")
        ->type_name("PICTURE_LOOK")
        ->default_str("as-is")
        ->needs(pic);
    app.add_option_function<std::string>(
           "--picture-position",
           [this](const std::string& v) {
               std::int64_t n = 0;
               // Stores the number as typed, so 1200 arrives as 1200; the check below tests the
               // form and not the range.
               if (whole_number(v, n)) picture_position = n;
           },
           "Which part of the picture the video shows: 0 to 1000 along the cropped direction (0 the left or top "
           "edge, 500 the middle; out of range, clamped)")
        ->type_name("0..1000")
        ->default_str("500")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // CLI11 takes an empty string as accepted and other text as the error. The number
                // read here is thrown away; the callback reads it again.
                std::int64_t n = 0;
                return whole_number(v, n) ? "" : "'" + v + "' is not a whole number";
            },
            ""));
    app.add_option("--note-color", note_color,
                   "The falling notes' and lit keys' colour with the picture: #RRGGBB, or colors (the theme's); left "
                   "out, the picture's own colour, as the video box starts")
        ->type_name("colors|#RRGGBB")
        ->needs(pic);
}

}  // namespace rhombel::video
