#pragma once
// A small engine for the layer mixer's tests: logs what it receives and plays, per
// note-on, a tone of velocity/127 (or a constant level) that decays by a fixed factor
// per frame. It can hand over a room and report statistics, and it counts where it
// is destroyed.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/room/room.hpp"

namespace layers_test {

using rhombel_core::midi::EventKind;
using rhombel_core::stream::BLOCK;
using rhombel_core::stream::Parts;
using rhombel_core::stream::TakenRoom;
using rhombel_core::stream::room::Room;

struct Got {
    std::size_t call;  // the engine's render call the event arrived before (0 = first)
    std::size_t offset;
    EventKind kind;
    friend bool operator==(const Got&, const Got&) = default;
};

// What a test keeps of an engine after handing it to the mixer.
struct Trace {
    std::vector<Got> got;
    std::size_t calls = 0;
    std::size_t pieces_asked = 0;
    std::atomic<int> destroyed{0};
    std::thread::id destroyed_on;
    std::thread::id rendered_on;  // the thread of the last render call
};

// A room whose responses are one impulse of 1 at time 0 followed by a short decaying
// tail of `tail` frames (0: none): with amount a its output is the input x (1 + 0.8 a)
// plus the tail.
inline TakenRoom make_room(const std::string& key, float gain, double amount, double rate, std::size_t tail = 0,
                           bool present = true) {
    TakenRoom t;
    t.room_key = key;
    t.gain = gain;
    if (!present) return t;
    std::vector<float> h(std::max<std::size_t>(tail, 1) + 1, 0.0f);
    h[0] = 1.0f;
    rhombel_core::SplitMix64 r(7);
    for (std::size_t i = 1; i < tail; ++i)
        h[i] = static_cast<float>(0.5 * (2 * r.next_f64() - 1) * std::exp(-6.9 * double(i) / double(tail)));
    const std::span<const float> spans[2] = {h, h};
    t.room = {new Room(spans, amount, rate), [](Room* p) { delete p; }};
    return t;
}

struct ToneOptions {
    float decay = 0.999f;   // per frame
    bool constant = false;  // each note plays a constant level until released or AllOff
    bool refuse_pieces = false;
    std::optional<TakenRoom> room;  // handed over by take_room (key and gain even without a room)
    std::uint64_t parts_mark = 0;   // added to every counter of take_parts and last_piece
};

class ToneEngine final : public rhombel_core::stream::Engine {
public:
    ToneEngine(std::shared_ptr<Trace> trace, ToneOptions o = {}) : trace_(std::move(trace)), o_(std::move(o)) {}
    ~ToneEngine() override {
        trace_->destroyed_on = std::this_thread::get_id();
        trace_->destroyed.fetch_add(1);
    }

    void event(std::size_t offset, EventKind kind) noexcept override {
        trace_->got.push_back({trace_->calls, offset, kind});
        pending_.push_back({offset, kind});
    }
    void process(std::span<float> l, std::span<float> r) noexcept override { render(l.data(), r.data(), BLOCK); }
    bool pieces() const noexcept override {
        ++trace_->pieces_asked;
        return !o_.refuse_pieces;
    }
    void process_piece(std::span<float> l, std::span<float> r) noexcept override {
        render(l.data(), r.data(), std::min(l.size(), BLOCK));
    }
    bool idle() const noexcept override { return voices_.empty(); }
    std::size_t active_voices() const noexcept override { return voices_.size(); }
    void prefetch(std::uint8_t key, std::uint8_t velocity) noexcept override {
        trace_->got.push_back({trace_->calls, 9999, EventKind::NoteOn(key, velocity)});
    }
    std::size_t notes_ahead() const noexcept override { return 1; }
    Parts take_parts() noexcept override { return parts(); }
    Parts last_piece() const noexcept override { return parts(); }
    std::optional<TakenRoom> take_room() override {
        if (!o_.room) return std::nullopt;
        TakenRoom t = std::move(*o_.room);
        o_.room = TakenRoom{{nullptr, nullptr}, t.room_key, t.gain};
        return t;
    }

private:
    struct Voice {
        std::uint8_t key;
        double level;
    };
    struct Pending {
        std::size_t offset;
        EventKind kind;
    };

    Parts parts() const noexcept {
        Parts p;
        for (auto& c : p.counters) c = o_.parts_mark;
        p[Parts::BLOCKS] = trace_->calls;
        return p;
    }

    void render(float* l, float* r, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            for (const auto& p : pending_) {
                if (std::min(p.offset, n - 1) != i) continue;
                const auto k = p.kind;
                if (k.tag == EventKind::Tag::NoteOn && k.velocity() > 0)
                    voices_.push_back({k.key(), k.velocity() / 127.0});
                if (o_.constant &&
                    (k.tag == EventKind::Tag::NoteOff || (k.tag == EventKind::Tag::NoteOn && k.velocity() == 0)))
                    std::erase_if(voices_, [&](const Voice& v) { return v.key == k.key(); });
                if (k.tag == EventKind::Tag::AllOff) voices_.clear();
            }
            double s = 0;
            for (auto& v : voices_) {
                s += v.level * (v.key % 2 ? 1.0 : 0.5);
                if (!o_.constant) v.level *= o_.decay;
            }
            std::erase_if(voices_, [](const Voice& v) { return v.level < 1e-4; });
            l[i] = static_cast<float>(s);
            r[i] = static_cast<float>(-0.5 * s);
        }
        pending_.clear();
        ++trace_->calls;
        trace_->rendered_on = std::this_thread::get_id();
    }

    std::shared_ptr<Trace> trace_;
    ToneOptions o_;
    std::vector<Pending> pending_;
    std::vector<Voice> voices_;
};

inline std::unique_ptr<ToneEngine> tone(const std::shared_ptr<Trace>& t, ToneOptions o = {}) {
    return std::make_unique<ToneEngine>(t, std::move(o));
}

}  // namespace layers_test
