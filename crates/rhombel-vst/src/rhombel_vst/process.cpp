// The host's audio thread: one block of note events and parameter changes into the
// host side's queue, then the block rendered into the host's buffers.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>

#include "rhombel_vst/plugin.hpp"

namespace rhombel_vst {

using namespace vst3;
using rhombel_core::midi::EventKind;

namespace {

constexpr int LOWEST_KEY = 21, HIGHEST_KEY = 108;

void zero(float* buffer, std::int32_t n) noexcept {
    if (buffer != nullptr && n > 0) std::fill_n(buffer, n, 0.0f);
}

// Everything the parameter changes of one block ask for.
void changes(Plugin& p, rhombel::player::Renderer& r, IParameterChanges& list, auto&& at) noexcept {
    const std::int32_t queues = list.getParameterCount();
    for (std::int32_t i = 0; i < queues; ++i) {
        IParamValueQueue* q = list.getParameterData(i);
        if (q == nullptr) continue;
        const ParamID id = q->getParameterId();
        const std::int32_t points = q->getPointCount();
        for (std::int32_t k = 0; k < points; ++k) {
            std::int32_t offset = 0;
            ParamValue v = 0;
            if (q->getPoint(k, offset, v) != kResultOk) continue;
            const std::uint64_t t = at(offset);
            const std::uint8_t b = pedal_value(v);
            switch (id) {
                case SUSTAIN:
                case SOSTENUTO:
                case SOFT: {
                    p.pedals[id].store(v, std::memory_order_relaxed);
                    const EventKind kind = id == SUSTAIN     ? EventKind::Sustain(b)
                                           : id == SOSTENUTO ? EventKind::Sostenuto(b)
                                                             : EventKind::Soft(b);
                    r.schedule(t, 0, kind);
                    break;
                }
                case ALL_SOUND_OFF:
                case ALL_NOTES_OFF:
                    for (std::uint8_t ch = 0; ch < 16; ++ch)
                        for (int key = LOWEST_KEY; key <= HIGHEST_KEY; ++key)
                            r.schedule(t, ch, EventKind::NoteOff(static_cast<std::uint8_t>(key)));
                    r.schedule(t, 0, EventKind::Sustain(0));
                    r.schedule(t, 0, EventKind::Sostenuto(0));
                    r.schedule(t, 0, EventKind::Soft(0));
                    r.schedule(t, 0, EventKind::AllOff());
                    break;
                case STICKS_OR_BRUSHES:
                    for (std::uint8_t ch = 0; ch < 16; ++ch) r.schedule(t, ch, EventKind::Brushes(b));
                    break;
                default: break;
            }
        }
    }
}

}  // namespace

std::uint8_t pedal_value(double value) noexcept {
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    return static_cast<std::uint8_t>(std::round(v * 127.0));
}

tresult faces::Processor::process(ProcessData* data) {
    if (data == nullptr) return kInvalidArgument;
    const std::int32_t n = std::max(data->numSamples, 0);

    // The output buffers that are really there; a further channel is silent.
    float* left = nullptr;
    float* right = nullptr;
    if (data->numOutputs > 0 && data->outputs != nullptr && data->symbolicSampleSize == kSample32) {
        AudioBusBuffers& bus = data->outputs[0];
        bus.silenceFlags = 0;
        if (bus.numChannels >= 1 && bus.channelBuffers32 != nullptr) {
            left = bus.channelBuffers32[0];
            if (bus.numChannels >= 2) right = bus.channelBuffers32[1];
            for (std::int32_t c = 2; c < bus.numChannels; ++c) zero(bus.channelBuffers32[c], n);
        }
    }

    // Ardour passes the offline mode with each block of an export and resets only after it,
    // so a switch to it is the start of an export: the sound is cleared there as a reset
    // clears it, and the export plays the range alone.
    const bool offline = data->processMode == kOffline;
    if (self.offline.exchange(offline, std::memory_order_relaxed) != offline && offline) self.reset();

    // The main thread holds the sound lock only to swap, drop or read the sound; the audio
    // thread never waits for it. A block that finds it held is silent, and its events and
    // parameter changes are dropped with it.
    std::unique_lock lock(self.sound.mutex, std::try_to_lock);
    if (!lock.owns_lock() || !self.sound.value) {
        zero(left, n);
        zero(right, n);
        return kResultOk;
    }
    Sound& s = *self.sound.value;
    rhombel::player::HostRender& h = *s.host;
    // After the host's reset the sound starts over as a new instance's, from the start
    // over the remaker keeps ready; with none ready (its build still under way) it plays on.
    if (self.start_over.exchange(false, std::memory_order_relaxed)) {
        Spare& spare = *self.spare;
        std::unique_lock spare_lock(spare.mutex, std::try_to_lock);
        if (spare_lock.owns_lock() && spare.fresh && spare.sound == s.number && !spare.spent) {
            h.start_over(*spare.fresh);
            spare.spent = std::move(spare.fresh);
            spare.ask();
        }
    }
    self.played.store(true, std::memory_order_relaxed);
    rhombel::player::Renderer& r = *h.renderer;
    const std::uint64_t base = h.clock->taken.load(std::memory_order_relaxed) + h.delay;
    auto at = [&](std::int32_t offset) noexcept {
        return base + static_cast<std::uint64_t>(n == 0 ? 0 : std::clamp(offset, 0, n - 1));
    };

    if (IEventList* events = data->inputEvents) {
        const std::int32_t count = events->getEventCount();
        for (std::int32_t i = 0; i < count; ++i) {
            Event e{};
            if (events->getEvent(i, e) != kResultOk) continue;
            if (e.type == Event::kNoteOnEvent) {
                const int key = e.noteOn.pitch;
                if (key < LOWEST_KEY || key > HIGHEST_KEY) continue;
                const auto ch = static_cast<std::uint8_t>(std::clamp<int>(e.noteOn.channel, 0, 15));
                const float scaled = e.noteOn.velocity * 127.0f;
                const float rounded = std::isnan(scaled) ? 0.0f : std::round(std::clamp(scaled, 0.0f, 127.0f));
                const auto input = static_cast<std::uint8_t>(rounded);
                if (input == 0) {
                    r.schedule(at(e.sampleOffset), ch, EventKind::NoteOff(static_cast<std::uint8_t>(key)));
                } else {
                    const std::uint8_t played = h.velocities->apply(input);
                    r.schedule(at(e.sampleOffset), ch, EventKind::NoteOn(static_cast<std::uint8_t>(key), played));
                }
            } else if (e.type == Event::kNoteOffEvent) {
                const int key = e.noteOff.pitch;
                if (key < LOWEST_KEY || key > HIGHEST_KEY) continue;
                const auto ch = static_cast<std::uint8_t>(std::clamp<int>(e.noteOff.channel, 0, 15));
                r.schedule(at(e.sampleOffset), ch, EventKind::NoteOff(static_cast<std::uint8_t>(key)));
            }
        }
    }
    if (IParameterChanges* list = data->inputParameterChanges) changes(self, r, *list, at);

    if (n == 0) return kResultOk;
    if (left != nullptr && right != nullptr) {
        h.render({left, static_cast<std::size_t>(n)}, {right, static_cast<std::size_t>(n)});
        return kResultOk;
    }
    // Fewer than two usable channels: render through the scratch pair, so that time
    // still advances, and hand a mono mix to the channel that is there.
    float* mono = left != nullptr ? left : right;
    for (std::int32_t done = 0; done < n;) {
        const std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(n - done), SCRATCH_FRAMES);
        h.render({s.left.data(), chunk}, {s.right.data(), chunk});
        if (mono != nullptr)
            for (std::size_t k = 0; k < chunk; ++k) mono[done + k] = (s.left[k] + s.right[k]) * 0.5f;
        done += static_cast<std::int32_t>(chunk);
    }
    return kResultOk;
}

}  // namespace rhombel_vst
