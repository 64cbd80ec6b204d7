#pragma once
// A part-render request of the composing program, answered by "/qv/rendered".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel/osc/arg.hpp"

#include "rhombel/sys/linux/udp_socket.hpp"

namespace rhombel::osc {

struct RenderAsk {
    std::string midi;            // the MIDI file's path, as sent (the taker checks it)
    std::string out;             // the path to write, as sent (the taker checks it)
    std::int32_t id = 0;         // the asker's number, 0 when not given
    std::optional<double> rate;  // Hz, only when given within 8000..192000
    std::optional<float> level;  // dB, clamped to -60..12, only when given
    sys::linux::SocketAddress from;

    // Sends "/qv/rendered" (id, state, out path, message) to the asker from a fresh
    // socket; a failure loses the answer silently. Any thread.
    void answer(std::string_view state, std::string_view message) const;
    // The arguments of that answer: the id, the state, the out path as text (bytes that
    // are not UTF-8 replaced by U+FFFD) and the message.
    [[nodiscard]] std::vector<Arg> answer_args(std::string_view state, std::string_view message) const;

    friend bool operator==(const RenderAsk&, const RenderAsk&) = default;
};

}  // namespace rhombel::osc
