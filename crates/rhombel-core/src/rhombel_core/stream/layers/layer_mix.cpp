#include "rhombel_core/stream/layers/layer_mix.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "rhombel_core/db.hpp"
#include "rhombel_core/denormals.hpp"
#include "rhombel_core/frames.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::stream::layers {
namespace {

using midi::EventKind;
using Tag = EventKind::Tag;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// Places for halls: every slot's, each slot's crossfade source and every ringing engine's
// target, with room to spare for unnamed halls whose rooms still ring.
constexpr std::size_t HALLS_RESERVED = 2 * ENGINES_RESERVED;
// Delayed events a layer's queue holds before it grows.
constexpr std::size_t QUEUE_RESERVED = 64;

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) noexcept { return a > MAX - b ? MAX : a + b; }
std::uint64_t sub_sat(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

bool listens(const LayerSettings& s, std::uint8_t channel) noexcept { return (s.channels >> (channel % 16)) & 1; }

bool is_pedal(Tag t) noexcept { return t == Tag::Sustain || t == Tag::Sostenuto || t == Tag::Soft; }

std::size_t pedal_index(Tag t) noexcept { return t == Tag::Sustain ? 0 : t == Tag::Sostenuto ? 1 : 2; }

EventKind pedal_event(std::size_t index, std::uint8_t value) noexcept {
    return index == 0 ? EventKind::Sustain(value) : index == 1 ? EventKind::Sostenuto(value) : EventKind::Soft(value);
}

bool is_new_note(EventKind k) noexcept { return k.tag == Tag::NoteOn && k.velocity() > 0; }

// Removes queued note-ons with velocity above 0, keeping the order of the rest.
void drop_new_notes(EventQueue& queue) noexcept {
    std::erase_if(queue, [](const Queued& q) { return is_new_note(q.kind); });
}

// The ring-out level factor of `frames` left against a fade of `length`.
double fade_fraction(std::uint64_t frames, std::uint64_t length) noexcept {
    return std::min(static_cast<double>(frames) / static_cast<double>(std::max<std::uint64_t>(length, 1)), 1.0);
}

// dst[j] += src[j] x (w0 + (w1 - w0) x j / n) over frames 0..n-1.
void add_ramped(float* dst, const float* src, float w0, float w1, std::size_t n) noexcept {
    const float d = w1 - w0;
    const float fn = static_cast<float>(n);
    for (std::size_t j = 0; j < n; ++j) dst[j] += src[j] * (w0 + d * static_cast<float>(j) / fn);
}

}  // namespace

LayerMix::LayerMix(double rate_hz, LayerPool* pool) : rate(rate_hz), pool_(pool) {
    ringing.reserve(RINGING_RESERVED);
    halls.reserve(HALLS_RESERVED);
    plan_.reserve(ENGINES_RESERVED);
    buffers_.reserve(ENGINES_RESERVED);
    for (std::size_t i = 0; i < ENGINES_RESERVED; ++i)
        buffers_.emplace_back(std::vector<float>(BLOCK, 0.0f), std::vector<float>(BLOCK, 0.0f));
    // One entry per hall.
    feeders_.reserve(HALLS_RESERVED);
    target_count_.reserve(HALLS_RESERVED);
    shared_.reserve(HALLS_RESERVED);
    fade_source_.reserve(HALLS_RESERVED);
    due_.reserve(256);
    own_.reserve(ENGINES_RESERVED);
    jobs_.reserve(ENGINES_RESERVED);
    order_.reserve(ENGINES_RESERVED);
}

LayerMix::~LayerMix() = default;

template <class T>
void LayerMix::dispose(std::unique_ptr<T> object) noexcept {
    if (disposal_) disposal_->give(std::move(object));
}

Hall& LayerMix::hall_at(std::size_t index) noexcept {
    if (index >= halls.size() || !halls[index]) abort_with("a layer's room");
    return *halls[index];
}

// Whole blocks render every engine but the first on a kept thread of its own: started
// here, while engines are installed, rather than inside a render call.
void LayerMix::start_block_threads() {
    if (piece_mode) return;
    std::size_t engines = ringing.size();
    for (const auto& slot : slots) engines += slot ? 1 : 0;
    if (engines > 1) block_threads_.start(engines - 1);
}

// ---- routing ----

void LayerMix::route(const LayerSettings& settings, Held& held, EventQueue& queue, Engine& engine, std::size_t offset,
                     EventKind kind) noexcept {
    if (kind.tag == Tag::NoteOn || kind.tag == Tag::NoteOff) {
        const int key = int(kind.key()) + 12 * int(settings.octave);
        if (key < midi::LOWEST_KEY || key > midi::HIGHEST_KEY) return;
        kind.a = static_cast<std::uint8_t>(key);
    }
    switch (kind.tag) {
        case Tag::NoteOn:
            if (kind.velocity() > 0)
                held.add(kind.key());
            else
                held.remove(kind.key());
            break;
        case Tag::NoteOff: held.remove(kind.key()); break;
        case Tag::Sustain: held.sustain = kind.value() >= 64; break;
        case Tag::Sostenuto: held.sostenuto = kind.value() >= 64; break;
        case Tag::AllOff: held.clear(); break;
        case Tag::Soft:
        case Tag::Brushes: break;
    }
    // A delay that is not a number counts as none.
    const float ms = settings.delay >= 0.0f ? std::min(settings.delay, 250.0f) : 0.0f;
    const std::uint64_t d = frames_of(std::round(static_cast<double>(ms) * 0.001 * rate));
    if (d == 0 && queue.empty()) {
        engine.event(offset, kind);
    } else {
        queue.push_back({add_sat(add_sat(offset, d), frame), kind});
    }
}

void LayerMix::event(std::size_t offset, EventKind kind) noexcept { event_on(offset, 0, kind); }

void LayerMix::event_on(std::size_t offset, std::uint8_t channel, EventKind kind) noexcept {
    if (is_pedal(kind.tag)) {
        pedal_sequence += 1;
        pedals[channel % 16][pedal_index(kind.tag)] = {kind.value(), pedal_sequence};
    }
    for (auto& slot : slots) {
        if (!slot || !listens(slot->settings, channel)) continue;
        route(slot->settings, slot->held, slot->queue, *slot->engine, offset, kind);
    }
    if (is_new_note(kind)) return;
    for (auto& r : ringing) {
        if (!listens(r->settings, channel)) continue;
        route(r->settings, r->held, r->queue, *r->engine, offset, kind);
    }
}

// ---- installing and retiring ----

LayerMix::Prepared LayerMix::prepare(std::unique_ptr<Engine> engine) {
    if (!engine) abort_with("a layer without an engine");
    Prepared ready;
    if (std::optional<TakenRoom> taken = engine->take_room()) {
        ready.hall = std::make_unique<Hall>();
        ready.hall->key = std::move(taken->room_key);
        ready.hall->room = std::move(taken->room);
        ready.hall->gain = taken->gain;
    }
    ready.engine = std::move(engine);
    ready.queue.reserve(QUEUE_RESERVED);
    ready.ring = ring_record();
    return ready;
}

std::unique_ptr<Ringing> LayerMix::ring_record() { return std::make_unique<Ringing>(); }

void LayerMix::set(std::size_t slot, std::unique_ptr<Engine> engine, LayerSettings settings) {
    set(slot, prepare(std::move(engine)), settings);
}

void LayerMix::retire(std::size_t slot, bool hard) {
    std::unique_ptr<Ringing> record = ring_record();
    retire(slot, hard, record);
}

// A place in `halls` for `hall`: an empty one, a new one within the reserved room, or the
// place of a hall no layer names (its room's tail ends there). None when every place is
// named, which the reserve leaves room for.
std::optional<std::size_t> LayerMix::adopt(std::unique_ptr<Hall> hall) noexcept {
    auto empty = std::find(halls.begin(), halls.end(), nullptr);
    if (empty == halls.end() && halls.size() < halls.capacity()) {
        halls.push_back(nullptr);
        empty = halls.end() - 1;
    }
    if (empty == halls.end()) {
        for (std::size_t h = 0; h < halls.size() && empty == halls.end(); ++h) {
            bool named = false;
            for (const auto& s : slots) named |= s && (s->hall == h || (s->fade && s->fade->source == h));
            for (const auto& r : ringing) named |= r->target == h;
            if (!named) {
                dispose(std::move(halls[h]));
                empty = halls.begin() + static_cast<std::ptrdiff_t>(h);
            }
        }
    }
    if (empty == halls.end()) {
        dispose(std::move(hall));
        return std::nullopt;
    }
    *empty = std::move(hall);
    return static_cast<std::size_t>(empty - halls.begin());
}

void LayerMix::set(std::size_t slot, Prepared ready, LayerSettings settings) {
    if (slot >= SLOTS) abort_with("a layer slot above 4");
    if (!ready.engine) abort_with("a layer without an engine");
    std::unique_ptr<Engine> engine = std::move(ready.engine);
    if (piece_mode) (void)engine->pieces();
    const bool was_muted = slots[slot] ? slots[slot]->muted : false;
    const std::optional<std::size_t> old_hall = slots[slot] ? slots[slot]->hall : std::nullopt;
    retire(slot, false, ready.ring);

    std::optional<std::size_t> hall;
    float room_gain = 1.0f;
    if (ready.hall) {
        room_gain = ready.hall->gain;
        if (old_hall && hall_at(*old_hall).key == ready.hall->key) {
            hall = old_hall;
            dispose(std::move(ready.hall));
        } else {
            hall = adopt(std::move(ready.hall));
        }
    }

    // The pedals the new engine's channels last heard.
    Held held;
    std::uint8_t replayed[3] = {0, 0, 0};
    for (std::size_t kind = 0; kind < 3; ++kind) {
        const PedalEntry* best = nullptr;
        for (std::size_t c = 0; c < 16; ++c) {
            if (!((settings.channels >> c) & 1)) continue;
            if (best == nullptr || pedals[c][kind].sequence >= best->sequence) best = &pedals[c][kind];
        }
        if (best != nullptr && best->value != 0 && best->sequence != 0) {
            engine->event(0, pedal_event(kind, best->value));
            replayed[kind] = best->value;
        }
    }
    held.sustain = replayed[0] >= 64;
    held.sostenuto = replayed[1] >= 64;

    Layer layer;
    layer.hall = hall;
    layer.held = held;
    layer.engine = std::move(engine);
    layer.room_gain = room_gain;
    layer.settings = settings;
    layer.gain = was_muted ? 0.0f : db_to_gain_f(settings.level);
    layer.muted = was_muted;
    layer.queue = std::move(ready.queue);
    slots[slot] = std::move(layer);
    start_block_threads();
}

void LayerMix::retire(std::size_t slot, bool hard, std::unique_ptr<Ringing>& record) {
    if (slot >= SLOTS) abort_with("a layer slot above 4");
    if (!slots[slot]) return;
    if (!record) abort_with("a layer retired without its ring-out record");
    Layer layer = std::move(*slots[slot]);
    slots[slot].reset();

    if (hard) {
        for (int key = midi::LOWEST_KEY; key <= midi::HIGHEST_KEY; ++key)
            layer.engine->event(0, EventKind::NoteOff(static_cast<std::uint8_t>(key)));
        layer.engine->event(0, EventKind::Sustain(0));
        layer.engine->event(0, EventKind::Sostenuto(0));
        layer.engine->event(0, EventKind::Soft(0));
        layer.queue.clear();
        layer.held.clear();
    } else {
        drop_new_notes(layer.queue);
    }

    std::unique_ptr<Ringing> r = std::move(record);
    *r = Ringing{};
    r->target = layer.target ? layer.target : layer.hall;
    r->queue = std::move(layer.queue);
    r->held = layer.held;
    r->engine = std::move(layer.engine);
    r->room_gain = layer.room_gain;
    r->settings = layer.settings;
    r->muted = layer.muted;
    r->slot = slot;
    r->hold = frames_of(60.0 * rate);
    r->length = frames_of(4.0 * rate);
    r->remaining = add_sat(frames_of(2.0 * rate), frames_of(4.0 * rate));
    if (layer.muted) {
        r->gain = db_to_gain_f(layer.settings.level);
        r->start_factor = layer.gain / std::max(r->gain, 1e-9f);
    } else {
        r->gain = layer.gain;
        r->start_factor = 1.0f;
    }
    if (ringing.size() == ringing.capacity()) {
        // No room left: the ring-out nearest its end ends now.
        const auto shortest = std::min_element(
            ringing.begin(), ringing.end(), [](const auto& a, const auto& b) { return a->remaining < b->remaining; });
        dispose(std::move(*shortest));
        ringing.erase(shortest);
    }
    ringing.push_back(std::move(r));

    if (ringing.size() > RINGING_KEPT) {
        // Those holding nothing first, list order kept among equals; all but the last
        // RINGING_KEPT are cut down to a short ring-out.
        order_.clear();
        for (std::size_t i = 0; i < ringing.size(); ++i)
            if (!ringing[i]->held.holds_anything()) order_.push_back(i);
        for (std::size_t i = 0; i < ringing.size(); ++i)
            if (ringing[i]->held.holds_anything()) order_.push_back(i);
        const std::uint64_t quarter = frames_of(0.25 * rate);
        for (std::size_t k = 0; k + RINGING_KEPT < ringing.size(); ++k) {
            Ringing& e = *ringing[order_[k]];
            e.held.clear();
            const double frac = fade_fraction(e.remaining, e.length);
            const std::uint64_t cut = frames_of(frac * static_cast<double>(quarter));
            if (cut < e.remaining) {
                e.gain *= static_cast<float>(frac);
                e.remaining = cut;
                e.length = std::max<std::uint64_t>(cut, 1);
            }
        }
    }
    start_block_threads();
}

// ---- engine queries ----

bool LayerMix::pieces() const noexcept {
    if (!piece_mode) {
        piece_mode = true;
        // The process-wide pool's threads come up only for a mixer that can have two
        // sounding layers; one that gains its second layer later has them brought up by
        // whoever adds it (see started_layer_pool).
        if (pool_ != nullptr) {
            pool_->start();
        } else if (std::count_if(slots.begin(), slots.end(), [](const auto& slot) { return slot.has_value(); }) >= 2) {
            layer_pool().start();
        }
    }
    for (const auto& slot : slots)
        if (slot && !slot->engine->pieces()) return false;
    for (const auto& r : ringing)
        if (!r->engine->pieces()) return false;
    return true;
}

bool LayerMix::idle() const noexcept {
    for (const auto& slot : slots)
        if (slot && (!slot->engine->idle() || !slot->queue.empty())) return false;
    for (const auto& r : ringing)
        if (!r->engine->idle()) return false;
    for (const auto& h : halls)
        if (h && h->room && h->room->busy()) return false;
    return true;
}

std::size_t LayerMix::active_voices() const noexcept {
    std::size_t n = 0;
    for (const auto& slot : slots)
        if (slot) n += slot->engine->active_voices();
    for (const auto& r : ringing) n += r->engine->active_voices();
    return n;
}

void LayerMix::prefetch(std::uint8_t key, std::uint8_t velocity) noexcept {
    for (auto& slot : slots) {
        if (!slot) continue;
        const int k = int(key) + 12 * int(slot->settings.octave);
        if (k >= midi::LOWEST_KEY && k <= midi::HIGHEST_KEY)
            slot->engine->prefetch(static_cast<std::uint8_t>(k), velocity);
    }
}

void LayerMix::prefetch_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept {
    for (auto& slot : slots) {
        if (!slot || !listens(slot->settings, channel)) continue;
        const int k = int(key) + 12 * int(slot->settings.octave);
        if (k >= midi::LOWEST_KEY && k <= midi::HIGHEST_KEY)
            slot->engine->prefetch(static_cast<std::uint8_t>(k), velocity);
    }
}

void LayerMix::forget_announced() noexcept {
    for (auto& slot : slots) {
        if (!slot) continue;
        drop_new_notes(slot->queue);
        slot->engine->forget_announced();
    }
}

std::size_t LayerMix::notes_ahead() const noexcept {
    std::size_t n = 0;
    for (const auto& slot : slots)
        if (slot) n += slot->engine->notes_ahead();
    return n;
}

namespace {

// Adds one engine's record: counters summed, blocks the largest.
void merge_into(Parts& out, const Parts& p) noexcept {
    for (std::size_t i = 0; i < Parts::COUNT; ++i) out[i] = i == Parts::BLOCKS ? std::max(out[i], p[i]) : out[i] + p[i];
}

}  // namespace

Parts LayerMix::take_parts() noexcept {
    Parts out;
    for (auto& slot : slots)
        if (slot) merge_into(out, slot->engine->take_parts());
    for (auto& r : ringing) merge_into(out, r->engine->take_parts());
    out[Parts::ROOM_NS] += room_time_total;
    for (const auto& h : halls)
        if (h && h->room && h->room->busy()) out[Parts::TAILS] += 1;
    room_time_total = 0;
    return out;
}

Parts LayerMix::last_piece() const noexcept {
    Parts out;
    for (const auto& slot : slots)
        if (slot) merge_into(out, slot->engine->last_piece());
    for (const auto& r : ringing) merge_into(out, r->engine->last_piece());
    out[Parts::ROOM_NS] += room_time_last;
    return out;
}

// ---- rendering ----

void LayerMix::process(std::span<float> left, std::span<float> right) noexcept { run(left, right, BLOCK); }

void LayerMix::process_piece(std::span<float> left, std::span<float> right) noexcept {
    run(left, right, std::min(left.size(), BLOCK));
}

void LayerMix::deliver_due(EventQueue& queue, Engine& engine, std::size_t n) noexcept {
    if (queue.empty()) return;
    const std::uint64_t end = add_sat(frame, n);
    due_.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (queue[i].due < end)
            due_.push_back(queue[i]);
        else
            queue[kept++] = queue[i];
    }
    queue.resize(kept);
    // Stable insertion sort by due frame: the lists are short and nearly in order.
    for (std::size_t i = 1; i < due_.size(); ++i) {
        const Queued q = due_[i];
        std::size_t j = i;
        for (; j > 0 && due_[j - 1].due > q.due; --j) due_[j] = due_[j - 1];
        due_[j] = q;
    }
    for (const Queued& q : due_) engine.event(static_cast<std::size_t>(q.due > frame ? q.due - frame : 0), q.kind);
}

void LayerMix::render_one(Engine& engine, std::span<float> left, std::span<float> right, std::size_t n,
                          bool chunk) noexcept {
    if (chunk)
        engine.process_piece(left.first(n), right.first(n));
    else
        engine.process(left, right);
}

void LayerMix::run_room(Hall& hall, std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept {
    if (!measuring_) {
        hall.room->run(left.first(chunk ? n : BLOCK), right.first(chunk ? n : BLOCK), chunk);
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    hall.room->run(left.first(chunk ? n : BLOCK), right.first(chunk ? n : BLOCK), chunk);
    room_ns_ += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

void LayerMix::hall_step(Hall& hall, float gain, std::span<float> left, std::span<float> right, std::size_t n,
                         bool chunk) noexcept {
    if (gain != hall.gain) {
        const float f = gain / hall.gain;
        for (std::size_t j = 0; j < n; ++j) {
            left[j] *= f;
            right[j] *= f;
        }
    }
    if (hall.room) run_room(hall, left, right, n, chunk);
    for (std::size_t j = 0; j < n; ++j) {
        left[j] *= hall.gain;
        right[j] *= hall.gain;
    }
}

void LayerMix::render_engines(std::size_t n, bool chunk) noexcept {
    const std::size_t k = plan_.size();
    auto render = [&](std::size_t i) noexcept {
        render_one(*plan_[i].engine, buffers_[i].first, buffers_[i].second, n, chunk);
    };
    // Other threads render in the same floating-point mode as the caller, so that an
    // engine's samples do not depend on the thread it lands on.
    auto render_away = [&](std::size_t i) noexcept {
        FlushDenormals flush;
        render(i);
    };
    if (!piece_mode) {
        block_threads_.run(k, render_away);
        return;
    }
    own_.clear();
    jobs_.clear();
    bool first = true;
    for (std::size_t i = 0; i < k; ++i) {
        if (plan_[i].engine->active_voices() == 0)
            own_.push_back(i);
        else if (first) {
            own_.push_back(i);
            first = false;
        } else {
            jobs_.push_back(i);
        }
    }
    // The process-wide pool is used once its threads are up, never built or started here.
    LayerPool* pool = pool_ != nullptr ? pool_ : started_layer_pool();
    if (jobs_.empty() || pool == nullptr || n < POOL_FRAMES) {
        for (std::size_t i = 0; i < k; ++i) render(i);
        return;
    }
    auto job = [&](std::size_t j) noexcept { render_away(jobs_[j]); };
    auto mine = [&]() noexcept {
        for (std::size_t i : own_) render(i);
    };
    pool->scope(jobs_.size(), job, mine);
}

void LayerMix::run(std::span<float> left, std::span<float> right, std::size_t n) noexcept {
    if (n > BLOCK || left.size() < n || right.size() < n) abort_with("a layer render longer than its lists");
    FlushDenormals flush;
    measuring_ = MEASURING.load(std::memory_order_relaxed);
    room_ns_ = 0;
    // Pieces render in piece mode; a piece shorter than a block asked for outside piece
    // mode also renders as a piece, since whole blocks would overrun the lists.
    const bool chunk = piece_mode || n < BLOCK;

    deliver_all_due(n);
    frame = add_sat(frame, n);
    const std::uint64_t fade_frames = std::max<std::uint64_t>(1, frames_of(0.04 * rate));
    choose_targets(fade_frames);
    plan_engines(n, fade_frames);
    count_feeders();

    std::fill_n(left.data(), n, 0.0f);
    std::fill_n(right.data(), n, 0.0f);
    const std::size_t k = plan_.size();
    if (k == 1 && !plan_[0].fade_source) {
        render_alone(left, right, n, chunk);
    } else if (k > 0) {
        // Only with more engines than the mixer was prepared for.
        while (buffers_.size() < k)
            buffers_.emplace_back(std::vector<float>(BLOCK, 0.0f), std::vector<float>(BLOCK, 0.0f));
        render_engines(n, chunk);
        mix_engines(left, right, n, chunk);
    }
    run_halls(left, right, n, chunk);

    room_time_last = measuring_ ? room_ns_ : 0;
    room_time_total += room_time_last;
    clean_up();
}

// Events whose delay ends within this call, to the layers and ringing engines.
void LayerMix::deliver_all_due(std::size_t n) noexcept {
    for (auto& slot : slots)
        if (slot) deliver_due(slot->queue, *slot->engine, n);
    for (auto& r : ringing) deliver_due(r->queue, *r->engine, n);
}

// The hall each layer plays into: its own, or the shared room's when at least two
// layers with halls are in the room mask. A layer that changes hall fades over
// `fade_frames` from the one before.
void LayerMix::choose_targets(std::uint64_t fade_frames) noexcept {
    std::size_t with_hall = 0;
    for (std::size_t i = 0; i < SLOTS; ++i)
        if (slots[i] && ((room_mask >> i) & 1) && slots[i]->hall) ++with_hall;
    std::optional<std::size_t> shared_hall;
    if (with_hall >= 2 && room_slot < SLOTS && ((room_mask >> room_slot) & 1) && slots[room_slot] &&
        slots[room_slot]->hall)
        shared_hall = slots[room_slot]->hall;
    for (std::size_t i = 0; i < SLOTS; ++i) {
        if (!slots[i]) continue;
        Layer& l = *slots[i];
        std::optional<std::size_t> t;
        if (l.hall) t = (shared_hall && ((room_mask >> i) & 1)) ? shared_hall : l.hall;
        if (l.hall && l.target && l.target != t) l.fade = Fade{*l.target, fade_frames};
        l.target = t;
    }
}

// One plan entry per engine, layers in slot order and then the ringing ones: where it
// goes, its fade between halls and its gains at the start and end of the call. Moves
// the layers' fades and the ring-outs on by n frames.
void LayerMix::plan_engines(std::size_t n, std::uint64_t fade_frames) noexcept {
    plan_.clear();
    const float F = static_cast<float>(fade_frames);
    for (auto& slot : slots) {
        if (!slot) continue;
        Layer& l = *slot;
        PlanEntry e;
        e.engine = l.engine.get();
        e.target = l.target;
        e.room_gain = l.room_gain;
        if (l.fade) {
            e.fade_source = l.fade->source;
            e.fs = static_cast<float>(l.fade->remaining) / F;
            e.fe = static_cast<float>(sub_sat(l.fade->remaining, n)) / F;
            if (l.fade->remaining <= n)
                l.fade.reset();
            else
                l.fade->remaining -= n;
        }
        e.g0 = l.gain;
        e.g1 = l.muted ? 0.0f : db_to_gain_f(l.settings.level);
        l.gain = e.g1;
        plan_.push_back(e);
    }
    for (auto& rp : ringing) {
        Ringing& r = *rp;
        PlanEntry e;
        e.engine = r.engine.get();
        e.target = r.target;
        e.room_gain = r.room_gain;
        const std::uint64_t h = r.hold;
        r.hold = sub_sat(h, n);
        if (h <= n) r.held.clear();
        const bool decays = r.queue.empty() && (h <= n || !r.held.holds_anything());
        const std::uint64_t before = r.remaining;
        const std::uint64_t after = decays ? sub_sat(r.remaining, n) : r.remaining;
        const float m = r.muted ? 0.0f : 1.0f;
        e.g0 = static_cast<float>(fade_fraction(before, r.length)) * r.gain * r.start_factor;
        e.g1 = static_cast<float>(fade_fraction(after, r.length)) * r.gain * m;
        r.remaining = after;
        r.start_factor = m;
        plan_.push_back(e);
    }
}

// Per hall: how many engines feed it (as target or as fade source) and whether their
// sound must be summed in the hall's own lists first.
void LayerMix::count_feeders() noexcept {
    const std::size_t nh = halls.size();
    for (const PlanEntry& e : plan_)
        if (e.target) (void)hall_at(*e.target);
    feeders_.assign(nh, 0);
    target_count_.assign(nh, 0);
    shared_.assign(nh, 0);
    fade_source_.assign(nh, 0);
    for (const PlanEntry& e : plan_) {
        if (e.target) {
            feeders_[*e.target] += 1;
            target_count_[*e.target] += 1;
            if (e.fade_source) shared_[*e.target] = 1;
        }
        if (e.fade_source && *e.fade_source < nh) {
            feeders_[*e.fade_source] += 1;
            shared_[*e.fade_source] = 1;
            fade_source_[*e.fade_source] = 1;
        }
    }
    for (std::size_t h = 0; h < nh; ++h)
        if (target_count_[h] >= 2) shared_[h] = 1;
}

// The one engine of the call, without a fade between halls: straight into the output
// at unity gain, else through a buffer with its gain ramp.
void LayerMix::render_alone(std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept {
    const PlanEntry& e = plan_[0];
    if (e.g0 == 1.0f && e.g1 == 1.0f) {
        render_one(*e.engine, left, right, n, chunk);
        if (e.target) hall_step(hall_at(*e.target), e.room_gain, left, right, n, chunk);
        return;
    }
    auto& [bl, br] = buffers_[0];
    render_one(*e.engine, bl, br, n, chunk);
    if (e.target) hall_step(hall_at(*e.target), e.room_gain, bl, br, n, chunk);
    add_ramped(left.data(), bl.data(), e.g0, e.g1, n);
    add_ramped(right.data(), br.data(), e.g0, e.g1, n);
}

// The rendered engines into the output: directly, through a hall of their own, or
// summed into shared halls (and into the hall a fade comes from) for run_halls.
void LayerMix::mix_engines(std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept {
    const std::size_t nh = halls.size();
    for (std::size_t h = 0; h < nh; ++h) {
        if (shared_[h] && halls[h]) {
            std::fill_n(halls[h]->left.data(), n, 0.0f);
            std::fill_n(halls[h]->right.data(), n, 0.0f);
        }
    }
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        const PlanEntry& e = plan_[i];
        auto& [bl, br] = buffers_[i];
        if (!e.target) {
            add_ramped(left.data(), bl.data(), e.g0, e.g1, n);
            add_ramped(right.data(), br.data(), e.g0, e.g1, n);
        } else if (!shared_[*e.target]) {
            hall_step(hall_at(*e.target), e.room_gain, bl, br, n, chunk);
            add_ramped(left.data(), bl.data(), e.g0, e.g1, n);
            add_ramped(right.data(), br.data(), e.g0, e.g1, n);
        } else {
            Hall& H = hall_at(*e.target);
            const float q = e.room_gain / H.gain;
            const float w0 = e.g0 * q * (1.0f - e.fs), w1 = e.g1 * q * (1.0f - e.fe);
            add_ramped(H.left.data(), bl.data(), w0, w1, n);
            add_ramped(H.right.data(), br.data(), w0, w1, n);
            if (e.fade_source && *e.fade_source < nh && halls[*e.fade_source]) {
                Hall& S = *halls[*e.fade_source];
                const float qs = e.room_gain / S.gain;
                add_ramped(S.left.data(), bl.data(), e.g0 * qs * e.fs, e.g1 * qs * e.fe, n);
                add_ramped(S.right.data(), br.data(), e.g0 * qs * e.fs, e.g1 * qs * e.fe, n);
            }
        }
    }
}

// The hall stage: shared halls and halls that only ring on run their rooms over their
// own lists and add into the output at their gain. Halls fed by one engine alone ran in
// mix_engines.
void LayerMix::run_halls(std::span<float> left, std::span<float> right, std::size_t n, bool chunk) noexcept {
    for (std::size_t h = 0; h < halls.size(); ++h) {
        if (!halls[h]) continue;
        Hall& H = *halls[h];
        if (feeders_[h] == 0) {
            if (!H.room || !H.room->busy()) continue;
            std::fill_n(H.left.data(), n, 0.0f);
            std::fill_n(H.right.data(), n, 0.0f);
        } else if (feeders_[h] == 1 && !shared_[h]) {
            continue;
        }
        if (H.room) run_room(H, H.left, H.right, n, chunk);
        for (std::size_t j = 0; j < n; ++j) {
            left[j] += H.left[j] * H.gain;
            right[j] += H.right[j] * H.gain;
        }
    }
}

void LayerMix::clean_up() noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ringing.size(); ++i) {
        Ringing& r = *ringing[i];
        if (r.remaining == 0 || (r.queue.empty() && r.engine->idle())) {
            dispose(std::move(ringing[i]));
            ringing[i].reset();
        } else {
            if (kept != i) ringing[kept] = std::move(ringing[i]);
            ++kept;
        }
    }
    ringing.resize(kept);

    for (std::size_t h = 0; h < halls.size(); ++h) {
        if (!halls[h]) continue;
        bool named = false;
        for (const auto& slot : slots) named |= slot && (slot->hall == h || (slot->fade && slot->fade->source == h));
        for (const auto& r : ringing) named |= r->target == h;
        if (named || (halls[h]->room && halls[h]->room->busy())) continue;
        dispose(std::move(halls[h]));
        halls[h].reset();
    }
}

}  // namespace rhombel_core::stream::layers
