/*
 * Declares the options of a render command on a CLI11 parser and turns their texts into the
 * record's typed fields. A numeric option has its text checked first, then parsed a second time by
 * the callback that stores it, so a check and its callback must go through the same parsing
 * function. Where an option has two checks, the first refuses what is no finite number and the
 * second tests the range. The callbacks keep a pointer to the record, which must not move before
 * parsing has ended.
 */
#include "rhombel/jobs/render_args.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "rhombel/cli/checks.hpp"
#include "rhombel/files/os_text.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

// A finite number in the numbers' usual syntax; infinity and NaN are refused.
std::optional<double> finite_number(std::string_view t) {
    const auto v = rhombel_core::numtext::parse(t);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The shortest decimal digits of a 32-bit float, laid out as numtext::brief lays out a
// double's: an exponent only from 1e21 up and below 1e-6 (12.5, 100, 1e30, inf, NaN).
std::string brief_f32(float v) {
    // NaN and infinity are answered first because their texts have no exponent, which the steps
    // below search for.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // The shortest scientific form of a float takes at most 15 characters (sign, nine digits,
    // point and a four-character exponent), so the conversion cannot run out of room.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const auto e_at = sci.find('e');
    std::string sign, digits;
    // Splits the mantissa into sign and bare digits: -1.25e+01 gives "-" and 125, with the point
    // understood after the first digit.
    for (char c : sci.substr(0, e_at)) {
        if (c == '-')
            sign = "-";
        else if (c != '.')
            digits += c;
    }
    int exp = 0;
    // from_chars takes a minus sign but no plus, so a '+' after the 'e' is stepped over.
    std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    // Negative zero would otherwise come out as "-0".
    if (v == 0) return "0";
    if (exp >= 21 || exp < -6)
        return sign + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "e" +
               std::to_string(exp);
    const int len = static_cast<int>(digits.size());
    // The number is whole when the exponent reaches the last digit or beyond: 100 is the digit 1
    // with exponent 2, so two zeros are added.
    if (exp >= len - 1) return sign + digits + std::string(static_cast<std::size_t>(exp - (len - 1)), '0');
    // Here the point falls among the digits: 12.5 is 125 with exponent 1, so two digits go before
    // it.
    if (exp >= 0) {
        const auto whole = static_cast<std::size_t>(exp) + 1;
        return sign + digits.substr(0, whole) + "." + digits.substr(whole);
    }
    // 0.05 is the digit 5 with exponent -2, which puts one zero between the point and the digit.
    return sign + "0." + std::string(static_cast<std::size_t>(-exp) - 1, '0') + digits;
}

// A check for an option given as a number in the numbers' usual syntax: finite only.
CLI::Validator finite_check(std::string what) {
    // `what` becomes the check's description, which CLI11 shows beside the option's type name in
    // the help.
    return CLI::Validator(
        [](std::string& v) -> std::string {
            if (finite_number(v)) return {};
            return "'" + v + "' is not a finite number";
        },
        std::move(what));
}

}  // namespace

// The general parser decides whether the text is a number at all; from_chars then converts it
// straight to 32 bits, so it is rounded once and not by way of a double. " +3.5 " gives 3.5. The
// error text is complete, so the --band-level-db check passes it on as it stands.
rhombel_core::Result<float> band_level_db(std::string_view text) {
    std::string_view t = rhombel_core::numtext::trim(text);
    if (!rhombel_core::numtext::parse(t))
        return rhombel_core::fail("{} is not a number of dB", rhombel_core::quoted_line(text));
    // from_chars accepts no leading plus.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    float v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars leaves `v` at 0 when the number does not fit a float, so without this step 1e39
    // would pass as 0 dB.
    if (r.ec == std::errc::result_out_of_range)
        v = static_cast<float>(*rhombel_core::numtext::parse(t));  // overflows to inf, underflows to 0
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Both
    // ends are allowed.
    if (!(v >= -60.0f && v <= 12.0f)) return rhombel_core::fail("{} dB is outside -60 to +12", brief_f32(v));
    return v;
}

// The help lists options in the order they are added, which is why the sound options stand between
// --output and --rate. --normalize and --loudness must both exist before the line that makes them
// exclude each other.
void RenderArgs::augment_args(CLI::App& app) {
    const std::string about = app.get_description();
    app.add_option("INPUT", input, "Input MIDI file")->required()->type_name("");
    app.add_option("-o,--output", output, "Output file: .flac (lossless, about half the size) or .wav")
        ->required()
        ->type_name("OUTPUT")
        ->check(not_empty_path());
    sound.augment_args(app);
    // The sound options have replaced the command's description with their own, so it is put back
    // at once.
    app.description(about);

    app.add_option_function<std::string>(
           "--rate",
           [this](const std::string& v) {
               // The check parses with the same limit, so the value is there and fits 32 bits.
               rate = static_cast<std::uint32_t>(*rhombel_core::numtext::parse_unsigned(v, UINT32_MAX));
           },
           "Sample rate in Hz: 44100, 48000 or 96000")
        ->type_name("RATE")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // Tests only for a whole number of 32 bits: 22050 passes here and is stored.
                if (rhombel_core::numtext::parse_unsigned(v, UINT32_MAX)) return {};
                return "'" + v + "' is not a sample rate in Hz (44100, 48000 or 96000)";
            },
            ""))
        ->default_str("48000");
    // F32 is the fallback of the choice, but only "f32" reaches it, since IsMember has refused
    // every other text.
    app.add_option_function<std::string>(
           "--format",
           [this](const std::string& v) { format = v == "s24"   ? Format::S24
                                                   : v == "s16" ? Format::S16
                                                                : Format::F32; },
           "Sample format: f32 (32-bit float, keeps peaks above full scale; WAV only, FLAC is then 24-bit), s24 "
           "or s16 (integers)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"f32", "s24", "s16"}))
        ->default_str("f32");
    app.add_option_function<std::string>(
           "--channel",
           [this](const std::string& v) {
               channel = static_cast<std::uint8_t>(*rhombel_core::numtext::parse_unsigned(v, 255));
           },
           "Render only this MIDI channel (1-16). Without it every channel plays the kit: a bass line on "
           "channel 2 comes out as kick, snare and toms")
        ->type_name("CHANNEL")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // 0 and 17 parse and are refused by the range, while 300 already fails the limit
                // of 255. One message serves both cases.
                const auto c = rhombel_core::numtext::parse_unsigned(v, 255);
                if (!c || *c < 1 || *c > 16) return "'" + v + "' is not a MIDI channel (a whole number from 1 to 16)";
                return {};
            },
            "1..16"));
    // The function is called by its qualified name because the field of the same name hides it
    // inside the class.
    app.add_option_function<std::string>(
           "--band-level-db", [this](const std::string& v) { band_level_db = *rhombel::band_level_db(v); },
           "A band's part, limited as Rhombel limits it live: the part's level in the band, dB (Lyrandel's), "
           "into Rhombel's live limiter with its Volume at 0. The file stays at the raw level the band's other "
           "parts share, so the band mixes it at unity. Without it, the part is rendered unlimited, as before")
        ->type_name("BAND_LEVEL_DB")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // Comes before the level is read, because that error would quote the text.
                if (!rhombel_core::valid_utf8(v)) return "invalid UTF-8 was detected";
                const auto r = rhombel::band_level_db(v);
                return r ? std::string() : r.error();
            },
            "-60..12"));
    app.add_option_function<std::string>(
           "--max-tail", [this](const std::string& v) { max_tail = *finite_number(v); },
           "Maximum decay tail after the last event, seconds (at most 3600)")
        ->type_name("MAX_TAIL")
        ->check(finite_check("seconds"))
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                const auto tail = finite_number(v);
                if (tail && *tail < 0) return fmt::format("{} seconds is less than no tail (0 or more)", v);
                // No number means the finite check has already spoken, so this one stays silent.
                // The longest tail itself is allowed.
                if (!tail || *tail <= rhombel_core::render::LONGEST_TAIL_SECONDS) return {};
                return fmt::format("{} seconds is longer than a tail may be (at most {})", v,
                                   rhombel_core::render::LONGEST_TAIL_SECONDS);
            },
            ""))
        ->default_str("15");
    app.add_option_function<std::string>(
           "--normalize", [this](const std::string& v) { normalize = *finite_number(v); },
           "Peak-normalize the output to this level (dBFS)")
        ->type_name("NORMALIZE")
        ->check(finite_check("dBFS"))
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // The peak it asks for must be a 32-bit float, else every sample would
                // be infinite (or nothing).
                const auto level = finite_number(v);
                if (!level) return {};
                // Computed as a double, so that a level beyond a float's range can still be
                // compared. 770 dBFS gives about 3.16e38, just under the largest float; 771 gives
                // about 3.55e38 and is refused. At the low end the bound is the smallest normal
                // float, about 1.18e-38: -758 passes and -759 does not.
                const double peak = std::pow(10.0, *level / 20.0);
                if (peak <= std::numeric_limits<float>::max() && peak >= std::numeric_limits<float>::min()) return {};
                return v + " dBFS is beyond what 32-bit samples hold (-758 to +770)";
            },
            ""));
    // The pointer is kept because the two limiter options below need this option and --normalize
    // is excluded by it.
    auto* level = app.add_option_function<std::string>(
                         "--loudness", [this](const std::string& v) { loudness = *finite_number(v); },
                         "Bring the output to this loudness (LUFS; -14 is what the streaming services play at): "
                         "one gain for the whole file, the peaks held under -1 dB true peak by a limiter")
                      ->type_name("LOUDNESS")
                      ->check(loudness_target_check());
    app.add_option_function<std::string>(
           "--most-limiting", [this](const std::string& v) { most_limiting = *finite_number(v); },
           fmt::format("With --loudness: how far the gain may go above the one that puts the true peak at {} dB, "
                       "dB (default: the programs' own, 12). About the most the limiter takes off a peak; it may take "
                       "a little more to hold the true peak. For listening trials of how much a file may be limited",
                       rhombel_core::numtext::plain(rhombel_core::loudness::HELD_PEAK_DB)))
        ->type_name("MOST_LIMITING")
        ->check(finite_check("dB"))
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // The gain it allows would stay below the one that puts the true peak where
                // levelling holds it: less limiting than none.
                const auto most = finite_number(v);
                // Exactly 0 is allowed: the gain may then go up to the one that puts the true peak
                // at the held level, and no further.
                if (!most || *most >= 0) return {};
                return v + " dB is less than no limiting (0 dB or more)";
            },
            ""))
        ->needs(level);
    app.add_option_function<std::string>(
           "--limit-release", [this](const std::string& v) { limit_release = *finite_number(v); },
           "With --loudness: the limiter's recovery time, ms (default: the programs' own, 200). For listening "
           "trials")
        ->type_name("LIMIT_RELEASE")
        ->check(finite_check("ms"))
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // A limiter that never recovers, or recovers before it has let go.
                const auto release = finite_number(v);
                // Unlike the limit above, 0 is refused here.
                if (!release || *release > 0) return {};
                return v + " ms is no release time (more than 0 ms)";
            },
            ""))
        ->needs(level);
    // CLI11 records the exclusion on both options, so stating it once is enough. get_option throws
    // if --normalize has not been added yet.
    level->excludes(app.get_option("--normalize"));
    app.add_option("--report", report, "Write a JSON render report")->type_name("REPORT")->check(not_empty_path());
    app.add_option("--load-report", load_report,
                   "Write what each block cost to compute (JSON): the load the live "
                   "player would see, block by block")
        ->type_name("LOAD_REPORT")
        ->check(not_empty_path());
}

}  // namespace rhombel
