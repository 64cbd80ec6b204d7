#pragma once
// The news owed to whoever asked for a song video from outside the window (the composing
// program, by OSC or on the command line): "/qv/video" messages of a state, a number and
// a text.
#include <cstdint>
#include <optional>
#include <string_view>

#include "rhombel/sys/linux/udp_socket.hpp"

namespace rhombel::video::hand {

// One request's news: any number of "started" and "progress" on the way, then one ending
// ("done", "failed", "cancelled" or "busy"), after which nothing more is sent, whoever ends
// it again. An answer let go without an ending ends "cancelled": its request went with the
// program before a video was made of it. Without an address nothing is ever sent. Moves
// with its request to the job that makes the video; a moved-from answer sends nothing.
// Whoever holds it (the window's thread); sending failures are ignored.
class Answer {
public:
    Answer() = default;
    explicit Answer(std::optional<sys::linux::SocketAddress> to) noexcept : to_(std::move(to)) {}
    Answer(Answer&& other) noexcept;
    Answer& operator=(Answer&& other) noexcept;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer();

    // Whether anyone waits for the news.
    [[nodiscard]] bool asked() const noexcept { return to_.has_value(); }
    [[nodiscard]] const std::optional<sys::linux::SocketAddress>& to() const noexcept { return to_; }

    // News on the way; nothing once the answer has ended.
    void tell(std::string_view state, std::int32_t value, std::string_view text) const;
    // The last news, sent only the first time.
    void end(std::string_view state, std::int32_t value, std::string_view text);

private:
    std::optional<sys::linux::SocketAddress> to_;
    bool ended_ = false;
};

}  // namespace rhombel::video::hand
