/*
 * Plays a list of timed events against the sample clock on a thread of its own. Transport::start()
 * turns event times into file frames and launches Run, which sends each event shortly before it is
 * due. The handle and the thread talk through the shared Cells: seek() and stop() store requests
 * there, and the thread moves `start`, the clock frame at which file frame 0 falls. position()
 * works from the same cells and the clock, so it never waits for the thread.
 */
#include "rhombel/player/base/transport.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "rhombel/sys/linux/thread_priority.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::player {

using rhombel_core::midi::EventKind;
using rhombel_core::midi::Timed;

namespace {

// Sleep between looks at the cells when nothing is due, so a seek or stop may be noticed about
// this much late.
constexpr auto POLL = std::chrono::milliseconds(2);
// After a seek's all-off, the render thread gets this long to silence the kit before the
// new position's events arrive.
constexpr auto SEEK_PAUSE = std::chrono::milliseconds(30);

// x rounded to the nearest integer, halves away from zero, saturating.
std::int64_t nearest_signed(double x) noexcept {
    const double r = std::round(x);
    if (std::isnan(r)) return 0;
    // As a double this literal is 2^63, the first value out of range, so >= catches what the cast
    // could not represent.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t truncate_signed(double x) noexcept {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Seeking can put `start` below zero: with the clock at 1000, a seek to frame 48000 stores -47000
// wrapped into unsigned, and this reads it back as negative.
std::int64_t as_signed(std::uint64_t v) noexcept { return static_cast<std::int64_t>(v); }

// The thread's own state. `events` and `frames` run in parallel, index by index, and the search
// after a seek needs `frames` in ascending order.
struct Run {
    std::vector<Timed> events;
    std::vector<std::int64_t> frames;  // each event's file frame
    Sender<Cmd> commands;
    Sender<TimedEvent> player_events;
    std::shared_ptr<Transport::Cells> cells;
    std::shared_ptr<SampleClock> clock;
    std::shared_ptr<VelocityTable> velocities;
    std::uint64_t ahead = 0;
    std::int64_t end = 0;  // the last event's frame, truncated

    // The last value of each pedal on each channel among events [0, next), sent at `t`.
    void restore_pedals(std::size_t next, std::uint64_t t) const {
        // Later events overwrite earlier ones, so one pass leaves the latest value, and a pedal
        // never touched stays null and sends nothing.
        std::array<std::array<const Timed*, 3>, 16> last{};
        for (std::size_t i = 0; i < next; ++i) {
            const auto tag = events[i].kind.tag;
            int pedal = -1;
            if (tag == EventKind::Tag::Sustain) pedal = 0;
            if (tag == EventKind::Tag::Sostenuto) pedal = 1;
            if (tag == EventKind::Tag::Soft) pedal = 2;
            if (pedal >= 0) last[events[i].channel & 0x0F][static_cast<std::size_t>(pedal)] = &events[i];
        }
        for (std::uint8_t c = 0; c < 16; ++c)
            for (const Timed* e : last[c])
                if (e != nullptr) (void)player_events.send(TimedEvent{t, c, e->kind});
    }

    // Each round serves a pending seek first, then sends or skips at most one due event or sleeps,
    // and last checks whether to leave. Events already due therefore go out in a burst without
    // sleeping, yet a seek or stop can still cut in between two of them.
    void operator()() {
        sys::linux::raise_highest();
        Transport::Cells& s = *cells;
        if (s.stop.load()) {
            s.done.store(true);
            return;
        }
        std::size_t next = 0;
        for (;;) {
            std::int64_t e = s.seek.load();
            if (e != -1) {
                (void)commands.send(Cmd::AllOff{});
                std::this_thread::sleep_for(SEEK_PAUSE);
                // Read after the pause, so the time slept is not taken out of the new position.
                const std::uint64_t t = clock->now() + ahead;
                // Puts file frame e at clock frame t. With t = 100000 and e = 48000, `start`
                // becomes 52000, and an event at file frame 48480 is due at 100480.
                s.start.store(static_cast<std::uint64_t>(as_signed(t) - e));
                // The clock is still `ahead` frames short of t, so position() would show a point
                // before the target; the floor holds it at e until the clock catches up.
                s.floor.store(e);
                // Finds the first event at or after e: one exactly on the target is played,
                // earlier ones are skipped.
                next = static_cast<std::size_t>(std::lower_bound(frames.begin(), frames.end(), e) - frames.begin());
                if (s.to_player.load()) restore_pedals(next, t);
                s.done.store(false);
                // Cleared only if it still holds the value served, so a newer seek stored
                // meanwhile is kept for the next round. It comes last because position() reports
                // the pending target until then, and by now `start` and `floor` are in place.
                s.seek.compare_exchange_strong(e, -1);
            }
            // The thread stays alive after the last event so that a seek can play the file again.
            // `done` waits for the clock itself to reach the end, as the last events were sent
            // `ahead` frames early.
            if (next == events.size()) {
                if (as_signed(clock->now()) >= as_signed(s.start.load()) + end) s.done.store(true);
                std::this_thread::sleep_for(POLL);
            } else {
                const std::int64_t due = as_signed(s.start.load()) + frames[next];
                if (as_signed(clock->now() + ahead) < due) {
                    std::this_thread::sleep_for(POLL);
                } else {
                    if (s.to_player.load()) {
                        // A copy, so the stored event keeps its own velocity and a replay after a
                        // seek maps it afresh. Velocity 0 is left alone because in MIDI it means
                        // note-off.
                        EventKind kind = events[next].kind;
                        if (kind.is_note_on() && kind.velocity() != 0 && velocities->for_all.load() != 0)
                            kind.b = velocities->apply(kind.b);
                        // An event with a negative time could be due before frame 0, and casting
                        // that to unsigned would place it in the far future.
                        const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(due, 0));
                        // A failed send ends playback only if the receiving side is closed;
                        // otherwise that event is lost and the file goes on.
                        if (!player_events.send(TimedEvent{at, events[next].channel, kind}) && player_events.closed())
                            break;
                    }
                    ++next;
                }
            }
            if (s.stop.load()) break;
            // The player went away while nothing was due: nobody can hear this file any more.
            if (s.to_player.load() && player_events.closed()) break;
        }
        s.done.store(true);
    }
};

}  // namespace

// Expects `events` in time order, since the duration comes from the last one. The cells are filled
// in before the thread exists, so it never sees them half set.
Transport Transport::start(std::vector<Timed> events, Sender<Cmd> commands, Sender<TimedEvent> player_events,
                           std::shared_ptr<SampleClock> clock, std::shared_ptr<VelocityTable> velocities,
                           std::uint64_t ahead, bool to_player) {
    Transport t;
    t.cells = std::make_shared<Cells>();
    t.cells->to_player.store(to_player);
    t.clock = clock;
    t.started = true;
    t.duration = events.empty() ? 0.0 : std::max(0.0, events.back().time);
    if (std::isnan(t.duration)) t.duration = 0.0;
    t.cells->start.store(clock->now() + ahead);

    Run run;
    const double rate = clock->rate;
    run.frames.reserve(events.size());
    // Must run before `events` is moved into the Run below.
    for (const Timed& e : events) run.frames.push_back(nearest_signed(e.time * rate));
    run.events = std::move(events);
    run.commands = std::move(commands);
    run.player_events = std::move(player_events);
    run.cells = t.cells;
    run.clock = std::move(clock);
    run.velocities = std::move(velocities);
    run.ahead = ahead;
    run.end = truncate_signed(t.duration * rate);
    // This pointer refers to the stop flag but shares ownership of the whole Cells, so the flag
    // cannot outlive its storage.
    t.thread_ = OwnedThread(std::shared_ptr<std::atomic<bool>>(t.cells, &t.cells->stop),
                            std::thread([run = std::move(run)]() mutable { guarded("transport", run); }));
    return t;
}

// Builds a transport with no thread, already stopped at frame 0; seek() then just moves the
// stopped position.
Transport Transport::idle(std::shared_ptr<SampleClock> clock, double duration) {
    Transport t;
    t.cells = std::make_shared<Cells>();
    t.cells->start.store(clock->now());
    t.cells->stop.store(true);
    t.cells->done.store(true);
    t.cells->stopped_at.store(0);
    t.clock = std::move(clock);
    t.duration = std::isnan(duration) ? 0.0 : std::max(0.0, duration);
    return t;
}

// The copy shares the cells, so a seek or stop through either handle affects both, but the thread
// stays with the original.
Transport Transport::clone() const {
    Transport t;
    t.cells = cells;
    t.clock = clock;
    t.duration = duration;
    t.started = started;
    return t;
}

// A stopped position wins over a pending seek, and a pending seek over the running clock, so a
// seek shows at once, before the thread has served it.
double Transport::position() const noexcept {
    const double rate = clock->rate;
    const std::uint64_t stopped = cells->stopped_at.load();
    if (stopped != Cells::PLAYING) return static_cast<double>(stopped) / rate;
    const std::int64_t pending = cells->seek.load();
    if (pending != -1) return static_cast<double>(pending) / rate;
    const std::int64_t d = as_signed(clock->now()) - as_signed(cells->start.load());
    const double at = static_cast<double>(std::max(d, cells->floor.load())) / rate;
    return std::min(duration, std::max(0.0, at));
}

// The position is frozen before the thread is told to leave, and a second call keeps the first
// position.
void Transport::stop() noexcept {
    if (cells->stopped_at.load() == Cells::PLAYING) {
        const double f = std::round(position() * clock->rate);
        std::uint64_t at = 0;
        if (f >= 18446744073709551615.0)
            at = Cells::PLAYING;
        else if (f > 0)
            at = static_cast<std::uint64_t>(f);
        cells->stopped_at.store(at);
    }
    cells->stop.store(true);
}

void Transport::seek(double seconds) noexcept {
    const double s = std::isnan(seconds) ? 0.0 : std::min(duration, std::max(0.0, seconds));
    // Never negative after the clamp, so it cannot be mistaken for -1, which means no seek is
    // pending. In a file long enough, 1.5 s at 48000 Hz gives 72000.
    const std::int64_t frames = truncate_signed(s * clock->rate);
    // Once stopped, there is no playback to move, so the frozen position is changed directly.
    if (cells->stopped_at.load() != Cells::PLAYING)
        cells->stopped_at.store(static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0)));
    else
        cells->seek.store(frames);
}

}  // namespace rhombel::player
