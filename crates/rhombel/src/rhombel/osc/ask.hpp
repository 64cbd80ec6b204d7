#pragma once
// The address table: what one decoded message asks for. Pure functions; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "rhombel/osc/arg.hpp"
#include "rhombel/osc/channels_ask.hpp"
#include "rhombel/osc/level.hpp"
#include "rhombel/osc/preset_ask.hpp"
#include "rhombel/osc/render_ask.hpp"

namespace rhombel::osc {

struct Ask {
    // A channel message: (status kind 0x80, 0x90 or 0xB0) + channel, two data bytes.
    struct Midi {
        std::array<std::uint8_t, 3> bytes{};
        friend bool operator==(const Midi&, const Midi&) = default;
    };
    struct AllOff {
        friend bool operator==(const AllOff&, const AllOff&) = default;
    };
    struct Ping {
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct MakeVideo {
        std::vector<Arg> args;
        friend bool operator==(const MakeVideo&, const MakeVideo&) = default;
    };
    struct CancelVideo {
        friend bool operator==(const CancelVideo&, const CancelVideo&) = default;
    };
    struct PictureColour {
        std::vector<Arg> args;
        friend bool operator==(const PictureColour&, const PictureColour&) = default;
    };
    struct Space {
        std::string name;
        friend bool operator==(const Space&, const Space&) = default;
    };
    struct Limiting {
        bool on = false;
        friend bool operator==(const Limiting&, const Limiting&) = default;
    };
    struct Ignored {
        friend bool operator==(const Ignored&, const Ignored&) = default;
    };
    // Preset and render requests carry no asker yet; the listener adds it.
    using Request = std::variant<Ignored, Midi, AllOff, Ping, MakeVideo, CancelVideo, PictureColour, RenderAsk,
                                 ChannelsAsk, Level, PresetAsk, Space, Limiting>;
};

// Whether carrying out a request of this kind reads or writes files, or changes what the
// program does (its sound, slots, levels, videos, where the limiting reports go): such
// requests are taken only from a socket of the user the program runs as. Notes,
// controllers, all-off and pings are open to every program on the machine.
template <class R>
inline constexpr bool NEEDS_OWN_USER = !(std::is_same_v<R, Ask::Ignored> || std::is_same_v<R, Ask::Midi> ||
                                         std::is_same_v<R, Ask::AllOff> || std::is_same_v<R, Ask::Ping>);

[[nodiscard]] bool needs_own_user(const Ask::Request& request);

// An answer to send: an address and its arguments.
struct Answer {
    std::string address;
    std::vector<Arg> args;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// What tells the asker that its request was refused for the reason `why`, for the
// requests whose answers have a form that carries an error: "/qv/rendered" (error),
// "/qv/preset_error" (the name asked for, empty for a list), "/qv/space_error",
// "/qv/channels_set" (nothing changed), "/qv/video" (failed) and "/qv/picture_color"
// (failed). None for the others (levels, limiting, cancelling a video, and the requests
// open to everyone).
[[nodiscard]] std::optional<Answer> refusal_answer(const Ask::Request& request, std::string_view why);

// The request one message becomes, by its exact address and its arguments; Ignored when
// the address is unknown or the arguments don't serve.
[[nodiscard]] Ask::Request ask(const Message& message);

// The leading numbers: from the first argument on, while each is an Int or a finite
// Float (rounded, halves away from zero, saturated to 64 bits).
[[nodiscard]] std::vector<std::int64_t> leading_numbers(const std::vector<Arg>& args);

}  // namespace rhombel::osc
