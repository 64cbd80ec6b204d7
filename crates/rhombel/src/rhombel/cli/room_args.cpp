/*
 * Declares the options of the command that writes a reverb's responses to a WAV file, and stores
 * them in the record. Texts are bound straight to their fields; the rate and the seed are checked
 * as text and then parsed again by their callbacks. The fields are written during parsing, so the
 * record must outlive it at the same address.
 */
#include "rhombel/jobs/room_args.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "rhombel/cli/checks.hpp"
#include "rhombel/jobs/room.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel {

void RoomArgs::augment_args(CLI::App& app) {
    app.add_option("--type", kind,
                   "Reverb type by name (see the player's list); the default preset's reverb knobs otherwise")
        ->type_name("KIND");
    // Each --set takes one value, so a word after it is not swallowed as a second one. TakeAll
    // keeps the values of repeated options, in the order given.
    app.add_option("--set", sets, "Override a reverb knob (key=value); repeatable")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-o,--output", output,
                   "The WAV file to write: four channels for a room (the left source at the left and the right "
                   "microphone, then the right source at both), two for the first generator")
        ->type_name("OUTPUT")
        ->required()
        ->check(not_empty_path());
    app.add_option_function<std::string>(
           "--rate",
           [this](const std::string& v) {
               rate = static_cast<std::uint32_t>(*rhombel_core::numtext::parse_unsigned(v, UINT32_MAX));
           },
           fmt::format("Sample rate of the responses in Hz ({} to {})", MIN_ROOM_RATE, MAX_ROOM_RATE))
        ->type_name("RATE")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // Tests only that the text is a whole number of 32 bits; the two bounds appear in
                // the message but are not compared here, so the stored rate may lie outside them.
                if (rhombel_core::numtext::parse_unsigned(v, UINT32_MAX)) return {};
                return fmt::format("'{}' is not a whole number from {} to {}", v, MIN_ROOM_RATE, MAX_ROOM_RATE);
            },
            ""))
        ->default_str("48000");
    app.add_option_function<std::string>(
           "--seed", [this](const std::string& v) { seed = *rhombel_core::numtext::parse_unsigned(v, UINT64_MAX); },
           "Seed of the responses' random parts (the same seed writes the same file)")
        ->type_name("SEED")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // The same limit as in the callback, which takes the result without testing it.
                if (rhombel_core::numtext::parse_unsigned(v, UINT64_MAX)) return {};
                return "'" + v + "' is not an unsigned 64-bit number";
            },
            ""))
        ->default_str("1");
}

}  // namespace rhombel
