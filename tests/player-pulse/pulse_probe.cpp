// A small program the sound-server tests drive: it plays through a player in shared (or
// silent) mode and prints what the player's records show, so a script can compare them
// with what the server itself saw.
//
//   pulse_probe play SECONDS [MODE]   a sine from the first frame, one line of figures
//                                     every 100 ms, then a summary line; SIGINT or
//                                     SIGTERM ends it early the same way
//   pulse_probe start MODE            only Player::start: its output name or its error
//   pulse_probe open RATE             one shared-stream open at RATE: the device or error
//   pulse_probe bench SECONDS [DELAY] notes every 50 ms on the kit at DELAY seconds
//                                     (0.02 unless given); the dropouts, late notes,
//                                     priorities and render time per block at the end
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "rhombel/devices/install.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/shared_out/shared_stream.hpp"

namespace {

using rhombel::player::Player;

std::atomic<bool> stop_asked{false};

void on_signal(int) { stop_asked.store(true); }

// A steady sine of 0.3 at 441 Hz: easy to align and compare sample by sample.
class Sine final : public rhombel_core::stream::Engine {
public:
    explicit Sine(double rate) : step_(2.0 * M_PI * 441.0 / rate) {}
    void event(std::size_t, rhombel_core::midi::EventKind) noexcept override {}
    void process(std::span<float> l, std::span<float> r) noexcept override { process_piece(l, r); }
    bool pieces() const noexcept override { return true; }
    void process_piece(std::span<float> l, std::span<float> r) noexcept override {
        for (std::size_t k = 0; k < l.size(); ++k) {
            l[k] = static_cast<float>(0.3 * std::sin(phase_));
            r[k] = static_cast<float>(0.2 * std::sin(phase_ * 0.5));
            phase_ += step_;
        }
    }
    bool idle() const noexcept override { return false; }
    std::size_t active_voices() const noexcept override { return 1; }
    void prefetch(std::uint8_t, std::uint8_t) noexcept override {}
    void forget_announced() noexcept override {}
    std::size_t notes_ahead() const noexcept override { return 0; }
    rhombel_core::stream::Parts take_parts() noexcept override { return {}; }
    rhombel_core::stream::Parts last_piece() const noexcept override { return {}; }
    void prefetch_on(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    void event_on(std::size_t, std::uint8_t, rhombel_core::midi::EventKind) noexcept override {}
    rhombel_core::stream::layers::LayerMix* layers() noexcept override { return nullptr; }
    std::optional<rhombel_core::stream::TakenRoom> take_room() override { return std::nullopt; }

private:
    double step_, phase_ = 0.0;
};

void figures(const Player& p, const char* what) {
    const auto& s = *p.stats;
    std::printf("%s taken=%llu pulled=%llu callbacks=%llu largest=%llu underruns=%llu late=%llu\n", what,
                (unsigned long long)p.clock->taken.load(), (unsigned long long)s.pulled.load(),
                (unsigned long long)s.callbacks.load(), (unsigned long long)s.largest_pull.load(),
                (unsigned long long)s.underruns.load(), (unsigned long long)s.late_notes.load());
    std::fflush(stdout);
}

int play(double seconds, std::uint32_t mode) {
    auto rate = rhombel::player::output_rate(mode, 0);
    if (!rate) return std::printf("error %s\n", rate.error().c_str()), 1;
    auto p = Player::start(std::make_unique<Sine>(*rate), 0.02, mode, 0);
    if (!p) return std::printf("error %s\n", p.error().c_str()), 1;
    p->stats->level_db = -6.0f;  // unity gain, so the tap and the sink hold the sine as made
    std::printf("started name=%s rate=%.0f ahead=%llu raised=%d pieces=%d\n", p->output_name.c_str(), *rate,
                (unsigned long long)p->ahead, p->raised.has_value(), p->pieces);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1;
         !stop_asked.load() && std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds); ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * i));
        figures(*p, "tick");
    }
    figures(*p, "end");
    return 0;
}

int start_only(std::uint32_t mode) {
    auto p = Player::start(std::make_unique<Sine>(48000), 0.02, mode, 0);
    if (!p) return std::printf("error %s\n", p.error().c_str()), 1;
    std::printf("started name=%s\n", p->output_name.c_str());
    return 0;
}

int open_once(double rate) {
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto opened = rhombel::shared_out::open_shared(
        rate, [](std::span<float> out, std::size_t) { std::fill(out.begin(), out.end(), 0.0f); }, failed);
    if (!opened) return std::printf("error %s\n", opened.error().c_str()), 1;
    std::printf("opened name=%s\n", opened->name.c_str());
    return 0;
}

int bench(double seconds, double delay) {
    auto rate = rhombel::player::output_rate(rhombel::player::SHARED, 0);
    if (!rate) return std::printf("error %s\n", rate.error().c_str()), 1;
    auto params = rhombel::player_preset("default");
    if (!params) return std::printf("error %s\n", params.error().c_str()), 1;
    auto engine = rhombel::EngineSpec{*params}.build(*rate);
    if (!engine) return std::printf("error %s\n", engine.error().c_str()), 1;
    auto p = Player::start(std::move(*engine), delay, rhombel::player::SHARED, 0);
    if (!p) return std::printf("error %s\n", p.error().c_str()), 1;
    std::printf("started name=%s ahead=%llu pieces=%d\n", p->output_name.c_str(), (unsigned long long)p->ahead,
                p->pieces);
    const std::uint8_t keys[] = {36, 38, 42, 46, 45, 49, 51, 38};
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds); ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(50 * i));
        const auto when = p->clock->now() + p->ahead;
        (void)p->events.send({when, 9, rhombel_core::midi::EventKind::NoteOn(keys[i % 8], 40 + (i * 37) % 87)});
        (void)p->events.send({when + 2400, 9, rhombel_core::midi::EventKind::NoteOff(keys[i % 8])});
    }
    figures(*p, "end");
    // Where the dropouts fell, in seconds of the stream: at the start, spread out or in a burst.
    const auto at = p->stats->take_underruns();
    if (!at.empty()) {
        std::printf("underruns at (s):");
        for (std::size_t i = 0; i < at.size() && i < 40; ++i)
            std::printf(" %.3f", static_cast<double>(at[i]) / p->clock->rate);
        std::printf("%s\n", at.size() > 40 ? " ..." : "");
    }
    const auto blocks = p->stats->blocks.summary();
    const double period_ms = static_cast<double>(p->stats->block_frames.load()) / p->clock->rate * 1000.0;
    std::printf("render thread: %s; output thread: %s\nrender time per block: %s over %llu blocks\n",
                rhombel::player::priority_text(p->stats->render_priority.load()).c_str(),
                rhombel::player::priority_text(p->stats->output_priority.load()).c_str(),
                rhombel::player::block_text(blocks, period_ms).c_str(), (unsigned long long)blocks.blocks);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    rhombel::devices::install();
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "play" && argc > 2)
        return play(std::atof(argv[2]), argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 0);
    if (what == "start" && argc > 2) return start_only(static_cast<std::uint32_t>(std::atoi(argv[2])));
    if (what == "open" && argc > 2) return open_once(std::atof(argv[2]));
    if (what == "bench" && argc > 2) return bench(std::atof(argv[2]), argc > 3 ? std::atof(argv[3]) : 0.02);
    std::fprintf(stderr, "usage: pulse_probe play SECONDS [MODE] | start MODE | open RATE | bench SECONDS [DELAY]\n");
    return 2;
}
