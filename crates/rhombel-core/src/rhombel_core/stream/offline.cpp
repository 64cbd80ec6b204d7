#include "rhombel_core/stream/offline.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "rhombel_core/db.hpp"
#include "rhombel_core/frames.hpp"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

namespace rhombel_core::stream {
namespace {

constexpr std::uint64_t MAX_COUNT = std::numeric_limits<std::uint64_t>::max();

constexpr double SILENCE = SOUNDING_ABOVE;

// Strikes of one key in one block beyond this many are dropped: a block lasts a few tens
// of milliseconds, and more strikes of one drum than this in that time are a flood, not
// playing, whose work and memory would otherwise follow the file.
constexpr std::uint16_t MOST_STRIKES_PER_KEY = 16;

bool is_pedal(midi::EventKind::Tag t) noexcept {
    using Tag = midi::EventKind::Tag;
    return t == Tag::Sustain || t == Tag::Sostenuto || t == Tag::Soft || t == Tag::Brushes;
}

double done_by(std::uint64_t start, std::uint64_t e) {
    return std::min(static_cast<double>(start) / static_cast<double>(std::max<std::uint64_t>(e, 1)), 1.0);
}

// The render handed on as it goes instead of kept: at most `limit` frames.
struct Handed {
    const std::function<void(std::span<const float>, std::span<const float>)>* take = nullptr;
    std::uint64_t frames = 0;
    std::uint64_t limit = 0;
    std::uint64_t dropped = 0;
};

// Appends n frames of each list.
template <class Out>
void append(Out& out, const float* left, const float* right, std::size_t n) {
    out.left.insert(out.left.end(), left, left + n);
    out.right.insert(out.right.end(), right, right + n);
}

void append(Handed& out, const float* left, const float* right, std::size_t n) {
    const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(n, out.limit - out.frames));
    if (m == 0) return;
    out.frames += m;
    (*out.take)(std::span<const float>(left, m), std::span<const float>(right, m));
}

template <class Feed, class Out>
void blockwise(Engine& engine, Feed& feed, const std::size_t& cursor, std::size_t count, double rate, std::uint64_t n,
               std::uint64_t e, std::vector<BlockLoad>* loads, const std::function<bool(double)>& progress, Out& out) {
    std::array<float, BLOCK> left{};
    std::array<float, BLOCK> right{};
    const double block_seconds = static_cast<double>(BLOCK) / rate;
    std::uint64_t start = 0;
    while (true) {
        const std::uint16_t note_ons = feed(start);

        if (loads) {
            const auto t0 = std::chrono::steady_clock::now();
            engine.process(left, right);
            const auto t1 = std::chrono::steady_clock::now();
            const double took = std::max(0.0, std::chrono::duration<double>(t1 - t0).count());
            const std::size_t voices = std::min<std::size_t>(engine.active_voices(), 65535);
            loads->push_back({static_cast<float>(took / block_seconds), note_ons, static_cast<std::uint16_t>(voices)});
        } else {
            engine.process(left, right);
        }

        append(out, left.data(), right.data(), BLOCK);
        start += BLOCK;

        if (cursor == count && e < start && engine.idle()) break;
        if (!progress(done_by(start, e)) || !(start < n + 1)) break;
    }
}

// Up to BATCH blocks planned, then rendered at once on the arena's threads; the blocks
// are then taken one by one with the same checks as above.
template <class Feed, class Out>
void batched(Engine& engine, Feed& feed, const std::size_t& cursor, std::size_t count, std::uint64_t n, std::uint64_t e,
             const std::function<bool(double)>& progress, std::size_t threads, Out& out) {
    std::vector<float> left(BATCH * BLOCK), right(BATCH * BLOCK);
    std::array<bool, BATCH> idle{};
    std::array<bool, BATCH> fed{};
    tbb::task_arena arena(threads == 0 ? tbb::info::default_concurrency() : static_cast<int>(threads));
    std::uint64_t start = 0;
    while (true) {
        std::size_t blocks = 0;
        while (blocks < BATCH) {
            const std::uint64_t at = start + blocks * BLOCK;
            (void)feed(at);
            engine.close_block();
            fed[blocks++] = cursor == count;
            if (!(at + BLOCK < n + 1)) break;
        }
        arena.execute([&] { (void)engine.render_closed(left, right, idle); });
        for (std::size_t b = 0; b < blocks; ++b) {
            append(out, left.data() + b * BLOCK, right.data() + b * BLOCK, BLOCK);
            start += BLOCK;
            if (fed[b] && e < start && idle[b]) return;
            if (!progress(done_by(start, e)) || !(start < n + 1)) return;
        }
    }
}

}  // namespace

template <class Out>
Out render_into(Engine& engine, std::span<const midi::Timed> events, double rate, double tail,
                std::vector<BlockLoad>* loads, const std::function<bool(double)>& progress, std::size_t threads,
                Out out = Out{}) {
    const double last = events.empty() ? 0.0 : events.back().time;
    const std::uint64_t n = frames_of(std::ceil((tail + last) * rate));
    const std::uint64_t e = frames_of(std::ceil(last * rate));
    // A planned length that saturates gives nothing rather than wrapping.
    if (n >= MAX_COUNT - BLOCK - 1) return out;
    if constexpr (std::is_same_v<Out, Handed>) {
        out.limit = n + 1;
    } else {
        try {
            out.left.reserve(n + BLOCK + 1);
            out.right.reserve(n + BLOCK + 1);
        } catch (const std::length_error&) {
            return out;
        } catch (const std::bad_alloc&) {
            // The planned length is only a bound (the render stops once the engine is
            // idle): without room for all of it at once the lists grow as the render goes.
            out = Out{};
        }
    }

    std::size_t cursor = 0;
    // Hands the engine the events of the block that starts at `start`; counts its note-ons.
    const auto feed = [&](std::uint64_t start) {
        std::uint16_t note_ons = 0;
        std::array<std::uint16_t, 128> strikes{};
        while (cursor < events.size()) {
            const auto& ev = events[cursor];
            const std::uint64_t f = frames_of(std::round(ev.time * rate));
            if (f >= start + BLOCK) break;
            ++cursor;
            if (ev.kind.is_note_on()) {
                std::uint16_t& struck = strikes[ev.kind.key() & 0x7F];
                if (struck == MOST_STRIKES_PER_KEY) {
                    ++out.dropped;
                    continue;
                }
                ++struck;
            }
            // A change of a pedal that the next event changes again on the same frame acts
            // on nothing: only the last of such a run is handed over, so that a flood of
            // them at one instant costs the engine one event.
            if (cursor < events.size() && is_pedal(ev.kind.tag)) {
                const auto& next = events[cursor];
                if (next.channel == ev.channel && next.kind.tag == ev.kind.tag &&
                    frames_of(std::round(next.time * rate)) == f)
                    continue;
            }
            const std::size_t offset = f < start ? 0 : static_cast<std::size_t>(f - start);
            engine.event_on(offset, ev.channel, ev.kind);
            if (ev.kind.is_note_on()) ++note_ons;
        }
        return note_ons;
    };

    if (engine.batches() && loads == nullptr) {
        batched(engine, feed, cursor, events.size(), n, e, progress, threads, out);
    } else {
        blockwise(engine, feed, cursor, events.size(), rate, n, e, loads, progress, out);
    }
    if constexpr (!std::is_same_v<Out, Handed>) {
        if (out.left.size() > n + 1) {
            out.left.resize(n + 1);
            out.right.resize(n + 1);
        }
    }
    return out;
}

Rendered64 render_offline_watched(Engine& engine, std::span<const midi::Timed> events, double rate, double tail,
                                  std::vector<BlockLoad>* loads, const std::function<bool(double)>& progress,
                                  std::size_t threads) {
    return render_into<Rendered64>(engine, events, rate, tail, loads, progress, threads);
}

Rendered32 render_offline_floats(Engine& engine, std::span<const midi::Timed> events, double rate, double tail,
                                 std::vector<BlockLoad>* loads, const std::function<bool(double)>& progress,
                                 std::size_t threads) {
    return render_into<Rendered32>(engine, events, rate, tail, loads, progress, threads);
}

std::uint64_t render_offline_into(Engine& engine, std::span<const midi::Timed> events, double rate, double tail,
                                  std::vector<BlockLoad>* loads, const std::function<bool(double)>& progress,
                                  const std::function<void(std::span<const float>, std::span<const float>)>& take,
                                  std::size_t threads) {
    Handed out;
    out.take = &take;
    return render_into<Handed>(engine, events, rate, tail, loads, progress, threads, out).dropped;
}

TimedRender render_offline_timed(Engine& engine, std::span<const midi::Timed> events, double rate, double tail) {
    TimedRender r;
    r.samples = render_offline_watched(engine, events, rate, tail, &r.loads, [](double) { return true; });
    return r;
}

namespace {

// Frames package keeps: up to the last frame above -90 dBFS, never fewer than up to the
// last event (nor more than there are).
template <class T>
std::size_t kept_frames(const std::vector<T>& left, const std::vector<T>& right, double last_time, std::uint32_t rate) {
    const std::uint64_t m = frames_of(std::ceil(last_time * static_cast<double>(rate)));
    const std::size_t len = std::min(left.size(), right.size());
    std::size_t kept = len;
    while (kept > 0 && kept - 1 >= m) {
        const std::size_t i = kept - 1;
        if (std::fabs(left[i]) > SILENCE || std::fabs(right[i]) > SILENCE) break;
        --kept;
    }
    if (kept <= m) kept = static_cast<std::size_t>(std::min<std::uint64_t>(len, m));
    return kept;
}

}  // namespace

KeptFrames::KeptFrames(double last_time, std::uint32_t rate) noexcept
    : events_end_(frames_of(std::ceil(last_time * static_cast<double>(rate)))) {}

void KeptFrames::add(std::span<const float> left, std::span<const float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float l = std::fabs(left[i]), r = std::fabs(right[i]);
        if (l > SILENCE || r > SILENCE) last_sounding_ = frames_ + i + 1;
        // NaN samples are passed over: the comparisons are false for them.
        if (l > peak_) peak_ = l;
        if (r > peak_) peak_ = r;
        if (frames_ + i < events_end_) {
            if (l > peak_before_end_) peak_before_end_ = l;
            if (r > peak_before_end_) peak_before_end_ = r;
        }
    }
    frames_ += n;
}

std::uint64_t KeptFrames::kept() const noexcept {
    return last_sounding_ > events_end_ ? last_sounding_ : std::min(frames_, events_end_);
}

float KeptFrames::peak() const noexcept {
    // Every frame past the kept ones is silent: a peak above that lies among the kept.
    return peak_ > SILENCE ? peak_ : peak_before_end_;
}

double KeptFrames::peak_db() const noexcept {
    const float peak = this->peak();
    return peak > 0 ? gain_to_db(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

namespace {

// The peak of both lists, its length in seconds and the counts.
void finish(render::Rendered& r, std::uint64_t notes, std::uint32_t rate) {
    float peak = 0;
    for (std::size_t i = 0; i < r.left.size(); ++i) {
        // NaN samples are passed over: the comparisons are false for them.
        if (std::fabs(r.left[i]) > peak) peak = std::fabs(r.left[i]);
        if (std::fabs(r.right[i]) > peak) peak = std::fabs(r.right[i]);
    }
    r.peak_db = peak > 0 ? gain_to_db(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
    r.seconds = rate > 0 ? static_cast<double>(r.left.size()) / rate : 0.0;
    r.notes = notes;
    r.rate = rate;
    r.oscillators = 0;
}

}  // namespace

render::Rendered package(Rendered64 samples, double last_time, std::uint64_t notes, std::uint32_t rate) {
    const std::size_t kept = kept_frames(samples.left, samples.right, last_time, rate);
    render::Rendered r;
    r.left.resize(kept);
    r.right.resize(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        r.left[i] = static_cast<float>(samples.left[i]);
        r.right[i] = static_cast<float>(samples.right[i]);
    }
    samples = Rendered64{};  // release the 64-bit lists now
    finish(r, notes, rate);
    return r;
}

render::Rendered package(Rendered32 samples, double last_time, std::uint64_t notes, std::uint32_t rate) {
    const std::size_t kept = kept_frames(samples.left, samples.right, last_time, rate);
    render::Rendered r;
    r.left = std::move(samples.left);
    r.right = std::move(samples.right);
    r.left.resize(kept);
    r.right.resize(kept);
    finish(r, notes, rate);
    return r;
}

std::uint32_t rate_u32(double rate) noexcept {
    if (!(rate > 0)) return 0;
    if (rate >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rate);
}

std::uint64_t count_note_ons(std::span<const midi::Timed> events) noexcept {
    return static_cast<std::uint64_t>(
        std::count_if(events.begin(), events.end(), [](const midi::Timed& t) { return t.kind.is_note_on(); }));
}

}  // namespace rhombel_core::stream
