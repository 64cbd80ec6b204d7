// Render cost of the player's renderer per block (128 and 1024 frames): with a null
// engine, and with three fading engines behind the newest. Event handling, the fade
// gains, the level stage and the limiter are all in the figure; the engines cost nothing.
#include <memory>

#include <benchmark/benchmark.h>

#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/renderer.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace {

class NullEngine final : public rhombel_core::stream::Engine {
public:
    void event(std::size_t, rhombel_core::midi::EventKind) noexcept override {}
    void process(std::span<float> l, std::span<float> r) noexcept override { process_piece(l, r); }
    bool pieces() const noexcept override { return true; }
    void process_piece(std::span<float> l, std::span<float> r) noexcept override {
        for (std::size_t k = 0; k < l.size(); ++k) l[k] = r[k] = 0.0f;
    }
    bool idle() const noexcept override { return false; }
    std::size_t active_voices() const noexcept override { return 0; }
    void prefetch(std::uint8_t, std::uint8_t) noexcept override {}
    void forget_announced() noexcept override {}
    std::size_t notes_ahead() const noexcept override { return 0; }
    rhombel_core::stream::Parts take_parts() noexcept override { return {}; }
    rhombel_core::stream::Parts last_piece() const noexcept override { return {}; }
    void prefetch_on(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    void event_on(std::size_t, std::uint8_t, rhombel_core::midi::EventKind) noexcept override {}
    rhombel_core::stream::layers::LayerMix* layers() noexcept override { return nullptr; }
    std::optional<rhombel_core::stream::TakenRoom> take_room() override { return std::nullopt; }
};

void BM_RenderBlock(benchmark::State& state) {
    using namespace rhombel::player;
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto fading = static_cast<std::size_t>(state.range(1));
    auto [etx, erx] = channel<TimedEvent>(1024);
    auto [ctx, crx] = channel<Cmd>(16);
    auto [rtx, rrx] = channel<Rec>(16);
    auto stats = std::make_shared<Stats>();
    Renderer r(std::make_unique<NullEngine>(), std::move(erx), std::move(crx), 48000, stats, std::make_shared<Keys>(),
               Recorder(std::move(rtx), 48000), frames < 1024, std::make_shared<rhombel_core::stream::Disposal>());
    // Older engines fading over a span far longer than the run.
    for (std::size_t i = 0; i < fading; ++i) {
        r.engines.insert(r.engines.begin(), std::make_unique<NullEngine>());
        r.fades.push_back(Fade{~std::uint64_t{0} / 2, ~std::uint64_t{0} / 4});
    }
    for (auto _ : state) {
        r.take();
        r.render(frames);
        r.done(frames);
        benchmark::DoNotOptimize(r.mix_left[0]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderBlock)
    ->ArgNames({"frames", "fading"})
    ->Args({128, 0})
    ->Args({1024, 0})
    ->Args({128, 3})
    ->Args({1024, 3});

}  // namespace
