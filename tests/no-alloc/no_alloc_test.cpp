// The room's render path allocates nothing: every operator new made while a room runs,
// in full-block or chunk mode, through sound, rest and waking, is counted.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel_core/cpu.hpp"
#include "rhombel_core/drums/design_piece.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/drums/sounding.hpp"
#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_core/stream/room/room.hpp"

#include "support/counting_new.hpp"

namespace {

using rhombel_core::stream::room::Room;

std::vector<float> decaying_noise(std::size_t n, std::uint64_t seed, double level) {
    rhombel_core::SplitMix64 r(seed);
    std::vector<float> h(n);
    for (std::size_t i = 0; i < n; ++i)
        h[i] = static_cast<float>(level * (2.0 * r.next_f64() - 1.0) * std::exp(-4.0 * double(i) / double(n)));
    return h;
}

TEST(NoAlloc, RoomRunsThroughSoundRestAndWakeWithoutAllocating) {
    // Faint responses with a late stage, so the room rests soon after its input stops.
    std::vector<std::vector<float>> rs;
    for (std::uint64_t s = 1; s <= 4; ++s) rs.push_back(decaying_noise(16384 + 2 * 8192 + 100, s, 1e-7));
    const std::vector<std::span<const float>> spans(rs.begin(), rs.end());
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked);
        Room room(spans, 0.5, 48000);
        const auto sound = decaying_noise(std::size_t{8} * 8192, 9, 1.0);
        std::vector<float> l(sound.size()), r(sound.size());
        const std::size_t sizes[] = {1, 64, 1000, 1024, 333};

        g_news = 0;
        g_counting = true;
        bool slept = false;
        for (int round = 0; round < 3; ++round) {  // sound, then silence until it rests
            for (int pass = 0; pass < 4; ++pass) {
                for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = pass == 0 ? sound[i] : 0.0f;
                std::size_t at = 0, turn = 0;
                while (at < l.size()) {
                    const std::size_t n = chunked ? std::min(sizes[turn++ % 5], l.size() - at) : 1024;
                    room.run({l.data() + at, n}, {r.data() + at, n}, chunked);
                    at += n;
                }
                slept = slept || room.asleep();
            }
        }
        g_counting = false;
        EXPECT_TRUE(slept);
        EXPECT_EQ(g_news.load(), 0u);
    }
}

// A steady stream of strikes on a voice allocates nothing once the hits are made: the
// voice reserves its pulse lists and its force scratch when it is built. Covers pulses,
// free ringing on both kernels, wires, brush sweeps, fades and falling silent.
TEST(NoAlloc, VoiceTakesStrikesAndRendersWithoutAllocating) {
    using rhombel_core::drums::Kind;
    using rhombel_core::stream::drums::Sounding;
    const double fs = 48000;
    for (bool avx2 : {false, true}) {
        if (avx2 && !rhombel_core::cpu::has_avx2()) continue;
        SCOPED_TRACE(avx2);
        rhombel_core::cpu::force_avx2_for_tests(avx2);
        for (Kind kind : {Kind::Snare, Kind::Crash, Kind::HiHatClosed}) {
            const auto piece = rhombel_core::drums::design_piece({}, fs, 3, kind);
            Sounding voice(piece, fs, 5);
            std::uint64_t random = 1;
            std::vector<rhombel_core::drums::Hit> hits;
            hits.reserve(64 + 8 * 20);
            for (int i = 0; i < 64 + 8 * 20; ++i) {
                hits.push_back(voice.piece.hit_at(static_cast<std::uint8_t>(20 + i % 100), i % 6, fs, random));
            }
            std::size_t next = 64;
            std::vector<double> l(1024), r(1024);

            g_news = 0;
            g_counting = true;
            for (std::size_t block = 0; block < 64; ++block) {
                // Flams and rolls: several hits inside one pulse now and then.
                voice.strike(std::move(hits[block]));
                if (block % 8 == 0) {
                    voice.render({l.data(), 3}, {r.data(), 3}, fs);
                    for (int k = 0; k < 20; ++k) voice.strike(std::move(hits[next++]));
                }
                if (block == 20) {  // a brush sweep on the snare
                    voice.brush_in = 0.01;
                    voice.brush_clock = 0;
                }
                if (block == 30) voice.brush_in = 0;
                if (block == 40) {  // a fade-out, then strikes again
                    voice.fade = std::min(voice.fade, 0.9999);
                    voice.fade_keep = std::exp(-6.907 / (0.05 * fs));
                    voice.pushes.clear();
                    voice.band_pushes.clear();
                }
                voice.render(l, r, fs);
            }
            for (int block = 0; block < 600 && !voice.silent; ++block) voice.render(l, r, fs);
            g_counting = false;
            EXPECT_EQ(g_news.load(), 0u) << rhombel_core::drums::name(kind);
        }
        rhombel_core::cpu::force_avx2_for_tests(std::nullopt);
    }
}

THREADED_TEST(NoAlloc, KitEngineLoopAllocatesNothingBeyondItsHits) {
    // A kit with its drum machine (kind 4) and equaliser, counted from its first call.
    // Only the block that strikes the acoustic pieces is left out (a piece's hit is the
    // one thing the loop may allocate); from then on only events that strike no piece
    // arrive, mixed with the machine's own rows.
    using rhombel_core::midi::EventKind;
    using rhombel_core::stream::drums::DrumEngine;
    rhombel_core::params::Params sound;
    ASSERT_TRUE(sound.set("drum_machine", 5));
    ASSERT_TRUE(sound.set("reverb_amount", 0));
    ASSERT_TRUE(sound.set("eq_1k", 3));
    auto made = DrumEngine::make(sound, 16000, 9);
    ASSERT_TRUE(made);
    DrumEngine& kit = *made;
    ASSERT_TRUE(kit.machine().has_value());
    ASSERT_TRUE(kit.has_eq());

    // The pieces render on the process-wide pool: every pool thread started first (a
    // thread allocates once as it starts).
    std::atomic<std::size_t> started{0};
    auto& pool = rhombel_core::stream::layers::layer_pool();
    const std::size_t threads = pool.threads();
    auto job = [&](std::size_t) noexcept {
        started.fetch_add(1);
        while (started.load() < threads) std::this_thread::yield();
    };
    auto mine = [&]() noexcept {
        while (started.load() < threads) std::this_thread::yield();
    };
    pool.scope(threads, job, mine);

    std::vector<float> l(1024), r(1024);
    // Counting starts with the first call, which plays rows of the drum machine.
    g_news = 0;
    g_counting = true;
    std::size_t at = 0;
    for (const std::uint8_t note : {39, 56, 41, 45, 48, 70, 75}) kit.event(at += 40, EventKind::NoteOn(note, 110));
    kit.process(l, r);
    // The acoustic pieces' hits are made uncounted.
    g_counting = false;
    at = 0;
    for (const std::uint8_t note : {36, 38, 42, 46, 49, 51, 57, 52, 55, 37, 53})
        kit.event(at += 40, EventKind::NoteOn(note, 110));
    kit.process(l, r);
    ASSERT_GT(kit.active_voices(), 10u);

    const std::size_t pieces[] = {1024, 300, 1, 77};
    g_counting = true;
    for (std::size_t block = 0; block < 48; ++block) {
        rhombel_core::stream::MEASURING.store(block % 16 < 8);
        kit.event(block % 1024, EventKind::NoteOff(38));
        kit.event(3, EventKind::Sustain(static_cast<std::uint8_t>(block)));
        kit.event(3, EventKind::Sostenuto(64));
        kit.event(5, EventKind::Soft(0));
        kit.event(7, EventKind::Brushes(block % 3 == 0 ? 1 : 127));
        kit.event(9, EventKind::NoteOn(36, 0));
        kit.event(11, EventKind::NoteOn(20, 100));
        kit.event(13, EventKind::NoteOn(static_cast<std::uint8_t>(block % 2 == 0 ? 39 : 56), 90));
        if (block == 10) kit.event(0, EventKind::NoteOn(97, 100));
        if (block == 12) kit.event(50, EventKind::NoteOn(98, 100));
        if (block == 14) kit.event(900, EventKind::NoteOn(99, 100));
        if (block == 30) kit.event(20, EventKind::AllOff());
        const std::size_t n = pieces[block % 4];
        if (n == 1024) {
            kit.process(l, r);
        } else {
            kit.process_piece(std::span<float>(l).first(n), std::span<float>(r).first(n));
        }
        (void)kit.take_parts();
    }
    for (int block = 0; block < 400 && !kit.idle(); ++block) kit.process(l, r);
    g_counting = false;
    rhombel_core::stream::MEASURING.store(false);
    EXPECT_TRUE(kit.idle());
    EXPECT_EQ(g_news.load(), 0u);
}

}  // namespace
