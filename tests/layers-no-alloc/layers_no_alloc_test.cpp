// Every operator new made while a layer mixer renders is counted from its first call:
// three layers (two sharing a hall with a room, one delayed), a replaced engine ringing
// out, events routed every call, in piece mode on the layer pool and in whole blocks on
// kept threads; and engine changes on the render thread with what they need made ready
// beforehand.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/disposal.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_core/stream/room/room.hpp"

#include "support/counting_new.hpp"

namespace {

using rhombel_core::midi::EventKind;
using namespace rhombel_core::stream;
using namespace rhombel_core::stream::layers;

// An engine that allocates nothing itself: up to 16 decaying tones, 64 queued events.
class FixedEngine final : public Engine {
public:
    explicit FixedEngine(std::optional<TakenRoom> room = std::nullopt) : room_(std::move(room)) {}
    void event(std::size_t offset, EventKind kind) noexcept override {
        if (pending_count_ < pending_.size()) pending_[pending_count_++] = {offset, kind};
    }
    void process(std::span<float> l, std::span<float> r) noexcept override { render(l, r, BLOCK); }
    bool pieces() const noexcept override { return true; }
    void process_piece(std::span<float> l, std::span<float> r) noexcept override {
        render(l, r, std::min(l.size(), BLOCK));
    }
    bool idle() const noexcept override { return active_voices() == 0; }
    std::size_t active_voices() const noexcept override {
        std::size_t n = 0;
        for (double v : level_) n += v > 0;
        return n;
    }
    std::optional<TakenRoom> take_room() override {
        if (!room_) return std::nullopt;
        std::optional<TakenRoom> t = std::move(room_);
        room_.reset();
        return t;
    }

private:
    struct Pending {
        std::size_t offset;
        EventKind kind;
    };
    void render(std::span<float> l, std::span<float> r, std::size_t n) noexcept {
        for (std::size_t e = 0; e < pending_count_; ++e)
            if (pending_[e].kind.is_note_on() && pending_[e].kind.velocity() > 0)
                level_[next_++ % level_.size()] = pending_[e].kind.velocity() / 127.0;
        pending_count_ = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0;
            for (double& v : level_) {
                s += v;
                v = v < 1e-4 ? 0.0 : v * 0.9995;
            }
            l[i] = static_cast<float>(s);
            r[i] = static_cast<float>(-s);
        }
    }
    std::optional<TakenRoom> room_;
    std::array<Pending, 64> pending_{};
    std::size_t pending_count_ = 0;
    std::array<double, 16> level_{};
    std::size_t next_ = 0;
};

TakenRoom room(const char* key) {
    std::vector<float> h(6000);
    rhombel_core::SplitMix64 r(3);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = static_cast<float>((2 * r.next_f64() - 1) * std::exp(-6.9 * double(i) / double(h.size())));
    const std::span<const float> spans[2] = {h, h};
    TakenRoom t;
    t.room = {new room::Room(spans, 0.4, 48000), [](room::Room* p) { delete p; }};
    t.room_key = key;
    t.gain = 0.8f;
    return t;
}

THREADED_TEST(NoAlloc, LayerMixerRendersWithoutAllocating) {
    for (const bool pieces : {true, false}) {
        SCOPED_TRACE(pieces ? "pieces on the pool" : "whole blocks");
        LayerPool pool(3);
        LayerMix m(48000, &pool);
        m.set_disposal(std::make_shared<Disposal>(64, std::chrono::milliseconds(0)));
        if (pieces) {
            ASSERT_TRUE(m.pieces());
        }
        m.set(0, std::make_unique<FixedEngine>(room("a")), LayerSettings{0, 0, 0x0001, 0, 0});
        m.set(1, std::make_unique<FixedEngine>(room("b")), LayerSettings{-3, 0, 0x0002, 1, 0});
        m.set(2, std::make_unique<FixedEngine>(), LayerSettings{-6, 30, 0x0004, -1, 0});
        m.set(2, std::make_unique<FixedEngine>(), LayerSettings{-6, 30, 0x0004, -1, 0});  // one rings out
        m.room_mask = 0b011;
        rhombel_core::SplitMix64 rng(5);
        std::vector<float> l(BLOCK), r(BLOCK);
        const std::size_t sizes[] = {1024, 256, 100, 1};
        auto play = [&](int calls) {
            for (int c = 0; c < calls; ++c) {
                const std::size_t n = pieces ? sizes[c % 4] : BLOCK;
                for (std::uint8_t ch = 0; ch < 3; ++ch) {
                    const auto key = static_cast<std::uint8_t>(40 + rng.next_u64() % 40);
                    m.event_on(rng.next_u64() % n, ch, EventKind::NoteOn(key, 100));
                    m.event_on(rng.next_u64() % n, ch, EventKind::NoteOff(key));
                    m.event_on(0, ch, EventKind::Sustain(static_cast<std::uint8_t>(c % 128)));
                }
                if (c == 40) m.room_slot = 1;  // a crossfade between the halls
                if (pieces)
                    m.process_piece(std::span<float>(l).first(n), std::span<float>(r).first(n));
                else
                    m.process(l, r);
            }
        };
        // The mixer was prepared when it was built and its engines installed (buffers,
        // lists, threads): counting starts with the first call.
        g_news = 0;
        g_counting = true;
        play(340);
        g_counting = false;
        EXPECT_EQ(g_news.load(), 0u);
    }
}

THREADED_TEST(NoAlloc, PreparedEngineChangesAllocateNothingOnTheRenderThread) {
    // In piece mode, as a plug-in renders: engines with rooms of new and repeated keys go
    // into the slots, more are retired than the ring-outs have room for, and halls whose
    // rooms still ring fill the places, all between calls that render.
    LayerPool pool(2);
    LayerMix m(48000, &pool);
    m.set_disposal(std::make_shared<Disposal>(1024, std::chrono::milliseconds(0)));
    ASSERT_TRUE(m.pieces());
    m.set(0, std::make_unique<FixedEngine>(room("a")), LayerSettings{0, 0, 0x0001, 0, 0});
    constexpr std::size_t CHANGES = 40;
    const char* keys[] = {"a", "b", "c", "d", "e", "f", "g"};
    std::vector<LayerMix::Prepared> ready;
    std::vector<std::unique_ptr<Ringing>> records;
    for (std::size_t i = 0; i < CHANGES; ++i) {
        ready.push_back(LayerMix::prepare(i % 5 == 4 ? std::make_unique<FixedEngine>()
                                                     : std::make_unique<FixedEngine>(room(keys[i % 7]))));
        records.push_back(LayerMix::ring_record());
    }
    std::vector<float> l(BLOCK), r(BLOCK);
    auto render = [&](int calls) {
        for (int c = 0; c < calls; ++c) {
            for (std::uint8_t ch = 0; ch < 5; ++ch) m.event_on(0, ch, EventKind::NoteOn(50, 100));
            m.process_piece(std::span<float>(l).first(128), std::span<float>(r).first(128));
        }
    };
    render(4);

    g_news = 0;
    g_counting = true;
    for (std::size_t i = 0; i < CHANGES; ++i) {
        const std::size_t slot = i % SLOTS;
        m.set(slot, std::move(ready[i]), LayerSettings{-3, i % 3 == 0 ? 20.0f : 0.0f, 0xFFFF, 0, 0});
        if (i % 3 == 2) m.retire((slot + 2) % SLOTS, i % 2 == 0, records[i]);
        m.room_mask = static_cast<std::uint8_t>(i % 32);
        m.room_slot = slot;
        render(i % 4);
    }
    render(100);
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);
    EXPECT_LE(m.ringing.size(), RINGING_RESERVED);
}

}  // namespace
