#pragma once
// The address table: what one decoded message asks for. Pure functions; any thread.
#include <array>
#include <cstdint>
#include <optional>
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

// The request one message becomes, by its exact address and its arguments; Ignored when
// the address is unknown or the arguments don't serve.
[[nodiscard]] Ask::Request ask(const Message& message);

// The leading numbers: from the first argument on, while each is an Int or a finite
// Float (rounded, halves away from zero, saturated to 64 bits).
[[nodiscard]] std::vector<std::int64_t> leading_numbers(const std::vector<Arg>& args);

}  // namespace rhombel::osc
