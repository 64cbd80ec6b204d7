#include "rhombel/midiout/follower.hpp"

#include <algorithm>
#include <cmath>

namespace rhombel::midiout {

namespace {
constexpr double JUMP = 0.08;    // seconds off that count as a jump
constexpr double STEADY = 0.03;  // how close a candidate must move with wall time
constexpr double SETTLE = 0.06;  // how long it must do so
constexpr double SLEW = 0.005;   // share of the error taken up per step
}  // namespace

void Follower::send(Message m) {
    const std::uint8_t kind = m[0] & 0xF0;
    if (kind == 0x80) {
        auto it = std::find_if(notes.begin(), notes.end(),
                               [&](const auto& n) { return (n.first & 0x0F) == (m[0] & 0x0F) && n.second == m[1]; });
        if (it != notes.end()) {
            *it = notes.back();
            notes.pop_back();
        }
    } else if (kind == 0x90) {
        notes.emplace_back(m[0], m[1]);
    } else {
        const std::pair<std::uint8_t, std::uint8_t> c(m[0], m[1]);
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) controllers.push_back(c);
    }
    (void)sink->send(m);
}

void Follower::silence() {
    auto held = std::move(notes);
    notes.clear();
    for (const auto& [status, key] : held)
        (void)sink->send({static_cast<std::uint8_t>(0x80 | (status & 0x0F)), key, 0});
    auto sent = std::move(controllers);
    controllers.clear();
    for (const auto& [status, first] : sent) {
        switch (status & 0xF0) {
            case 0xA0:  // key pressure
            case 0xB0:  // controller
                (void)sink->send({status, first, 0});
                break;
            case 0xE0:  // pitch bend: the centre, 0x2000
                (void)sink->send({status, 0x00, 0x40});
                break;
            default:  // program change, channel pressure, system: no 3-byte rest
                break;
        }
    }
    lock.reset();
}

void Follower::began(double p, double w) {
    run_known = true;
    watch_from(p, w);
    // Nothing of the run has gone out yet: the lock starts where it began, also when
    // jumps before it (a clock that stalled or caught up) start the watch again elsewhere.
    sent = candidate->from;
}

void Follower::watch_from(double p, double w) {
    const std::size_t from = static_cast<std::size_t>(
        std::lower_bound(song.begin(), song.end(), p, [](const SongEvent& e, double at) { return e.seconds < at; }) -
        song.begin());
    candidate = Candidate{p, w, from};
}

void Follower::take(std::optional<Reading> r, double w) {
    if (!r) {
        step(std::nullopt, w);
        return;
    }
    if (r->began && *r->began <= r->position) {
        // A new run, even if the readings between the runs were missed.
        if (lock) silence();
        began(*r->began, w - (r->position - *r->began));
    }
    step(r->position, w);
}

void Follower::step(std::optional<double> p, double w) {
    if (!p) {
        if (lock) silence();
        candidate.reset();
        run_known = false;
        sent.reset();
        return;
    }
    if (lock) {
        double expected = lock->position + (w - lock->wall);
        if (std::fabs(*p - expected) <= JUMP) {
            expected += (*p - expected) * SLEW;
            std::size_t next = lock->next;
            while (next < song.size() && expected >= song[next].seconds) send(song[next++].message);
            if (run_known) sent = next;
            lock = Lock{expected, w, next};
            return;
        }
        silence();
    }
    if (candidate && std::fabs(*p - (candidate->position + (w - candidate->wall))) <= STEADY) {
        if (w - candidate->wall < SETTLE) return;
        // Locked from where the steady run began: a busy machine may take long to get
        // here, and what fell due meanwhile still goes out, once. After a jump within the
        // run (a clock that stalled or caught up) it goes on after what was already sent.
        const std::size_t m = sent.value_or(candidate->from);
        candidate.reset();
        // The pedals as they stand at the start: per (status, controller), in the order
        // each first appeared, its last value.
        std::vector<Message> pedals;
        for (std::size_t i = 0; i < m; ++i) {
            const Message& e = song[i].message;
            if ((e[0] & 0xF0) != 0xB0 || (e[1] != 64 && e[1] != 66 && e[1] != 67)) continue;
            auto it = std::find_if(pedals.begin(), pedals.end(),
                                   [&](const Message& q) { return q[0] == e[0] && q[1] == e[1]; });
            if (it == pedals.end())
                pedals.push_back(e);
            else
                (*it)[2] = e[2];
        }
        for (const Message& q : pedals) send(q);
        std::size_t next = m;
        while (next < song.size() && *p >= song[next].seconds) send(song[next++].message);
        if (run_known) sent = next;
        lock = Lock{*p, w, next};
        return;
    }
    watch_from(*p, w);
}

}  // namespace rhombel::midiout
