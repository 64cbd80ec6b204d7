// Construction of the kit engine: thirteen piece builds on thirteen threads, then the
// parts that sit behind the voices.
#include <pthread.h>

#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rhombel_core/drums/piece_settings.hpp"
#include "rhombel_core/stream/drums/room_setup.hpp"
#include "rhombel_core/stream/room/room.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/drums/speed_span.hpp"

namespace rhombel_core::stream::drums {

namespace {

using rhombel_core::drums::ALL_KINDS;
using rhombel_core::drums::Kind;
using rhombel_core::drums::PieceSettings;

std::atomic<int> failing_build{-1};

void name_thread(Kind kind) noexcept {
    std::string name = "rb-";
    name += rhombel_core::drums::name(kind);
    name.resize(std::min<std::size_t>(name.size(), 15));
    (void)::pthread_setname_np(::pthread_self(), name.c_str());
}

void delete_room(room::Room* room) noexcept { delete room; }

// The thirteen pieces in Kind order, built at once on a thread each, every thread
// started before the first is joined. Fails with "a piece's build" once all have
// ended when one ended abnormally.
Result<std::vector<Sounding>> build_pieces(const PieceSettings& settings, double rate, std::uint64_t seed) {
    constexpr std::size_t COUNT = rhombel_core::drums::KIND_COUNT;
    std::array<std::optional<Sounding>, COUNT> built;
    std::array<bool, COUNT> failed{};
    std::vector<std::thread> threads;
    threads.reserve(COUNT);
    try {
        for (const Kind kind : ALL_KINDS) {
            const auto k = static_cast<std::size_t>(kind);
            threads.emplace_back([&settings, &built, &failed, rate, seed, kind, k] {
                name_thread(kind);
                try {
                    if (failing_build.load() == static_cast<int>(k)) throw std::runtime_error("planted fault");
                    built[k].emplace(build_piece(settings, rate, seed, kind));
                } catch (...) {
                    failed[k] = true;
                }
            });
        }
    } catch (const std::exception& e) {
        // Out of threads or address space (a process under a memory limit): the builds
        // already started are waited for and the engine is not made.
        for (std::thread& t : threads) t.join();
        return fail_text(std::string("cannot start a piece build thread: ") + e.what());
    }
    for (std::thread& t : threads) t.join();
    for (const bool f : failed)
        if (f) return fail_text("a piece's build");
    std::vector<Sounding> voices;
    voices.reserve(COUNT);
    for (auto& v : built) voices.push_back(std::move(*v));
    return voices;
}

// The eight equaliser bands' settings (dB), in band order.
eq::Settings eq_settings(const params::Params& params) {
    eq::Settings bands{};
    for (std::size_t b = 0; b < eq::BAND_COUNT; ++b) bands[b] = params.get(eq::BANDS[b].parameter);
    return bands;
}

}  // namespace

void fail_piece_build_for_tests(std::optional<Kind> kind) noexcept {
    failing_build.store(kind ? static_cast<int>(*kind) : -1);
}

Result<DrumEngine> DrumEngine::make(const params::Params& params, double rate, std::uint64_t seed) {
    const PieceSettings settings = PieceSettings::from_params(params);
    auto voices = build_pieces(settings, rate, seed);
    if (!voices) return std::unexpected(voices.error());
    DrumEngine engine(std::move(*voices), rate, seed);
    // What sits behind the voices: each part is absent when the sound does not ask for
    // it (drum_machine rounding to 0, all bands within 1e-6 dB of 0, reverb_amount 0).
    engine.machine_ = machine::Machine::setup(params, rate, seed, settings.range_db);
    engine.eq_ = eq::Eq::build(eq_settings(params), rate);
    if (auto room = build_room(params, rate, seed))
        engine.room_ = RoomPtr(new room::Room(std::move(*room)), delete_room);
    engine.room_key_ = drums::room_key(params, rate, seed);
    engine.gain_ = output_gain(params);
    return engine;
}

}  // namespace rhombel_core::stream::drums
