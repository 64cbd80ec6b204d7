/*
 * Turns timed events into blocks of stereo sound and keeps the counters that describe them. Call
 * take() first, then render(n) and done(n) for each block: take() fills the heap, render() plays
 * what falls inside the block and mixes the engines, and only done() moves the sample time on.
 * Engines and fades run in parallel, oldest first, with the newest engine last and without a fade;
 * install(), retire() and start_over() must keep the two lists in step. Recorder state is shared:
 * play() writes held keys and pedals, take_audio() reads them to end a take, and install() reads
 * the pedals.
 */
#include "rhombel/player/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "rhombel/player/output_mode.hpp"
#include "rhombel_core/db.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace rhombel::player {

using rhombel_core::midi::EventKind;
using rhombel_core::stream::Engine;
using rhombel_core::stream::Parts;
using Tag = EventKind::Tag;
using Clock = std::chrono::steady_clock;

namespace {

// Heap order: the smallest (time, sequence) on top.
bool later(const Queued& a, const Queued& b) noexcept {
    // The comparison is reversed because the standard heap functions keep the greatest element in
    // front. The sequence number breaks ties, so events with equal times still play in the order
    // they arrived; a heap alone does not promise that.
    return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
}

// The level setting sits 6 dB below the gain applied: a setting of -6 dB comes out as 0 dB, a gain
// of 1.
float level_gain(float level_db) noexcept { return rhombel_core::db_to_gain_f(level_db + 6.0f); }

// Raises a non-negative float kept as a plain float.
void raise(float& into, float v) noexcept { into = std::max(into, v); }

// The live limiter: its ceiling, linear (about -1 dBFS, as a 32-bit float), and release,
// seconds; its slow recovery smooths the gain in dB with this time constant, seconds, and
// lets it rise by at most this many dB a second.
constexpr float LIVE_CEILING = 0.891f;
constexpr double LIVE_RELEASE = 0.2;
constexpr double LIVE_FOLLOW_SECONDS = 0.25;
constexpr double LIVE_RISE_DB_PER_SECOND = 5.0;

// A block is silent when no sample of either channel exceeds this magnitude.
constexpr float SILENT_BELOW = 3.2e-5f;

}  // namespace

rhombel_core::loudness::Limiter live_limiter(double rate) {
    auto limiter = rhombel_core::loudness::Limiter::with_release(rate, LIVE_CEILING, LIVE_RELEASE);
    // Turns a time constant into the step of a one-pole smoother run once per frame: at 48000 Hz,
    // 1 - exp(-1/12000) is about 0.000083. The rise limit likewise becomes dB per frame, 5/48000.
    limiter.level_follow = static_cast<float>(1.0 - std::exp(-1.0 / (LIVE_FOLLOW_SECONDS * rate)));
    limiter.level_rise = static_cast<float>(LIVE_RISE_DB_PER_SECOND / rate);
    return limiter;
}

// The test against end comes first because end - t is unsigned and would wrap to a huge number.
// The cap at 1 gives a hold before the ramp: with end 1000 and length 400, the gain is 1 up to t =
// 600, 0.5 at 800 and 0 from 1000 on.
float Fade::gain_at(std::uint64_t t) const noexcept {
    const double left = t >= end ? 0.0 : static_cast<double>(end - t);
    const double len = length == 0 ? 1.0 : static_cast<double>(length);
    return static_cast<float>(std::min(left / len, 1.0));
}

// The starting gain is read through the member stats, which is declared before gain and so is
// already set; the parameter has been moved from by then.
Renderer::Renderer(std::unique_ptr<Engine> engine, Receiver<TimedEvent> event_rx, Receiver<Cmd> command_rx,
                   double rate_hz, std::shared_ptr<Stats> shared_stats, std::shared_ptr<Keys> key_feed,
                   Recorder take_recorder, bool pieces_mode, std::shared_ptr<rhombel_core::stream::Disposal> disposal)
    : recorder(std::move(take_recorder)),
      events(std::move(event_rx)),
      commands(std::move(command_rx)),
      stats(std::move(shared_stats)),
      keys(std::move(key_feed)),
      window_start(Clock::now()),
      rate(rate_hz),
      gain(level_gain(stats->level_db.load(std::memory_order_relaxed))),
      pieces(pieces_mode),
      disposal_(std::move(disposal)) {
    limiter = live_limiter(rate);
    // Room is reserved here so that later pushes on the render thread do not allocate. For the
    // queue this holds strictly, since schedule() refuses events beyond QUEUE_CAPACITY.
    engines.reserve(ENGINE_ROOM);
    fades.reserve(ENGINE_ROOM);
    queue.reserve(QUEUE_CAPACITY);
    if (auto* mix = engine->layers()) mix->set_disposal(disposal_);
    engines.push_back(std::move(engine));
}

Renderer::~Renderer() = default;

// Commands go first so that events queued in the same call are announced to an engine that has
// just been installed. Each command arrives as a raw pointer that this loop must own at once, so
// that every branch ends with it handed to the disposal.
void Renderer::take() noexcept {
    Cmd* box = nullptr;
    while (commands.try_slot(box)) {
        std::unique_ptr<Cmd> cmd(box);
        if (auto* e = std::get_if<Cmd::Engine>(&cmd->value)) {
            if (e->engine) install(std::move(e->engine));
        } else if (std::holds_alternative<Cmd::AllOff>(cmd->value)) {
            all_off();
        } else if (auto* r = std::get_if<Cmd::Record>(&cmd->value)) {
            record(*r);
        } else if (auto* l = std::get_if<Cmd::Layers>(&cmd->value)) {
            // Layer changes reach only the newest engine; ringing engines keep the layers they
            // were playing with.
            if (auto* mix = engines.back()->layers(); mix != nullptr && l->apply) l->apply(*mix);
        }
        // The spent command (a called function, say) is freed off this thread.
        disposal_->give(std::move(cmd));
    }
    TimedEvent e;
    while (events.try_slot(e)) schedule(e.time, e.channel, e.kind);
}

// Makes the engine the newest one and starts the fade of the one it replaces. One fade and one
// engine are pushed together, which keeps exactly one fade fewer than engines.
void Renderer::install(std::unique_ptr<Engine> engine) noexcept {
    // Player::replace wraps an engine for piece mode before it sends it: nothing is
    // allocated here.
    if (pieces && !engine->pieces()) rhombel_core::abort_with("an engine for piece mode not made ready for it");
    // What a layer mixer retires is freed off this thread too.
    if (auto* mix = engine->layers()) mix->set_disposal(disposal_);
    // The new engine has not seen the pedal events sent so far, so pedals that are down are
    // replayed to it at offset 0. Held keys are not: their notes ring on in the older engines,
    // which still get the note-offs.
    for (std::uint8_t c = 0; c < 16; ++c) {
        const auto& p = recorder.pedals[c];
        if (p[0] != 0) engine->event_on(0, c, EventKind::Sustain(p[0]));
        if (p[1] != 0) engine->event_on(0, c, EventKind::Sostenuto(p[1]));
        if (p[2] != 0) engine->event_on(0, c, EventKind::Soft(p[2]));
    }
    // The end lies 6 s ahead but the ramp is 4 s long, so the replaced engine keeps full gain for
    // 2 s first. At 48000 Hz that is 96000 frames of hold, then 192000 of fade.
    const std::uint64_t fade_end = rendered + frames_floor(4.0, rate) + frames_floor(2.0, rate);
    const std::uint64_t fade_len = frames_floor(4.0, rate);
    const std::uint64_t quick = frames_floor(0.25, rate);
    fades.push_back(Fade{fade_end, fade_len});
    engines.push_back(std::move(engine));
    // With three or more engines ringing, all but the two latest are hurried out, which bounds the
    // work when engines change quickly.
    if (fades.size() >= 3) {
        for (std::size_t i = 0; i + 2 < fades.size(); ++i) {
            Fade& f = fades[i];
            const float g = f.gain_at(rendered);
            // The new end is placed so that the quick fade starts at the gain the old one has now,
            // without a jump. At 48000 Hz quick is 12000 frames; a gain of 0.5 gives an end 6000
            // frames ahead, and 6000/12000 is 0.5 again. The comparison below means a fade is only
            // ever shortened.
            const std::uint64_t n = rendered + static_cast<std::uint64_t>(std::floor(double(g) * double(quick)));
            if (n < f.end) f = Fade{n, quick};
        }
    }
}

// Releases every key and pedal on all engines, ringing ones included, and drops what was
// scheduled. The recorder's pedals are cleared too, or install() would press them again on the
// next engine. Events still waiting in the channel are not dropped: take() queues them after its
// commands.
void Renderer::all_off() noexcept {
    for (auto& engine : engines) {
        for (std::uint8_t k = rhombel_core::midi::LOWEST_KEY; k <= rhombel_core::midi::HIGHEST_KEY; ++k)
            engine->event(0, EventKind::NoteOff(k));
        engine->event(0, EventKind::Sustain(0));
        engine->event(0, EventKind::Sostenuto(0));
        engine->event(0, EventKind::Soft(0));
        engine->forget_announced();
    }
    for (auto& p : recorder.pedals) p = {};
    queue.clear();
    keys->send(KeyEntry{rendered, KEY_ALL_OFF, 0});
    for (auto& h : recorder.held) h.reset();
}

// Switching on works only from idle. The first switch-off during a take lets it run for a tail of
// up to 4 s, and a second one during that tail ends it at once. Switching off while armed just
// returns to idle: no Start was sent, so no End is due.
void Renderer::record(const Cmd::Record& r) noexcept {
    const std::uint8_t state = stats->take_state.load(std::memory_order_relaxed);
    if (r.on) {
        if (state != TAKE_IDLE) return;
        // Emptying the history keeps sound from before arming out of the lead-in.
        recorder.history_start = recorder.history_size = 0;
        recorder.end_after.reset();
        if (r.end_after) recorder.end_after = frames_floor(*r.end_after, rate);
        recorder.stopping = false;
        stats->take_state.store(TAKE_ARMED, std::memory_order_relaxed);
    } else if (state == TAKE_RECORDING) {
        if (!recorder.stopping) {
            recorder.stopping = true;
            recorder.tail_left = frames_floor(4.0, rate);
        } else {
            recorder.stopping = false;
            send_rec(Rec::End{0});
            stats->take_state.store(TAKE_IDLE, std::memory_order_relaxed);
        }
    } else {
        stats->take_state.store(TAKE_IDLE, std::memory_order_relaxed);
    }
}

// The queue never grows past its reserved room; a full queue costs the new event, not one already
// waiting. Only the newest engine is told of a note-on in advance because play() sends note-ons to
// that engine alone.
void Renderer::schedule(std::uint64_t time, std::uint8_t channel, EventKind kind) noexcept {
    if (queue.size() >= QUEUE_CAPACITY) {
        stats->dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (kind.is_note_on()) engines.back()->prefetch_on(channel, kind.key(), kind.velocity());
    queue.push_back(Queued{time, sequence++, channel, kind});
    std::push_heap(queue.begin(), queue.end(), later);
}

void Renderer::send_rec(Rec r) noexcept { (void)recorder.rec.send(std::move(r)); }

// An event that is already late is counted and played at the block's first frame. With start
// 48000, a time of 48100 gives offset 100, while 47900 gives offset 0 and a key time of 48000.
void Renderer::play(const Queued& e, std::uint64_t start) noexcept {
    if (e.time < start) stats->late_notes.fetch_add(1, std::memory_order_relaxed);
    const std::size_t offset = e.time > start ? static_cast<std::size_t>(e.time - start) : 0;
    const std::uint64_t key_time = std::max(e.time, start);
    const std::uint8_t ch = e.channel & 15;
    const EventKind k = e.kind;
    const bool pedal = k.tag == Tag::Sustain || k.tag == Tag::Sostenuto || k.tag == Tag::Soft;

    // Heard keys: only for channels some active layer listens to.
    auto* mix = engines.back()->layers();
    // The channels setting is a bit mask with one bit per channel. Call this only when mix is not
    // null.
    auto listens = [&](std::size_t slot) {
        return mix->slots[slot].has_value() && ((mix->slots[slot]->settings.channels >> ch) & 1) != 0;
    };
    // A note-off is reported whatever the layers listen to, so a key shown as down is released
    // even if the layers changed while it was held.
    if (k.tag == Tag::NoteOff) {
        keys->send(KeyEntry{key_time, k.key(), 0});
    } else {
        // Without a layer mixer everything counts as heard, and so does a pedal going to 0, for
        // the same reason as a note-off.
        bool heard = true;
        if (mix != nullptr && (k.is_note_on() || k.tag == Tag::Brushes || k.tag == Tag::AllOff || pedal) &&
            !(pedal && k.value() == 0)) {
            heard = false;
            for (std::size_t i = 0; i < rhombel_core::stream::layers::SLOTS; ++i) heard = heard || listens(i);
        }
        if (heard && k.is_note_on()) {
            keys->send(KeyEntry{key_time, k.key(), 1});
            if (k.velocity() != 0 && mix != nullptr)
                for (std::uint8_t i = 0; i < 4; ++i)
                    if (listens(i)) keys->send(KeyEntry{key_time, static_cast<std::uint8_t>(KEY_SLOT0 + i), 1});
        } else if (heard && pedal) {
            // The subtraction relies on Sustain, Sostenuto and Soft being consecutive tags in this
            // order. The pedal index 0, 1, 2 used with recorder.pedals rests on the same order,
            // here and in install().
            keys->send(KeyEntry{key_time, static_cast<std::uint8_t>(KEY_SUSTAIN + (int(k.tag) - int(Tag::Sustain))),
                                k.value()});
        }
    }

    // What is held and which pedals are down.
    auto& held = recorder.held[ch];
    // Must be read before the key is cleared below: the recording step later uses it to leave out
    // note-offs for keys that were not down.
    const bool was_held = k.tag == Tag::NoteOff && k.key() < 128 && held.test(k.key());
    if (k.is_note_on() && k.key() < 128) held.set(k.key());
    if (was_held) held.reset(k.key());
    if (pedal) recorder.pedals[ch][int(k.tag) - int(Tag::Sustain)] = k.value();
    if (k.tag == Tag::AllOff) held.reset();

    // A note-on while armed starts the take, with the held pedals at its time 0.
    if (k.is_note_on() && stats->take_state.load(std::memory_order_relaxed) == TAKE_ARMED) {
        // Time 0 of the take lies one second before this block, which is the room for the lead-in
        // sent with Start. At 48000 Hz a block starting at 24000 gives a take_start that wraps
        // below zero, and a note at 24100 still comes out at 48100.
        const std::uint64_t lead = frames_floor(1.0, rate);
        send_rec(Rec::Start{recorder.lead_in()});
        // Modular: a take that starts within the player's first second has its time 0
        // before the clock's zero, and differences from it still come out right.
        recorder.take_start = start - lead;
        // The lead-in counts towards the take's length. This block's own audio follows it, since
        // render() plays events before it calls take_audio().
        recorder.take_frames = lead;
        recorder.silence = 0;
        recorder.stopping = false;
        for (std::uint8_t c = 0; c < 16; ++c)
            for (int p = 0; p < 3; ++p)
                if (const std::uint8_t v = recorder.pedals[c][p]; v != 0)
                    send_rec(Rec::Event{0, c, EventKind{static_cast<Tag>(int(Tag::Sustain) + p), v, 0}});
        stats->take_state.store(TAKE_RECORDING, std::memory_order_relaxed);
    }
    // Runs after the start above, so the note-on that started the take is itself recorded.
    if (stats->take_state.load(std::memory_order_relaxed) == TAKE_RECORDING && (k.tag != Tag::NoteOff || was_held)) {
        const std::uint64_t at = key_time - recorder.take_start;  // modular; never below the lead-in
        send_rec(Rec::Event{at, ch, k});
        recorder.since_event = 0;
    }

    // New notes sound on the newest engine alone. Everything else goes to all engines, because a
    // ringing engine still needs the note-offs and pedal changes for notes it started.
    if (k.is_note_on()) {
        engines.back()->event_on(offset, ch, k);
    } else {
        for (auto& engine : engines) engine->event_on(offset, ch, k);
    }
}

// n is capped at the size of the mix buffers and must be at least 1, since times and ramps are
// divided by it. The caller must pass done() the number of frames really rendered.
void Renderer::render(std::size_t n) noexcept {
    n = std::min<std::size_t>(n, 1024);
    const auto begun = Clock::now();
    const std::uint64_t start = rendered;
    const std::uint64_t end = start + n;

    // An event exactly at end belongs to the next block. Each pass takes the earliest one, so
    // engines receive the events in time order.
    while (!queue.empty() && queue.front().time < end) {
        std::pop_heap(queue.begin(), queue.end(), later);
        const Queued e = queue.back();
        queue.pop_back();
        play(e, start);
    }

    // The load and worst-block figures start counting here, after the events; the figures for the
    // whole block count from begun.
    const auto t0 = Clock::now();
    const bool measuring = rhombel_core::stream::MEASURING.load(std::memory_order_relaxed);
    const std::size_t engines_at_start = engines.size();
    block_parts_ = Parts{};
    std::fill_n(mix_left.begin(), n, 0.0f);
    std::fill_n(mix_right.begin(), n, 0.0f);
    for (std::size_t i = 0; i < engines.size(); ++i) {
        Engine& engine = *engines[i];
        // Outside pieces mode the engine is handed the full 1024-frame buffers whatever n is,
        // which is why n has to be 1024 there.
        if (pieces) {
            engine.process_piece({engine_left.data(), n}, {engine_right.data(), n});
        } else {
            engine.process(engine_left, engine_right);
        }
        if (measuring) add_parts(block_parts_, engine.last_piece());
        // The newest engine has no entry in fades and keeps a gain of 1.
        float g0 = 1.0f, g1 = 1.0f;
        if (i < fades.size()) {
            g0 = fades[i].gain_at(start);
            g1 = fades[i].gain_at(end);
        }
        if (g0 == 1.0f && g1 == 1.0f) {
            for (std::size_t k = 0; k < n; ++k) {
                mix_left[k] += engine_left[k];
                mix_right[k] += engine_right[k];
            }
        } else {
            // Frame k gets g0 + k * step, so g1 is reached at the first frame of the next block,
            // where that block's own g0 takes over without a step.
            const float step = (g1 - g0) / static_cast<float>(n);
            for (std::size_t k = 0; k < n; ++k) {
                const float g = g0 + step * static_cast<float>(k);
                mix_left[k] += engine_left[k] * g;
                mix_right[k] += engine_right[k] * g;
            }
        }
    }

    // The last frame above -90 dBFS so far.
    for (std::size_t k = n; k > 0; --k) {
        // Searching backwards finds the last loud frame first. The stored time is one past it: if
        // index 99 is the last, k is 100. This looks at the mix before output level and limiter.
        if (std::fabs(mix_left[k - 1]) > rhombel_core::stream::SOUNDING_ABOVE ||
            std::fabs(mix_right[k - 1]) > rhombel_core::stream::SOUNDING_ABOVE) {
            stats->sounding_until.store(start + k, std::memory_order_relaxed);
            break;
        }
    }

    // The bound leaves out the newest engine, so the list never becomes empty. After retire(k) the
    // next engine has moved into place k, so k must not advance. An engine goes once its fade was
    // over for this whole block.
    for (std::size_t k = 0; k + 1 < engines.size();) {
        if (engines[k]->idle() || start >= fades[k].end) {
            retire(k);
        } else {
            ++k;
        }
    }

    // Placed before the gain stage, so takes hold the mix without the output level and the
    // limiter.
    take_audio(n);

    window.most = std::max({window.most, std::uint64_t{engines_at_start}, block_parts_[Parts::COUNT - 1]});

    const auto tg = Clock::now();
    // A level change is spread over one block: from 0.5 to 1.0 with n = 4, the branch without a
    // limiter multiplies by 0.5, 0.625, 0.75 and 0.875, and the next block starts at 1.0.
    const float target = level_gain(stats->level_db.load(std::memory_order_relaxed));
    float reduction = 0.0f;
    if (limiter) {
        const float g = limiter->process({mix_left.data(), n}, {mix_right.data(), n}, gain, target);
        reduction = rhombel_core::reduction_db_f(g);
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            const float g = gain + (target - gain) * static_cast<float>(k) / static_cast<float>(n);
            mix_left[k] *= g;
            mix_right[k] *= g;
        }
    }
    gain = target;
    const auto tend = Clock::now();
    if (measuring) window.gain_time += static_cast<std::uint64_t>((tend - tg).count());

    raise(window.reduction, reduction);
    stats->reduction_screen.raise(reduction);
    stats->reduction_osc.raise(reduction);
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(tend - t0);
    render_time += spent;
    // Time spent as a share of the time the block lasts: 480 frames at 48000 Hz last 10 ms, so 2
    // ms of work gives 0.2. Above 1 the block took longer than it plays.
    const double ratio = static_cast<double>(spent.count()) * 1e-9 * rate / static_cast<double>(n);
    if (ratio > window.worst) {
        window.worst = ratio;
        window.worst_parts = block_parts_;
        window.worst_frames = n;
    }
    float pl = 0.0f, pr = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        pl = std::max(pl, std::fabs(mix_left[k]));
        pr = std::max(pr, std::fabs(mix_right[k]));
    }
    stats->peak_left.raise(pl);
    stats->peak_right.raise(pr);

    // The whole block, events to meters, against its period.
    const auto whole = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begun).count();
    const auto whole_ns = static_cast<std::uint64_t>(std::max<std::int64_t>(whole, 0));
    const double block_ratio = static_cast<double>(whole_ns) * 1e-9 * rate / static_cast<double>(n);
    window.blocks.add(block_ratio, whole_ns);
    window.block_frames = n;
    stats->blocks.add(block_ratio, whole_ns);
    stats->block_frames.store(n, std::memory_order_relaxed);
}

// The room reserved here becomes the renderer's own, since start_over() swaps the whole vectors,
// capacity included.
Fresh Renderer::fresh(std::unique_ptr<Engine> engine, double rate) {
    Fresh f;
    f.engines.reserve(ENGINE_ROOM);
    f.fades.reserve(ENGINE_ROOM);
    f.engines.push_back(std::move(engine));
    f.limiter = live_limiter(rate);
    return f;
}

// Swapping leaves the old engines and limiter in f, so nothing is freed here. Unlike install(),
// pedals are forgotten instead of replayed and nothing fades. A take in progress goes on, since
// its state is not touched.
void Renderer::start_over(Fresh& f) noexcept {
    if (f.engines.size() != 1 || !f.limiter) rhombel_core::abort_with("a start over that was not made ready");
    if (pieces && !f.engines.back()->pieces())
        rhombel_core::abort_with("an engine for piece mode not made ready for it");
    if (auto* mix = f.engines.back()->layers()) mix->set_disposal(disposal_);
    engines.swap(f.engines);
    fades.swap(f.fades);
    limiter.swap(f.limiter);
    queue.clear();
    for (auto& p : recorder.pedals) p = {};
    for (auto& h : recorder.held) h.reset();
    keys->send(KeyEntry{rendered, KEY_ALL_OFF, 0});
    settle_level();
}

void Renderer::settle_level() noexcept { gain = level_gain(stats->level_db.load(std::memory_order_relaxed)); }

// k must be a ringing engine, because the same index is erased from both lists. Its measured parts
// are collected first, as done() asks only the engines still listed.
void Renderer::retire(std::size_t k) noexcept {
    add_parts(window.parts, engines[k]->take_parts());
    auto old = std::move(engines[k]);
    engines.erase(engines.begin() + static_cast<std::ptrdiff_t>(k));
    fades.erase(fades.begin() + static_cast<std::ptrdiff_t>(k));
    disposal_->give(std::move(old));
}

// While armed, the mix goes into the history that becomes the lead-in. While recording, each block
// is sent as its own buffer of interleaved samples, and then the reasons to end the take are
// checked.
void Renderer::take_audio(std::size_t n) noexcept {
    const std::uint8_t state = stats->take_state.load(std::memory_order_relaxed);
    if (state == TAKE_ARMED) {
        for (std::size_t k = 0; k < n; ++k) {
            const float pair[2] = {mix_left[k], mix_right[k]};
            recorder.keep(pair, 2);
        }
        return;
    }
    if (state != TAKE_RECORDING) return;

    std::vector<float> samples;
    samples.reserve(2 * n);
    bool silent = true;
    for (std::size_t k = 0; k < n; ++k) {
        samples.push_back(mix_left[k]);
        samples.push_back(mix_right[k]);
        silent = silent && std::fabs(mix_left[k]) <= SILENT_BELOW && std::fabs(mix_right[k]) <= SILENT_BELOW;
    }
    send_rec(Rec::Audio{std::move(samples)});
    recorder.take_frames += n;
    stats->take_frames.store(recorder.take_frames, std::memory_order_relaxed);
    const bool nothing_held = recorder.nothing_held();
    // Silence adds up only over whole blocks with nothing held; one louder sample or a held key or
    // pedal starts it again from 0.
    recorder.silence = silent && nothing_held ? recorder.silence + n : 0;
    const std::uint64_t old = recorder.since_event;
    recorder.since_event += n;
    // Stops at 0 instead of wrapping when the block is longer than the rest of the tail.
    if (recorder.stopping) recorder.tail_left = recorder.tail_left > n ? recorder.tail_left - n : 0;

    // Three seconds of silence end the take and all but 1.5 s of it is trimmed. At 48000 Hz in
    // blocks of 1024, silence reaches 144384, the trim is 72384 and 72000 frames stay. The other
    // endings trim nothing: the tail has run out, the set time has passed since the last event
    // with nothing held, or the take is an hour long.
    if (recorder.silence >= frames_floor(3.0, rate)) {
        end_take(recorder.silence - frames_floor(1.5, rate));
    } else if ((recorder.stopping && recorder.tail_left == 0) ||
               (nothing_held && recorder.end_after && old + n >= *recorder.end_after) ||
               recorder.take_frames >= frames_floor(3600.0, rate)) {
        end_take(0);
    }
}

void Renderer::end_take(std::uint64_t trim) noexcept {
    send_rec(Rec::End{trim});
    recorder.stopping = false;
    stats->take_state.store(TAKE_IDLE, std::memory_order_relaxed);
}

// Voices and ringing engines are counted anew after each block. The subtraction for the latter
// cannot wrap, since one engine is always left.
void Renderer::done(std::size_t n) noexcept {
    rendered += n;
    stats->rendered.store(rendered, std::memory_order_release);
    window_frames += n;
    if (rendered >= 2048) stats->counting.store(true, std::memory_order_relaxed);
    std::uint64_t voices = 0;
    for (const auto& engine : engines) voices += engine->active_voices();
    stats->voices.store(voices, std::memory_order_relaxed);
    stats->ringing.store(engines.size() - 1, std::memory_order_relaxed);

    const auto now = Clock::now();
    if (now - window_start < std::chrono::seconds(1)) return;
    // The wall clock decides when the window closes, but the load is measured against the audio
    // rendered in it: 0.2 s of work for 1 s of sound gives 200. The limit below avoids casting a
    // double too large for 64 bits, which is undefined.
    const double seconds = static_cast<double>(window_frames) / rate;
    const double load = static_cast<double>(render_time.count()) * 1e-9 / std::max(seconds, 1e-9) * 1000.0;
    const std::uint64_t per_mille =
        load >= 18446744073709551616.0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(std::max(load, 0.0));
    stats->load.store(per_mille, std::memory_order_relaxed);
    window.load = per_mille;
    window.measuring = rhombel_core::stream::MEASURING.load(std::memory_order_relaxed);
    if (window.measuring)
        for (auto& engine : engines) add_parts(window.parts, engine->take_parts());
    window.seconds = seconds;
    // Never waits: if a reader holds the lock, this window goes unpublished and is cleared all the
    // same.
    if (std::unique_lock lock(stats->window_lock, std::try_to_lock); lock.owns_lock()) stats->window = window;
    window = StatsWindow{};
    render_time = std::chrono::nanoseconds{0};
    window_frames = 0;
    window_start = now;
}

}  // namespace rhombel::player
