// The kit engine's block loop and its handling of events.
#include "rhombel_core/stream/drums/drum_engine.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <utility>

#include "rhombel_core/db.hpp"

#include "rhombel_core/decay.hpp"
#include "rhombel_core/denormals.hpp"
#include "rhombel_core/drums/random.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/note_map.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_core/stream/room/room.hpp"

namespace rhombel_core::stream::drums {

namespace {

using rhombel_core::drums::Hit;
using rhombel_core::drums::Kind;
using rhombel_core::drums::Zone;
using Clock = std::chrono::steady_clock;
using rhombel_core::drums::KIND_COUNT;

constexpr std::uint64_t GAMMA = 0x9E3779B97F4A7C15ull;
constexpr std::size_t SLICE = 256;
constexpr std::size_t SNARE = static_cast<std::size_t>(Kind::Snare);

std::uint64_t draw(std::uint64_t& state) noexcept {
    SplitMix64 r(state);
    const std::uint64_t v = r.next_u64();
    state = r.state();
    return v;
}

double uniform(std::uint64_t& state) noexcept { return static_cast<double>(draw(state) >> 11) * 0x1.0p-53; }

// A normal number from the next two uniforms.
double normal(std::uint64_t& state) noexcept {
    const double u1 = uniform(state);
    const double u2 = uniform(state);
    return rhombel_core::drums::normal_from(u1, u2);
}

// A local state for the draws of one brush stroke or roll.
std::uint64_t local_state(std::uint64_t& random) noexcept { return draw(random) ^ GAMMA; }

// How strongly each piece's low modes drive the snare wires.
constexpr std::array<double, KIND_COUNT> SYMPATHY = {0.03, 0, 0, 0.05, 0.05, 0.05, 0, 0, 0, 0, 0, 0, 0};
// The pieces whose drive above is not zero, in piece order.
constexpr std::array<std::size_t, 4> DRIVERS = {0, 3, 4, 5};

// Brush strokes: level (dB) and scrape amount by piece.
constexpr std::array<double, KIND_COUNT> BRUSH_DB = {0.0, 13.8, 3.5,  1.4,  1.4,  3.0, 8.3,
                                                     0.0, -4.4, -6.1, -6.1, -6.1, -6.1};

Clock::time_point now() noexcept { return Clock::now(); }

std::uint64_t ns_since(Clock::time_point t) noexcept {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now() - t).count());
}

}  // namespace

// Which drivers a thread has taken up in the batch, and how many slices of drive each
// has recorded.
struct DrumEngine::DriveSync {
    std::array<std::atomic<bool>, DRIVERS.size()> taken{};
    std::array<std::atomic<std::size_t>, DRIVERS.size()> done{};
};

DrumEngine::DrumEngine(std::vector<Sounding> voices, double rate, std::uint64_t seed)
    : pieces_(std::move(voices)), rate_(rate), random_(seed ^ GAMMA) {
    if (pieces_.size() != KIND_COUNT) abort_with("a kit engine needs exactly thirteen voices");
    // Room for a host's "all notes off" in one block (16 channels of 88 note-offs and the
    // pedals) besides the block's own events, so that it does not grow the queue on the
    // audio thread.
    events_.reserve(2048);
    taken_.reserve(2048);
    scheduled_.reserve(512);
    grow(BLOCK);
    block_slice_.reserve(BATCH);
    block_frames_.reserve(BATCH);
    block_calm_.reserve(BATCH);
    steps_.resize(KIND_COUNT);
    for (auto& list : steps_) list.reserve(128);
    machine_steps_.reserve(128);
    sounded_.assign(KIND_COUNT, 0);
    drive_sync_ = std::make_unique<DriveSync>();
}

DrumEngine::DrumEngine(DrumEngine&&) noexcept = default;
DrumEngine& DrumEngine::operator=(DrumEngine&&) noexcept = default;
DrumEngine::~DrumEngine() = default;

void DrumEngine::event(std::size_t offset, midi::EventKind kind) noexcept {
    // Grows only when a block brings more events than any block before it.
    events_.push_back({std::min<std::size_t>(offset, BLOCK - 1), kind});
}

void DrumEngine::event_on(std::size_t offset, std::uint8_t, midi::EventKind kind) noexcept { event(offset, kind); }

void DrumEngine::process(std::span<float> left, std::span<float> right) noexcept { run(left, right, BLOCK, false); }

bool DrumEngine::pieces() const noexcept { return true; }

void DrumEngine::process_piece(std::span<float> left, std::span<float> right) noexcept {
    run(left, right, std::min(left.size(), BLOCK), true);
}

bool DrumEngine::idle() const noexcept {
    for (const Sounding& v : pieces_)
        if (!v.silent && !v.faint) return false;
    if (sweep_ || !scheduled_.empty()) return false;
    if (machine_ && machine_->active_voices() > 0) return false;
    return !(room_ && room_->busy());
}

std::size_t DrumEngine::active_voices() const noexcept {
    std::size_t n = 0;
    for (const Sounding& v : pieces_) n += v.silent || v.faint ? 0 : 1;
    if (machine_) n += machine_->active_voices();
    return n;
}

Parts DrumEngine::take_parts() noexcept {
    Parts out = parts_stats_;
    out[Parts::SPARE_15] = 0;
    out[Parts::SPARE_16] = 0;
    out[Parts::TAILS] = room_ && room_->busy() ? 1 : 0;
    parts_stats_ = Parts{};
    return out;
}

std::optional<TakenRoom> DrumEngine::take_room() {
    TakenRoom taken;
    taken.room = std::move(room_);
    room_ = RoomPtr(nullptr, nullptr);
    taken.room_key = room_key_;
    taken.gain = gain_;
    room_taken_ = true;
    return taken;
}

void DrumEngine::count_load(std::uint64_t& voices, std::uint64_t& partials) const noexcept {
    voices = 0;
    partials = 0;
    for (const Sounding& v : pieces_) {
        if (v.silent) continue;
        ++voices;
        partials += v.re.size();
    }
}

void DrumEngine::run(std::span<float> left, std::span<float> right, std::size_t n, bool piece_mode) noexcept {
    if (n > BLOCK || n > left.size() || n > right.size())
        abort_with("kit engine asked for more frames than a block or its buffers hold");
    const FlushDenormals flush;
    const bool measuring = MEASURING.load(std::memory_order_relaxed);
    std::uint64_t voices_peak = 0, partials_peak = 0;
    Clock::time_point start{};
    if (measuring) {
        count_load(voices_peak, partials_peak);
        start = now();
    }

    // A live block is a batch of one: planned, its voices rendered, summed, then the
    // machine, the equaliser and the room. Pieces render on the owner's thread (a host's
    // audio thread, say: one kit needs no other); whole blocks on the pool unless told
    // otherwise.
    start_batch();
    std::uint64_t segments = 0, note_starts = 0;
    plan(n, segments, note_starts);
    render_voices(!piece_mode && !alone_ && n >= layers::POOL_FRAMES, false);
    sum_voices();
    machine_block(0);

    std::uint64_t voices_ns = 0;
    if (measuring) {
        std::uint64_t v = 0, p = 0;
        count_load(v, p);
        voices_peak = std::max(voices_peak, v);
        partials_peak = std::max(partials_peak, p);
    }
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = static_cast<float>(mix_left_[i]);
        right[i] = static_cast<float>(mix_right_[i]);
    }
    if (measuring) {
        voices_ns = ns_since(start);
        start = now();
    }
    if (eq_) eq_->process(left.data(), right.data(), n);
    std::uint64_t eq_ns = 0;
    if (measuring) {
        eq_ns = ns_since(start);
        start = now();
    }
    room_and_gain(left, right, n, piece_mode);
    start_batch();
    if (measuring) {
        const std::uint64_t room_ns = ns_since(start);
        parts_stats_[Parts::VOICES_NS] += voices_ns;
        parts_stats_[Parts::EQ_NS] += eq_ns;
        parts_stats_[Parts::ROOM_NS] += room_ns;
        parts_stats_[Parts::VOICES_PEAK] = std::max(parts_stats_[Parts::VOICES_PEAK], voices_peak);
        parts_stats_[Parts::PARTIALS_PEAK] = std::max(parts_stats_[Parts::PARTIALS_PEAK], partials_peak);
        parts_stats_[Parts::BLOCKS] += 1;
        parts_stats_[Parts::SEGMENTS] += segments;
        parts_stats_[Parts::NOTE_STARTS] += note_starts;
        last_stats_ = Parts{};
        last_stats_[Parts::VOICES_NS] = voices_ns;
        last_stats_[Parts::EQ_NS] = eq_ns;
        last_stats_[Parts::ROOM_NS] = room_ns;
        last_stats_[Parts::VOICES_PEAK] = voices_peak;
        last_stats_[Parts::PARTIALS_PEAK] = partials_peak;
        last_stats_[Parts::BLOCKS] = 1;
        last_stats_[Parts::SEGMENTS] = segments;
        last_stats_[Parts::NOTE_STARTS] = note_starts;
    }
}

void DrumEngine::close_block() {
    if (block_frames_.size() >= BATCH) abort_with("kit engine asked to close more blocks than a batch holds");
    if (block_frames_.empty() && capacity_ < BATCH * BLOCK) grow(BATCH * BLOCK);
    std::uint64_t segments = 0, note_starts = 0;
    plan(BLOCK, segments, note_starts);
}

std::size_t DrumEngine::render_closed(std::span<float> left, std::span<float> right, std::span<bool> idle) noexcept {
    const std::size_t blocks = block_frames_.size();
    if (left.size() < blocks * BLOCK || right.size() < blocks * BLOCK || idle.size() < blocks)
        abort_with("kit engine asked to render more blocks than its lists hold");
    const FlushDenormals flush;
    render_voices(true, true);
    sum_voices();
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::span<float> l = left.subspan(b * BLOCK, BLOCK), r = right.subspan(b * BLOCK, BLOCK);
        machine_block(b);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            l[i] = static_cast<float>(mix_left_[b * BLOCK + i]);
            r[i] = static_cast<float>(mix_right_[b * BLOCK + i]);
        }
        if (eq_) eq_->process(l.data(), r.data(), BLOCK);
        room_and_gain(l, r, BLOCK, false);
        bool quiet = block_calm_[b] != 0;
        for (std::size_t k = 0; k < KIND_COUNT && quiet; ++k) quiet = silent_after_[b * KIND_COUNT + k] != 0;
        if (machine_ && machine_->active_voices() > 0) quiet = false;
        if (room_ && room_->busy()) quiet = false;
        idle[b] = quiet;
    }
    start_batch();
    return blocks;
}

void DrumEngine::room_and_gain(std::span<float> left, std::span<float> right, std::size_t n, bool piece_mode) noexcept {
    if (room_taken_) return;
    if (room_) room_->run(left, right, piece_mode);
    for (std::size_t i = 0; i < n; ++i) {
        left[i] *= gain_;
        right[i] *= gain_;
    }
}

void DrumEngine::grow(std::size_t frames) {
    capacity_ = frames;
    voice_out_.assign(KIND_COUNT * 2 * frames, 0.0);
    mix_left_.assign(frames, 0.0);
    mix_right_.assign(frames, 0.0);
    drives_.assign(frames * DRIVERS.size(), 0.0);
    slices_.reserve(frames);
    silent_after_.assign(KIND_COUNT * std::max<std::size_t>(frames / BLOCK, 1), 0);
}

void DrumEngine::start_batch() noexcept {
    slices_.clear();
    block_slice_.clear();
    block_frames_.clear();
    block_calm_.clear();
    batch_frames_ = 0;
    for (auto& list : steps_) list.clear();
    machine_steps_.clear();
    machine_at_ = 0;
}

// The control side of a block: its events, due hits and sweep touches met in frame order,
// the block cut into slices at each of them and at the 256-frame steps of the snare's drive,
// and what each voice and the machine do recorded at the slice where they do it. The steps
// run on the engine's clock from the last point of contact, across blocks, and the sweep's
// touches are drawn at their frames: where a block begins changes neither when the drive
// is set nor the order of the random draws. Reads no voice's sound, so that the voices can
// then render on their own.
void DrumEngine::plan(std::size_t n, std::uint64_t& segments, std::uint64_t& note_starts) {
    const std::size_t base = batch_frames_;
    block_slice_.push_back(slices_.size());
    block_frames_.push_back(n);

    // The queue's storage goes back to the engine emptied, for the next block. A piece of
    // no frames has no frame to play an event at: the queue waits for the next call.
    if (n > 0) std::swap(events_, taken_);
    for (Queued& q : taken_) q.offset = std::min(q.offset, n - 1);
    // A stable insertion sort: allocates nothing, and blocks hold few events.
    for (std::size_t i = 1; i < taken_.size(); ++i) {
        const Queued q = taken_[i];
        std::size_t j = i;
        for (; j > 0 && taken_[j - 1].offset > q.offset; --j) taken_[j] = taken_[j - 1];
        taken_[j] = q;
    }

    const std::uint64_t block_end = clock_ + n;
    std::size_t next = 0;
    std::size_t cur = 0;
    while (cur < n) {
        event_frame_ = clock_ + cur;
        // The held sweep's touch due now is drawn before this frame's events, the first
        // touch of a sweep they start after them.
        sweep_touches(event_frame_ + 1);
        bool contact = false;
        for (; next < taken_.size() && taken_[next].offset <= cur; ++next) {
            const midi::EventKind kind = taken_[next].kind;
            if (kind.is_note_on() && kind.velocity() > 0) ++note_starts;
            handle(kind);
            contact = true;
        }
        sweep_touches(event_frame_ + 1);
        contact = strike_due() || contact;
        std::size_t end = n;
        if (next < taken_.size()) end = std::min(end, taken_[next].offset);
        for (const Scheduled& s : scheduled_)
            if (s.due > event_frame_ && s.due < block_end) end = std::min<std::size_t>(end, s.due - clock_);
        if (sweep_ && sweep_->next > event_frame_ && sweep_->next < block_end)
            end = std::min<std::size_t>(end, sweep_->next - clock_);
        // A point of contact starts a new step; the start of a block alone does not.
        if (contact) step_left_ = 0;
        for (std::size_t a = cur; a < end;) {
            const bool fresh = step_left_ == 0;
            if (fresh) step_left_ = SLICE;
            const std::size_t len = std::min(step_left_, end - a);
            slices_.push_back({base + a, len, fresh});
            step_left_ -= len;
            a += len;
        }
        ++segments;
        cur = end;
    }
    taken_.clear();
    clock_ += n;
    batch_frames_ += n;
    block_calm_.push_back(!sweep_ && scheduled_.empty() ? 1 : 0);
}

void DrumEngine::step(std::size_t piece, VoiceStep::What what, double value, Hit hit) {
    steps_[piece].push_back({what, static_cast<std::uint32_t>(slices_.size()), value, std::move(hit)});
}

void DrumEngine::machine_step(MachineStep step) {
    step.slice = static_cast<std::uint32_t>(slices_.size());
    machine_steps_.push_back(step);
}

bool DrumEngine::strike_due() {
    bool any = false;
    for (const Scheduled& s : scheduled_) any = any || s.due <= event_frame_;
    if (!any) return false;
    // Strike the due entries in their stored order; the rest keep theirs.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < scheduled_.size(); ++i) {
        Scheduled& s = scheduled_[i];
        if (s.due <= event_frame_) {
            step(s.piece, VoiceStep::What::Strike, s.level, std::move(s.hit));
        } else {
            if (keep != i) scheduled_[keep] = std::move(s);
            ++keep;
        }
    }
    scheduled_.erase(scheduled_.begin() + static_cast<std::ptrdiff_t>(keep), scheduled_.end());
    return true;
}

// --- the voices ---

namespace {

void apply(Sounding& voice, VoiceStep& s) noexcept {
    switch (s.what) {
        case VoiceStep::What::Strike:
            if (s.value < 1.0) {
                voice.wake();
                for (double& x : voice.re) x *= s.value;
                for (double& x : voice.im) x *= s.value;
                for (double& x : voice.band_level) x *= s.value;
            }
            voice.strike(std::move(s.hit));
            break;
        case VoiceStep::What::Fade:
            if (voice.silent) break;
            voice.fade_keep = s.value;
            voice.fade = std::min(voice.fade, 0.999999999);
            voice.pushes.clear();
            voice.band_pushes.clear();
            break;
        case VoiceStep::What::Brush:
            voice.brush_in = s.value;
            if (voice.brush_in > 0) {
                voice.brush_clock = 0;
                if (voice.silent) {
                    voice.silent = false;
                    voice.fade = 1.0;
                }
            }
            break;
    }
}

}  // namespace

// One voice over the whole batch: at each slice its steps, then (for a driving piece)
// its drive recorded or (for the snare) the drives taken, then the slice rendered into
// the voice's own lists. The snare waits at each slice for its drivers' drives there.
void DrumEngine::render_voice(std::size_t k) noexcept {
    const FlushDenormals flush;
    Sounding& voice = pieces_[k];
    std::vector<VoiceStep>& steps = steps_[k];
    const std::size_t blocks = block_frames_.size();
    const auto driver = std::find(DRIVERS.begin(), DRIVERS.end(), k);
    const std::size_t d = static_cast<std::size_t>(driver - DRIVERS.begin());
    const bool work = !voice.silent || !steps.empty() || k == SNARE;
    sounded_[k] = work ? 1 : 0;
    if (!work) {
        for (std::size_t b = 0; b < blocks; ++b) silent_after_[b * KIND_COUNT + k] = 1;
        if (driver != DRIVERS.end()) {
            for (std::size_t s = 0; s < slices_.size(); ++s) drives_[s * DRIVERS.size() + d] = -INFINITY;
            drive_sync_->done[d].store(slices_.size(), std::memory_order_release);
        }
        return;
    }
    double* const left = voice_out_.data() + k * 2 * capacity_;
    double* const right = left + capacity_;
    std::fill_n(left, batch_frames_, 0.0);
    std::fill_n(right, batch_frames_, 0.0);
    std::size_t next = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t last = b + 1 < blocks ? block_slice_[b + 1] : slices_.size();
        for (std::size_t s = block_slice_[b]; s < last; ++s) {
            for (; next < steps.size() && steps[next].slice == s; ++next) apply(voice, steps[next]);
            const Slice& slice = slices_[s];
            if (driver != DRIVERS.end()) {
                if (slice.drive)
                    drives_[s * DRIVERS.size() + d] = voice.silent ? -INFINITY : voice.low_amp * SYMPATHY[k];
                drive_sync_->done[d].store(s + 1, std::memory_order_release);
            }
            if (k == SNARE && slice.drive) drive_snare(s);
            if (!voice.silent) voice.render({left + slice.start, slice.len}, {right + slice.start, slice.len}, rate_);
        }
        silent_after_[b * KIND_COUNT + k] = voice.silent || voice.faint ? 1 : 0;
    }
}

// Takes up driver d on this thread unless another thread has.
bool DrumEngine::take_driver(std::size_t d) noexcept {
    if (drive_sync_->taken[d].exchange(true, std::memory_order_acq_rel)) return false;
    render_voice(DRIVERS[d]);
    return true;
}

void DrumEngine::drive_snare(std::size_t slice) noexcept {
    // A driver nobody has started renders here, whole; one that runs elsewhere is
    // waited for (it runs to its end without waiting on anything).
    for (std::size_t d = 0; d < DRIVERS.size(); ++d) {
        const auto& done = drive_sync_->done[d];
        if (done.load(std::memory_order_acquire) > slice || take_driver(d)) continue;
        while (done.load(std::memory_order_acquire) <= slice) std::this_thread::yield();
    }
    double drive = 0.0;
    for (std::size_t d = 0; d < DRIVERS.size(); ++d) drive = std::max(drive, drives_[slice * DRIVERS.size() + d]);
    Sounding& snare = pieces_[SNARE];
    snare.sympathy = drive;
    if (snare.silent && drive > 0.02 && snare.piece.wires > 0) {
        snare.silent = false;
        snare.fade = 1.0;
    }
}

void DrumEngine::render_voices(bool threads, bool here) noexcept {
    for (std::size_t d = 0; d < DRIVERS.size(); ++d) {
        drive_sync_->taken[d].store(false, std::memory_order_relaxed);
        drive_sync_->done[d].store(0, std::memory_order_relaxed);
    }
    const auto driver = [](std::size_t k) {
        return static_cast<std::size_t>(std::find(DRIVERS.begin(), DRIVERS.end(), k) - DRIVERS.begin());
    };
    // Voices with something to do become jobs, the drivers first so that idle threads
    // take them up before the rest; the others render here at once (they only record
    // their silence). The snare renders on this thread, taking up any driver still
    // waiting.
    std::array<std::size_t, KIND_COUNT> jobs{};
    std::size_t count = 0;
    for (std::size_t d = 0; d < DRIVERS.size(); ++d) {
        const std::size_t k = DRIVERS[d];
        if (!pieces_[k].silent || !steps_[k].empty()) {
            jobs[count++] = k;
        } else {
            (void)take_driver(d);
        }
    }
    for (std::size_t k = 0; k < KIND_COUNT; ++k) {
        if (k == SNARE || driver(k) < DRIVERS.size()) continue;
        if (!pieces_[k].silent || !steps_[k].empty()) {
            jobs[count++] = k;
        } else {
            render_voice(k);
        }
    }
    auto job = [&](std::size_t j) noexcept {
        const std::size_t k = jobs[j];
        if (const std::size_t d = driver(k); d < DRIVERS.size()) {
            (void)take_driver(d);
        } else {
            render_voice(k);
        }
    };
    auto snare = [&]() noexcept { render_voice(SNARE); };
    if (!threads || count == 0) {
        for (std::size_t j = 0; j < count; ++j) job(j);
        snare();
    } else if (here) {
        layers::scope_here(count, job, snare);  // an offline batch: in the caller's arena
    } else {
        (pool_ != nullptr ? *pool_ : layers::layer_pool()).scope(count, job, snare);
    }
}

// Every voice's lists added into the mix in piece order: for each frame the same sums,
// in the same order, as when the voices added into the mix themselves.
void DrumEngine::sum_voices() noexcept {
    std::fill_n(mix_left_.begin(), batch_frames_, 0.0);
    std::fill_n(mix_right_.begin(), batch_frames_, 0.0);
    for (std::size_t k = 0; k < KIND_COUNT; ++k) {
        if (sounded_[k] == 0) continue;
        const double* left = voice_out_.data() + k * 2 * capacity_;
        const double* right = left + capacity_;
        for (std::size_t i = 0; i < batch_frames_; ++i) mix_left_[i] += left[i];
        for (std::size_t i = 0; i < batch_frames_; ++i) mix_right_[i] += right[i];
    }
}

// The machine over one block of the batch, slice by slice with its steps, added into the
// mix after the voices.
void DrumEngine::machine_block(std::size_t block) noexcept {
    if (!machine_) return;
    const std::size_t last = block + 1 < block_slice_.size() ? block_slice_[block + 1] : slices_.size();
    for (std::size_t s = block_slice_[block]; s < last; ++s) {
        for (; machine_at_ < machine_steps_.size() && machine_steps_[machine_at_].slice == s; ++machine_at_) {
            const MachineStep& m = machine_steps_[machine_at_];
            switch (m.what) {
                case MachineStep::What::Hit: machine_->hit(m.row, m.velocity); break;
                case MachineStep::What::Choke: machine_->choke(m.row, m.seconds); break;
                case MachineStep::What::ChokeAll: machine_->choke_all(m.seconds); break;
            }
        }
        const Slice& slice = slices_[s];
        machine_->render(mix_left_.data() + slice.start, mix_right_.data() + slice.start, slice.len);
    }
}

// --- events ---

void DrumEngine::handle(midi::EventKind kind) {
    using Tag = midi::EventKind::Tag;
    switch (kind.tag) {
        case Tag::NoteOn:
            if (kind.velocity() > 0) note_on(kind.key(), kind.velocity());
            break;
        case Tag::NoteOff:
            if (kind.key() == 102) end_sweep();
            break;
        case Tag::Brushes: brushes_ = kind.value(); break;
        case Tag::AllOff: all_off(); break;
        case Tag::Sustain:
        case Tag::Sostenuto:
        case Tag::Soft: break;
    }
}

void DrumEngine::note_on(std::uint8_t key, std::uint8_t velocity) {
    const NotePlan plan = plan_note(machine_ ? std::optional(machine_->kind) : std::nullopt, key);
    if (plan.machine_row)
        machine_step({MachineStep::What::Hit, 0, static_cast<std::uint8_t>(*plan.machine_row), velocity, 0.0});
    for (std::size_t i = 0; i < plan.choke_count; ++i)
        machine_step(
            {MachineStep::What::Choke, 0, static_cast<std::uint8_t>(plan.choke_rows[i]), 0, machine::CHOKE_SECONDS});
    const AcousticNote& a = plan.acoustic;
    switch (a.use) {
        case NoteUse::Nothing: break;
        case NoteUse::Strike: strike_acoustic(a.piece, a.zone, a.brush, velocity); break;
        case NoteUse::Roll: roll(velocity); break;
        case NoteUse::Choke: fade_out(static_cast<std::size_t>(a.piece), 0.1); break;
        case NoteUse::Sweep: start_sweep(velocity); break;
    }
}

void DrumEngine::fade_out(std::size_t piece, double seconds) {
    step(piece, VoiceStep::What::Fade, decay_factor(seconds, rate_, DECAY_PIECES));
}

void DrumEngine::strike_acoustic(Kind piece, Zone zone, bool brushable, std::uint8_t velocity) {
    if (piece == Kind::HiHatClosed || piece == Kind::HiHatPedal)
        fade_out(static_cast<std::size_t>(Kind::HiHatOpen), 0.05);
    const std::size_t k = static_cast<std::size_t>(piece);
    if (brushes_ == 1 && brushable && piece != Kind::Kick && piece != Kind::HiHatPedal) {
        brush(k, velocity);
        return;
    }
    Hit hit = pieces_[k].piece.hit_at(velocity, zone, rate_, random_);
    step(k, VoiceStep::What::Strike, 1.0, std::move(hit));
}

void DrumEngine::all_off() {
    for (std::size_t k = 0; k < pieces_.size(); ++k) fade_out(k, 0.01);
    if (machine_) machine_step({MachineStep::What::ChokeAll, 0, 0, 0, machine::ALL_OFF_SECONDS});
    scheduled_.clear();
    brushes_ = 0;
    end_sweep();
}

// --- techniques ---

namespace {

// --- brush strokes ---

// A brush stroke: sixteen quiet touches spread over 15 ms, timed by the best of 64
// random timings as judged by up to eight of the piece's low modes.
constexpr std::size_t TOUCHES = 16;
constexpr std::size_t JUDGES = 8;
constexpr std::size_t CANDIDATES = 64;

using rhombel_core::drums::Mode;
using Touches = std::array<Hit, TOUCHES>;
using Timing = std::array<std::uint64_t, TOUCHES>;

// A low mode that judges a timing: its angular frequency w (radians per frame), its
// level l in each touch, and m, the power its touches give when spread evenly.
struct Judge {
    double w = 0, m = 0;
    std::array<double, TOUCHES> l{};
};

struct Judges {
    std::array<Judge, JUDGES> judge;
    std::size_t count = 0;
    double m_sum = 0.0;
};

// The stroke's touches on `voice` (piece number `piece`) at `velocity`: hits of zone 5,
// each at the piece's brush level with a random spread, with the brush's scrape.
Touches brush_touches(const Sounding& voice, std::size_t piece, std::uint8_t velocity, double rate,
                      std::uint64_t& local) {
    Touches hits;
    const double level = db_to_gain(BRUSH_DB[piece]) / 16.0;
    const double scrape = piece == SNARE ? 0.24 : 0.12;
    for (Hit& h : hits) {
        h = voice.piece.hit_at(velocity, 5, rate, local);
        const double f = level * std::max(0.1, 1.0 + 0.3 * normal(local));
        h.amp *= f;
        h.vel_gain *= f;
        h.scrape = scrape;
    }
    return hits;
}

// The modes below three times the lowest, the loudest in this stroke first (at most
// JUDGES), each with its level per touch and its evenly spread power.
Judges judges_of(const std::vector<Mode>& modes, const Touches& hits, double rate) {
    double lowest = INFINITY;
    for (const auto& m : modes)
        if (!std::isnan(m.hz)) lowest = std::min(lowest, m.hz);
    std::array<std::size_t, JUDGES> chosen{};
    std::array<double, JUDGES> energy{};
    std::size_t count = 0;
    for (std::size_t m = 0; m < modes.size(); ++m) {
        if (!(modes[m].hz < 3.0 * lowest)) continue;
        double e = 0.0;
        for (const Hit& h : hits) {
            const double l = m < h.mode_amps.size() ? h.amp * h.mode_amps[m] : 0.0;
            e += l * l;
        }
        std::size_t at = count;
        while (at > 0 && e > energy[at - 1]) --at;
        if (at >= JUDGES) continue;
        const std::size_t last = std::min(count, JUDGES - 1);
        for (std::size_t j = last; j > at; --j) {
            chosen[j] = chosen[j - 1];
            energy[j] = energy[j - 1];
        }
        chosen[at] = m;
        energy[at] = e;
        count = std::min(count + 1, JUDGES);
    }

    Judges out;
    out.count = count;
    for (std::size_t c = 0; c < count; ++c) {
        const double f = modes[chosen[c]].hz;
        Judge& j = out.judge[c];
        j.w = 2.0 * std::numbers::pi * f / rate;
        double a = 0.0, p = 0.0;
        for (std::size_t i = 0; i < TOUCHES; ++i) {
            const Hit& h = hits[i];
            j.l[i] = chosen[c] < h.mode_amps.size() ? h.amp * h.mode_amps[chosen[c]] : 0.0;
            a += j.l[i];
            p += j.l[i] * j.l[i];
        }
        const double s = std::sin(std::numbers::pi * f * 0.015);
        j.m = a * a * s * s + p * (1.0 - s * s);
        out.m_sum += j.m;
    }
    return out;
}

// How far a timing's summed low modes stray from their even power: the mean of
// |log(power / m)| weighted by m. 0 without judges.
double timing_score(const Judges& judges, const Timing& t) noexcept {
    if (judges.count == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t c = 0; c < judges.count; ++c) {
        const Judge& j = judges.judge[c];
        double cs = 0.0, sn = 0.0;
        for (std::size_t i = 0; i < TOUCHES; ++i) {
            const double ph = j.w * static_cast<double>(t[i]);
            cs += j.l[i] * std::cos(ph);
            sn += j.l[i] * std::sin(ph);
        }
        const double r = std::max(cs * cs + sn * sn, 1e-300) / std::max(j.m, 1e-300);
        sum += std::abs(std::log(r)) * j.m;
    }
    return sum / std::max(judges.m_sum, 1e-300);
}

// The best scoring of CANDIDATES random timings within 15 ms (frame offsets), the
// first of equals.
Timing best_timing(const Judges& judges, double rate, std::uint64_t& local) noexcept {
    Timing best{};
    double best_score = INFINITY;
    for (std::size_t cand = 0; cand < CANDIDATES; ++cand) {
        Timing t{};
        for (std::uint64_t& o : t) o = static_cast<std::uint64_t>(uniform(local) * 0.015 * rate);
        const double score = timing_score(judges, t);
        if (cand == 0 || score < best_score) {
            best_score = score;
            best = t;
        }
    }
    return best;
}

}  // namespace

void DrumEngine::brush(std::size_t piece, std::uint8_t velocity) {
    std::uint64_t local = local_state(random_);
    const Sounding& voice = pieces_[piece];
    Touches hits = brush_touches(voice, piece, velocity, rate_, local);
    const Timing timing = best_timing(judges_of(voice.piece.modes, hits, rate_), rate_, local);
    for (std::size_t i = 0; i < TOUCHES; ++i)
        scheduled_.push_back({event_frame_ + timing[i], static_cast<std::uint8_t>(piece), std::move(hits[i]), 1.0});
}

void DrumEngine::roll(std::uint8_t velocity) {
    const auto is_roll = [](const Scheduled& s) { return s.piece == SNARE && s.level < 1.0; };
    const bool pending = std::any_of(scheduled_.begin(), scheduled_.end(), is_roll);
    std::erase_if(scheduled_, is_roll);

    std::uint64_t local = local_state(random_);
    const Sounding& snare = pieces_[SNARE];
    const double range = snare.piece.range_db;
    const auto level_of = [range](double x) { return -range * (1.0 - x / 127.0); };
    const double top = level_of(std::min<double>(velocity, 127.0)) - 7.5;
    double t = 0.0;
    for (bool first = true;; first = false) {
        double level = top;
        if (!first) {
            const double d = pending ? 150.0 * t + 5.0 : (t < 0.1 ? 2.0 + t / 0.1 : 3.0 + 55.0 * (t - 0.1));
            if (d > 40.0) break;
            level = top - d + 1.5 * normal(local);
        }
        const double v = std::clamp(std::round((1.0 + level / std::max(range, 1e-6)) * 127.0), 1.0, 127.0);
        Hit hit = snare.piece.hit_at(static_cast<std::uint8_t>(v), 0, rate_, local);
        const double full = level_of(v);
        if (level < full) hit.amp *= db_to_gain(level - full);
        const auto offset = static_cast<std::uint64_t>(std::round(t * rate_));
        scheduled_.push_back({event_frame_ + offset, static_cast<std::uint8_t>(SNARE), std::move(hit), 0.4});
        t += 0.014 * std::clamp(1.0 + 0.15 * normal(local), 0.5, 1.5);
    }
}

void DrumEngine::start_sweep(std::uint8_t velocity) {
    const std::uint8_t v = std::min<std::uint8_t>(velocity, 127);
    const Sounding& snare = pieces_[SNARE];
    const double range = snare.piece.range_db;
    step(SNARE, VoiceStep::What::Brush, db_to_gain(-range * (1.0 - v / 127.0)) * snare.piece.level * db_to_gain(-48.0));
    sweep_ = Sweep{v, event_frame_};
}

void DrumEngine::end_sweep() {
    sweep_.reset();
    step(SNARE, VoiceStep::What::Brush, 0.0);
}

void DrumEngine::sweep_touches(std::uint64_t end) {
    if (!sweep_) return;
    Sounding& snare = pieces_[SNARE];
    constexpr double TOUCH = 0.005011872336272724;  // -46 dB
    while (sweep_->next < end) {
        Hit hit = snare.piece.hit_at(sweep_->velocity, 5, rate_, random_);
        hit.amp *= TOUCH;
        hit.vel_gain *= TOUCH;
        scheduled_.push_back({sweep_->next, static_cast<std::uint8_t>(SNARE), std::move(hit), 1.0});
        const double u = 1.0 - uniform(random_);
        const double gap = std::floor(-std::log(std::max(u, 1e-9)) * 0.002 * rate_);
        sweep_->next += std::max<std::uint64_t>(1, static_cast<std::uint64_t>(gap));
    }
}

}  // namespace rhombel_core::stream::drums
