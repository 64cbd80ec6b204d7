/*
 * Maps a decoded message to a typed request by matching the word after "/qv/" and checking the
 * arguments by position. Two styles of reading meet here: notes and controllers go through the
 * leading numbers and pull odd values into range, while channel assignments and levels reject a
 * channel that is not exactly 1 to 16. What doesn't fit becomes Ignored, apart from a bad channel
 * list, which still yields a request. The same request types then select who may ask and what a
 * refusal looks like.
 */
#include "rhombel/osc/ask.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace rhombel::osc {
namespace {

// Callers test for a finite value first: a NaN would pass both range tests and reach the cast,
// which is undefined for it.
std::int64_t rounded(float f) {
    const double r = std::round(static_cast<double>(f));
    // 2^63 is exactly representable; everything from it up saturates.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself fits, so just the values below it saturate.
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// Infinities and NaN don't count as numbers, so the comparisons and clamps made after this test
// see finite values.
bool is_number(const Arg& a) { return a.is_int() || (a.is_float() && std::isfinite(a.f)); }

// An Int's value or a finite Float's value (not rounded).
double value_of(const Arg& a) { return a.is_int() ? a.i : static_cast<double>(a.f); }

// The number of an argument: an Int, a finite Float rounded and clamped to 32 bits, else 0.
std::int32_t number_of(const std::vector<Arg>& args, std::size_t at) {
    if (at >= args.size()) return 0;
    const Arg& a = args[at];
    if (a.is_int()) return a.i;
    if (a.is_float() && std::isfinite(a.f)) {
        // Clamped while still 64 bits wide, so 3e9 becomes 2147483647 instead of wrapping to a
        // negative number.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            rounded(a.f), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    return 0;
}

// A channel argument: an Int or finite Float that is itself a whole number 1..16, as 0..15.
std::optional<std::uint8_t> channel_arg(const Arg& a) {
    if (!is_number(a)) return std::nullopt;
    const double v = value_of(a);
    // 2.0 gives channel 1, while 2.5, 0 and 17 give none.
    if (v != std::floor(v) || v < 1 || v > 16) return std::nullopt;
    return static_cast<std::uint8_t>(v - 1);
}

// Clamps rather than masks: 200 becomes 127, where keeping the low 7 bits would give 72.
std::uint8_t byte_of(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 127)); }

// channel(x) of the table: clamp(x, 1, 16) - 1, or 0 when missing.
std::uint8_t channel_at(const std::vector<std::int64_t>& n, std::size_t at) {
    if (at >= n.size()) return 0;
    // Out-of-range channels are pulled in, not refused as in channel_arg: 0 and 1 both give 0, and
    // 20 gives 15.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(n[at], 1, 16) - 1);
}

bool str_at(const std::vector<Arg>& args, std::size_t at) { return at < args.size() && args[at].is_str(); }

}  // namespace

std::vector<std::int64_t> leading_numbers(const std::vector<Arg>& args) {
    std::vector<std::int64_t> out;
    for (const Arg& a : args) {
        if (a.is_int()) {
            out.push_back(a.i);
        } else if (a.is_float() && std::isfinite(a.f)) {
            out.push_back(rounded(a.f));
        } else {
            // Stopping here instead of skipping keeps each number at its argument's index: 60,
            // "x", 100 gives just 60, not 100 as a velocity.
            break;
        }
    }
    return out;
}

bool needs_own_user(const Ask::Request& request) {
    // The rule is a list of exceptions, so a type added to Request needs the program's own user
    // until it is named there.
    return std::visit([](const auto& r) { return NEEDS_OWN_USER<std::decay_t<decltype(r)>>; }, request);
}

std::optional<Answer> refusal_answer(const Ask::Request& request, std::string_view why) {
    const Arg reason = Arg::Str(std::string(why));
    // The chain is resolved for each request type at compile time; a type without a branch of its
    // own falls to the last one and gets no answer.
    return std::visit(
        [&](const auto& r) -> std::optional<Answer> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, RenderAsk>) {
                return Answer{"/qv/rendered", r.answer_args("error", why)};
            } else if constexpr (std::is_same_v<R, PresetAsk>) {
                return Answer{"/qv/preset_error", {Arg::Str(r.name), reason}};
            } else if constexpr (std::is_same_v<R, Ask::Space>) {
                return Answer{"/qv/space_error", {Arg::Str(r.name), reason}};
            } else if constexpr (std::is_same_v<R, ChannelsAsk>) {
                return Answer{"/qv/channels_set", {Arg::Str(fmt::format("Nothing changed: {}", why))}};
            } else if constexpr (std::is_same_v<R, Ask::MakeVideo>) {
                return Answer{"/qv/video", {Arg::Str("failed"), Arg::Int(0), reason}};
            } else if constexpr (std::is_same_v<R, Ask::PictureColour>) {
                return Answer{"/qv/picture_color", {Arg::Str("failed"), reason}};
            } else {
                return std::nullopt;
            }
        },
        request);
}

Ask::Request ask(const Message& message) {
    const std::string& address = message.address;
    const std::vector<Arg>& a = message.args;
    if (!address.starts_with("/qv/")) return Ask::Ignored{};
    const std::string_view word = std::string_view(address).substr(4);

    if (word == "note_on" || word == "note_off" || word == "cc") {
        // Arguments run key, velocity, channel: note_on 60, 100, 2 gives 0x91, 60, 100. note_off
        // has no velocity, so its channel comes second: 60, 3 gives 0x82, 60, 0.
        const auto n = leading_numbers(a);
        if (word == "note_on" && n.size() >= 2)
            return Ask::Midi{{static_cast<std::uint8_t>(0x90 + channel_at(n, 2)), byte_of(n[0]), byte_of(n[1])}};
        if (word == "note_off" && n.size() >= 1)
            return Ask::Midi{{static_cast<std::uint8_t>(0x80 + channel_at(n, 1)), byte_of(n[0]), 0}};
        if (word == "cc" && n.size() >= 2)
            return Ask::Midi{{static_cast<std::uint8_t>(0xB0 + channel_at(n, 2)), byte_of(n[0]), byte_of(n[1])}};
        return Ask::Ignored{};
    }
    if (word == "all_notes_off") return Ask::AllOff{};
    if (word == "ping") return Ask::Ping{};
    // Naming Request in one branch gives the conditional a single type, to which Ignored converts.
    if (word == "make_video") return str_at(a, 0) ? Ask::Request(Ask::MakeVideo{a}) : Ask::Ignored{};
    if (word == "cancel_video") return Ask::CancelVideo{};
    if (word == "picture_color") return str_at(a, 0) ? Ask::Request(Ask::PictureColour{a}) : Ask::Ignored{};
    if (word == "channels") {
        ChannelsAsk c;
        std::vector<std::uint8_t> channels;
        // One bad argument voids the whole list: 1, 2, 17 sets no channels, not the first two. An
        // empty list starts as false, since the loop would otherwise leave it true.
        bool all = !a.empty();
        for (const Arg& arg : a) {
            auto ch = channel_arg(arg);
            if (!ch) {
                all = false;
                break;
            }
            channels.push_back(*ch);
        }
        if (all) c.channels = std::move(channels);
        // Returned even without channels, so that the handler can tell a bad list from no request.
        return c;
    }
    if (word == "space") return str_at(a, 0) ? Ask::Request(Ask::Space{a[0].s}) : Ask::Ignored{};
    if (word == "limiting") {
        const auto n = leading_numbers(a);
        if (n.empty()) return Ask::Ignored{};
        // The number is already rounded: 0.4 turns limiting off and 0.5 turns it on.
        return Ask::Limiting{n[0] != 0};
    }
    if (word == "presets") return PresetAsk{PresetAsk::Kind::List, {}, number_of(a, 0), false, {}};
    if (word == "preset") {
        if (!str_at(a, 0)) return Ask::Ignored{};
        // A missing third argument, a text, or a number below 1 such as 0.9 does not force.
        const bool force = a.size() > 2 && is_number(a[2]) && value_of(a[2]) >= 1;
        return PresetAsk{PresetAsk::Kind::Set, a[0].s, number_of(a, 1), force, {}};
    }
    if (word == "level") {
        if (a.size() < 2 || !is_number(a[0])) return Ask::Ignored{};
        const auto ch = channel_arg(a[1]);
        if (!ch) return Ask::Ignored{};
        // The level is clamped, so 20 becomes 12, whereas a bad channel above drops the request.
        return Level{*ch, static_cast<float>(std::clamp(value_of(a[0]), -60.0, 12.0))};
    }
    if (word == "render") {
        if (!str_at(a, 0) || !str_at(a, 1)) return Ask::Ignored{};
        RenderAsk r;
        r.midi = a[0].s;
        r.out = a[1].s;
        r.id = number_of(a, 2);
        if (a.size() > 3 && is_number(a[3])) {
            const double rate = value_of(a[3]);
            // A rate out of range is not clamped; the field keeps its default, as it does when the
            // argument is missing. The level below is clamped instead.
            if (rate >= 8000 && rate <= 192000) r.rate = rate;
        }
        if (a.size() > 4 && is_number(a[4])) r.level = static_cast<float>(std::clamp(value_of(a[4]), -60.0, 12.0));
        return r;
    }
    return Ask::Ignored{};
}

}  // namespace rhombel::osc
