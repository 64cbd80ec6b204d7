// Four busy layers in the layer mixer, rendered in 1024-frame pieces on the layer pool
// with one and with three threads, and in whole blocks on the mixer's kept threads:
// first a modal engine per layer (banks of decaying resonators, notes arriving all the
// time), then four kit engines playing a groove each. Reports the real-time factor
// (audio time / render time) and the worst block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"

namespace {

using rhombel_core::midi::EventKind;
using namespace rhombel_core::stream;
using namespace rhombel_core::stream::layers;

constexpr double RATE = 48000;
constexpr std::size_t MODES = 48;   // resonators per note
constexpr std::size_t VOICES = 12;  // notes kept sounding per layer

// Each note-on starts a bank of damped two-pole resonators in double precision.
class ModalEngine final : public Engine {
public:
    explicit ModalEngine(std::uint64_t seed) : rng_(seed) {
        voices_.reserve(VOICES);
        pending_.reserve(64);
    }
    void event(std::size_t offset, EventKind kind) noexcept override { pending_.push_back({offset, kind}); }
    void process(std::span<float> l, std::span<float> r) noexcept override { render(l.data(), r.data(), BLOCK); }
    bool pieces() const noexcept override { return true; }
    void process_piece(std::span<float> l, std::span<float> r) noexcept override {
        render(l.data(), r.data(), std::min(l.size(), BLOCK));
    }
    bool idle() const noexcept override { return voices_.empty(); }
    std::size_t active_voices() const noexcept override { return voices_.size(); }

private:
    struct Voice {
        double c[MODES], rr[MODES], y1[MODES], y2[MODES];
    };
    struct Pending {
        std::size_t offset;
        EventKind kind;
    };

    void strike(Voice& v, EventKind k) noexcept {
        const double base = 40.0 * std::pow(2.0, (k.key() - 21) / 24.0);
        for (std::size_t m = 0; m < MODES; ++m) {
            const double f = base * (1.0 + double(m) * (1.3 + 0.2 * rng_.next_f64()));
            const double w = 2.0 * M_PI * std::min(f, 20000.0) / RATE;
            const double rad = std::exp(-6.9 / ((0.3 + 2.0 * rng_.next_f64()) * RATE));
            v.c[m] = 2.0 * rad * std::cos(w);
            v.y1[m] = k.velocity() / 127.0 * std::sin(w) / double(MODES);
            v.y2[m] = 0.0;
            v.rr[m] = rad * rad;
        }
    }

    void render(float* l, float* r, std::size_t n) noexcept {
        for (const auto& p : pending_) {
            if (p.kind.tag != EventKind::Tag::NoteOn || p.kind.velocity() == 0) continue;
            if (voices_.size() == VOICES) voices_.erase(voices_.begin());
            voices_.emplace_back();
            strike(voices_.back(), p.kind);
        }
        pending_.clear();
        std::fill_n(mix_, n, 0.0);
        for (auto& v : voices_)
            for (std::size_t m = 0; m < MODES; ++m) {
                double y1 = v.y1[m], y2 = v.y2[m];
                const double c = v.c[m], rr = v.rr[m];
                for (std::size_t i = 0; i < n; ++i) {
                    const double y = c * y1 - rr * y2;
                    mix_[i] += y;
                    y2 = y1;
                    y1 = y;
                }
                v.y1[m] = y1;
                v.y2[m] = y2;
            }
        for (std::size_t i = 0; i < n; ++i) l[i] = r[i] = static_cast<float>(mix_[i]);
    }

    rhombel_core::SplitMix64 rng_;
    std::vector<Voice> voices_;
    std::vector<Pending> pending_;
    double mix_[BLOCK] = {};
};

// threads = 0: whole blocks on the mixer's kept threads; else pieces on a pool.
void busy_layers(benchmark::State& state, std::size_t layers) {
    const auto threads = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<LayerPool> pool = threads > 0 ? std::make_unique<LayerPool>(threads) : nullptr;
    LayerMix mix(RATE, pool.get());
    if (pool) (void)mix.pieces();
    for (std::size_t s = 0; s < layers; ++s)
        mix.set(s, std::make_unique<ModalEngine>(s + 1), LayerSettings{-6, float(s), std::uint16_t(1u << s), 0, 0});
    std::vector<float> l(BLOCK), r(BLOCK);
    rhombel_core::SplitMix64 rng(9);
    auto feed = [&] {
        for (std::size_t ch = 0; ch < layers; ++ch)
            mix.event_on(rng.next_u64() % BLOCK, std::uint8_t(ch),
                         EventKind::NoteOn(std::uint8_t(30 + rng.next_u64() % 60), 100));
    };
    for (std::size_t i = 0; i < VOICES; ++i) {  // warm up: every layer at its full voice count
        feed();
        pool ? mix.process_piece(l, r) : mix.process(l, r);
    }
    double worst = 0, total = 0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        feed();
        const auto t0 = std::chrono::steady_clock::now();
        pool ? mix.process_piece(l, r) : mix.process(l, r);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(l.data());
        worst = std::max(worst, dt);
        total += dt;
        ++blocks;
    }
    const double audio = double(blocks * BLOCK) / RATE;
    state.counters["realtime_x"] = audio / total;
    state.counters["worst_block_ms"] = worst * 1e3;
    state.counters["mean_block_ms"] = total / double(blocks) * 1e3;
    state.counters["budget_ms"] = double(BLOCK) / RATE * 1e3;
}
void four_busy_layers(benchmark::State& state) { busy_layers(state, 4); }
// The same work with one layer: what a single engine costs on the calling thread.
void one_busy_layer(benchmark::State& state) { busy_layers(state, 1); }
BENCHMARK(four_busy_layers)
    ->ArgName("pool_threads")
    ->Arg(1)
    ->Arg(3)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(one_busy_layer)->ArgName("pool_threads")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four kit engines of the default sound (each with its room, adopted as a hall), each
// playing sixteenth hi-hats, kick, snare, ride and a tom now and then on its channel.
void four_kit_layers(benchmark::State& state) {
    using rhombel_core::stream::drums::DrumEngine;
    const auto threads = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<LayerPool> pool = threads > 0 ? std::make_unique<LayerPool>(threads) : nullptr;
    LayerMix mix(RATE, pool.get());
    if (pool) (void)mix.pieces();
    for (std::size_t s = 0; s < 4; ++s) {
        auto built = DrumEngine::make(rhombel_core::params::Params(), RATE, 42);
        if (!built) {
            state.SkipWithError(built.error().c_str());
            return;
        }
        mix.set(s, std::make_unique<DrumEngine>(std::move(*built)), LayerSettings{-6, 0, std::uint16_t(1u << s), 0, 0});
    }
    std::vector<float> l(BLOCK), r(BLOCK);
    std::size_t block = 0;
    auto feed = [&] {
        // 1024 frames at 120 bpm is close to a sixteenth; one step per block.
        const std::size_t step = block++ % 16;
        for (std::uint8_t ch = 0; ch < 4; ++ch) {
            auto on = [&](int key, int vel) {
                mix.event_on(std::size_t{ch} * 100, ch, EventKind::NoteOn(std::uint8_t(key), std::uint8_t(vel)));
            };
            on(42, 70);
            if (step % 4 == 0) on(36, 120);
            if (step == 4 || step == 12) on(38, 110);
            if (step % 8 == 2) on(51, 85);
            if (step == 13) on(45 + ch, 100);
        }
    };
    for (int i = 0; i < 64; ++i) {  // warm up: pieces ringing, rooms filled
        feed();
        pool ? mix.process_piece(l, r) : mix.process(l, r);
    }
    double worst = 0, total = 0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        feed();
        const auto t0 = std::chrono::steady_clock::now();
        pool ? mix.process_piece(l, r) : mix.process(l, r);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(l.data());
        worst = std::max(worst, dt);
        total += dt;
        ++blocks;
    }
    const double audio = double(blocks * BLOCK) / RATE;
    state.counters["realtime_x"] = audio / total;
    state.counters["worst_block_ms"] = worst * 1e3;
    state.counters["mean_block_ms"] = total / double(blocks) * 1e3;
}
BENCHMARK(four_kit_layers)
    ->ArgName("pool_threads")
    ->Arg(1)
    ->Arg(3)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2000);

}  // namespace
