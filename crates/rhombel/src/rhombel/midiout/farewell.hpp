#pragma once
// The connections one owner holds to a MIDI port at the same time, one for each use (the
// OSC route's, thru's), leave the instrument silent once between them: the farewell
// (Sink::farewell) goes out through the last of them to close, whichever thread closes it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "rhombel/midiout/port.hpp"

namespace rhombel::midiout {

class Farewells {
public:
    enum class Use : std::uint8_t { Route = 1, Thru = 2 };

    // `port` as the connection for `use`: it sends as the port does; its farewell, said
    // or not when it closes, goes out only when no other connection of its set is still
    // open. A connection for a use whose connection is still open replaces that one: it
    // starts a new set, and the old set says its farewell once its last one closes. The
    // owner's thread; the connection then goes to any one thread.
    [[nodiscard]] std::unique_ptr<Port> connect(std::unique_ptr<Port> port, Use use);

    // The uses whose connections are open: a bit each.
    struct Set {
        std::atomic<unsigned> open{0};
    };

private:
    std::shared_ptr<Set> set_ = std::make_shared<Set>();
};

}  // namespace rhombel::midiout
