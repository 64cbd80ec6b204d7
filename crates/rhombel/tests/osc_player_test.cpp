// The OSC server on a real player in host mode: a note in a bundle 2 s ahead is heard 2 s
// of frames after the note sent beside it, in what the host renders.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "rhombel/osc/codec.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/osc/timing.hpp"

namespace rhombel::osc {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> be(std::uint64_t v, int bytes) {
    std::vector<std::uint8_t> out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// "#bundle", the time tag, then each element with its size.
std::vector<std::uint8_t> bundle(std::uint64_t tag, const std::vector<std::vector<std::uint8_t>>& elements) {
    std::vector<std::uint8_t> out = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    auto t = be(tag, 8);
    out.insert(out.end(), t.begin(), t.end());
    for (const auto& e : elements) {
        auto n = be(e.size(), 4);
        out.insert(out.end(), n.begin(), n.end());
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

THREADED_TEST(OscPlayer, ABundleAheadIsHeardAtItsTime) {
    constexpr std::uint32_t RATE = 48000;
    auto log = std::make_shared<test_support::ClickLog>();
    auto player = player::Player::start(std::make_unique<test_support::ClickEngine>(log), 0.0, player::HOST, RATE);
    ASSERT_TRUE(player) << player.error();
    auto server = listen(*player, 0, "Rhombel");
    ASSERT_TRUE(server) << server.error();

    const double ntp = unix_now() + NTP_UNIX_OFFSET + 2.0;
    const std::uint64_t tag =
        (static_cast<std::uint64_t>(ntp) << 32) | static_cast<std::uint64_t>((ntp - std::floor(ntp)) * 0x1p32);
    const auto now_note = encode("/qv/note_on", std::vector<Arg>{Arg::Int(40), Arg::Int(100)});
    const auto later_note = encode("/qv/note_on", std::vector<Arg>{Arg::Int(38), Arg::Int(100)});
    auto peer = *sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(peer.send_to(bundle(1, {now_note, bundle(tag, {later_note})}),
                             sys::linux::SocketAddress::loopback(server->port)));
    for (int i = 0; i < 400 && server->messages->load() < 2; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server->messages->load(), 2u);

    // Render three seconds and find the two clicks.
    std::vector<float> left(1024), right(1024);
    std::vector<std::uint64_t> clicks;
    for (std::uint64_t frame = 0; frame < std::uint64_t{3} * RATE; frame += left.size()) {
        player->host_render->render(left, right);
        for (std::size_t k = 0; k < left.size(); ++k)
            if (left[k] > 0.25f) clicks.push_back(frame + k);
    }
    ASSERT_EQ(clicks.size(), 2u);
    // The delay is measured when the datagram is read, so it can be short by the time the
    // datagram waited; never long.
    const double apart = static_cast<double>(clicks[1] - clicks[0]) / RATE;
    EXPECT_LE(apart, 2.0 + 1e-4);
    EXPECT_GT(apart, 1.8);
}

}  // namespace
}  // namespace rhombel::osc
