/*
 * Adds the options that choose and adjust a sound to whichever command is passed in, so that
 * several commands share one set. The values land in the record's fields during parsing. Two
 * options rewrite their text on the way: the preset name goes through a naming rule, and the
 * quality word becomes a digit. The command's description is overwritten at the end, so a caller
 * that wants its own must save it before the call and restore it after.
 */
#include "rhombel/presets/sound_args.hpp"

#include <CLI/CLI.hpp>

#include "rhombel/presets/built_in.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

// The whole unsigned 64-bit range in decimal, an optional "+" first; nothing else.
std::string unsigned_64(const std::string& text) {
    // An empty text tells CLI11 that the value is accepted; anything else is the error it shows.
    if (rhombel_core::numtext::parse_unsigned(text, UINT64_MAX)) return {};
    return "'" + text + "' is not an unsigned 64-bit number";
}

}  // namespace

void SoundArgs::augment_args(CLI::App& app) {
    // Added to the command itself, not as a CLI11 option group: the help lists a group's
    // options after all the others, and these belong where they are added.
    app.add_option("-p,--preset", preset,
                   "Built-in preset (for example Open Skies, Late Set or Warehouse; the default, "
                   "the product's, is `default`)")
        ->type_name("PRESET")
        ->transform(CLI::Validator(
            [](std::string& v) -> std::string {
                // Tested before the naming rule, so that the rule only ever sees valid UTF-8.
                if (!rhombel_core::valid_utf8(v)) return "invalid UTF-8 was detected";
                // A transform, unlike a check, may change the text: what is written to `v` is what
                // reaches the field.
                v = preset_name_rule(v);
                return {};
            },
            "", "preset name"))
        ->default_str("default");
    app.add_option("--preset-file", preset_file,
                   "Preset file (JSON: {\"base\": \"<preset>\", \"params\": {\"name\": value, ...}}): its "
                   "params over its base, a built-in preset or default (when it names none). It takes the place of "
                   "--preset; --space and --set apply after it")
        ->type_name("PRESET_FILE");
    app.add_option("--space", space,
                   "A choice of the Space list (see `selections`): sets the reverb. It applies after "
                   "the preset and before --set")
        ->type_name("SPACE");
    // One value for each --set, so the word that follows is left for the parser; TakeAll keeps
    // every repetition instead of only one.
    app.add_option("--set", sets, "Override a preset parameter (key=value); repeatable")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--curve", curves,
                   "A knob's curve along the keyboard: eight bars, on C1 to C8, each the knob's shift on "
                   "the keys there; repeatable. No knob takes a curve yet, so each is refused")
        ->type_name("KNOB=B1,...,B8")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-q,--quality", quality,
                   "A quality for the render report to name: draft, regular or final. The kit sounds the same, "
                   "and takes the same time, at each")
        ->type_name("QUALITY")
        ->transform(CLI::Validator(
            [](std::string& v) -> std::string {
                // The digit is what CLI11 then converts for the field: "regular" is stored from
                // "1". Only the exact lower-case words are taken, so a typed "1" or "Draft" is
                // refused.
                if (v == "draft")
                    v = "0";
                else if (v == "regular")
                    v = "1";
                else if (v == "final")
                    v = "2";
                else
                    return "'" + v + "' is not one of draft, regular, final";
                return {};
            },
            "{draft,regular,final}"))
        ->default_str("final");
    // The check runs on the text before CLI11 converts it to the field's type, so a refused seed
    // gets the message above.
    app.add_option("--seed", seed, "Seed for randomized variation (tuning scatter, body modes)")
        ->type_name("SEED")
        ->check(unsigned_64, "an unsigned 64-bit number")
        ->default_str("1");
    app.add_flag("-v,--verbose", verbose,
                 "Say what a render did on the error stream: notes, seconds of audio, time taken, peak and the level "
                 "applied");
    // Replaces whatever description the command had.
    app.description("Sound selection shared by `render` and `play`");
}

}  // namespace rhombel
