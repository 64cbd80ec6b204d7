// Song video frames: milliseconds per painted frame with about 500 notes on screen, in
// both shapes, and the painter's preparation with and without a blurred backdrop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rhombel/video/draw/painter.hpp"
#include "rhombel/video/make/encode.hpp"

namespace {

using namespace rhombel::video;

// A dense song: 16 notes every 0.0125 s of 0.3..1.3 s, so that about 500 are on screen at
// any moment of the middle part (the look-ahead is 2.6 s or 2.0 s).
song::Song dense_song() {
    song::Song s;
    for (int i = 0; i < 4000; ++i) {
        const double start = i * 0.0125 * 0.5;
        s.notes.push_back({start, start + 0.3 + (i % 11) * 0.1, static_cast<std::uint8_t>(21 + (i * 37) % 88),
                           static_cast<std::uint8_t>(i % 13), static_cast<std::uint8_t>(1 + (i * 7) % 127)});
    }
    s.length = 26.0;
    s.high_channels = true;
    return s;
}

void frame_ms(benchmark::State& state) {
    draw::Look look;
    look.title = "A benchmark title";
    look.second_line = "Second line";
    look.tag = "Made with Rhombel";
    look.landscape = state.range(0) != 0;
    const song::Song song = dense_song();
    auto painter = draw::Painter::make(song, look);
    if (!painter) {
        state.SkipWithError(painter.error().c_str());
        return;
    }
    draw::Picture frame(painter->layout.width, painter->layout.height, 0);
    // Count the notes on screen at the measured time.
    const double t = 12.0;
    std::size_t visible = 0;
    for (const auto& n : song.notes) {
        visible += n.end >= t - 0.05 && n.start <= t + painter->layout.look_ahead ? 1 : 0;
    }
    double dt = 0.0;
    for (auto _ : state) {
        painter->scene(t + dt, frame);
        dt = dt > 1.0 ? 0.0 : dt + 1.0 / 30.0;
        benchmark::DoNotOptimize(frame.bytes.data());
    }
    state.counters["visible_notes"] = static_cast<double>(visible);
}
BENCHMARK(frame_ms)->Arg(0)->Arg(1)->ArgName("landscape")->Unit(benchmark::kMillisecond);

void prepare_ms(benchmark::State& state) {
    draw::Look look;
    look.title = "A benchmark title";
    look.tag = "Made with Lyrandel + Rhombel";
    look.landscape = state.range(0) != 0;
    for (auto _ : state) {
        auto painter = draw::Painter::make(song::Song{}, look);
        benchmark::DoNotOptimize(painter);
    }
}
BENCHMARK(prepare_ms)->Arg(0)->Arg(1)->ArgName("landscape")->Unit(benchmark::kMillisecond);

// One frame of the end card's fade-in over a painted frame (upright, a weight between 0
// and 1): the blend of every byte.
void fade_ms(benchmark::State& state) {
    draw::Look look;
    look.title = "A benchmark title";
    look.tag = "Made with Rhombel";
    const song::Song song = dense_song();
    auto painter = draw::Painter::make(song, look);
    if (!painter) {
        state.SkipWithError(painter.error().c_str());
        return;
    }
    draw::Picture frame(painter->layout.width, painter->layout.height, 0);
    std::vector<std::uint8_t> table;
    for (auto _ : state) {
        painter->scene(song.length + 0.6, frame);
        make::fade_in(frame, painter->card, 0.5, table);
        benchmark::DoNotOptimize(frame.bytes.data());
    }
}
BENCHMARK(fade_ms)->Unit(benchmark::kMillisecond);

}  // namespace
