/*
 * Stands in for the host side of VST3, so that tests can drive a plug-in directly and inspect what
 * it did. A test fills the public fields of these objects, passes their addresses to the plug-in
 * and then reads the fields back: bytes written, restart flags, references held. `Block` ties
 * sample buffers, an event list and the bus record into one `ProcessData`. Pointers run between
 * these objects without ownership, so each must outlive the calls that use it. `query` is the
 * exception, since it yields a counted reference that the caller has to release.
 */
#pragma once
// A small VST3 host for the tests: the host-side objects a plug-in is handed (byte
// stream, event list, parameter changes, host application, component handler) and the
// loading of a bundle's shared object by its three exports. The host objects live on the
// test's stack and ignore reference counts.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rhombel_vst/vst3/component.hpp"
#include "rhombel_vst/vst3/controller.hpp"
#include "rhombel_vst/vst3/factory.hpp"
#include "rhombel_vst/vst3/iids.hpp"
#include "rhombel_vst/vst3/processor.hpp"

namespace mini_host {

using namespace rhombel_vst::vst3;

// Fills in the three `FUnknown` methods for an object whose lifetime is a C++ scope. The count
// reads 1 whatever the plug-in does, so a `release` cannot destroy the object.
template <class I>
class Unowned : public I {
public:
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
};

// A byte stream over a string; `piece` caps what one read or write moves, and `fail_at`
// makes the call with that index fail.
class Stream final : public Unowned<IBStream> {
public:
    std::string bytes;
    std::size_t at = 0;
    std::int32_t piece = 1 << 30;
    // `read` and `write` share this counter, which starts at 0, so the default of -1 matches no
    // call.
    int calls = 0, fail_at = -1;

    tresult read(void* buffer, std::int32_t n, std::int32_t* done) override {
        // The increment happens on the failing call too, so a retry moves on to the next index and
        // succeeds. A failing call leaves `done` and the position untouched.
        if (calls++ == fail_at) return kResultFalse;
        // The end of the stream shows as zero bytes with `kResultOk`, not as an error. With 10
        // bytes left, n = 4096 and piece = 7, the calls give 7, then 3, then 0.
        const auto k =
            static_cast<std::int32_t>(std::min<std::size_t>({bytes.size() - at, std::size_t(n), std::size_t(piece)}));
        std::memcpy(buffer, bytes.data() + at, static_cast<std::size_t>(k));
        at += static_cast<std::size_t>(k);
        if (done) *done = k;
        return kResultOk;
    }
    tresult write(void* buffer, std::int32_t n, std::int32_t* done) override {
        if (calls++ == fail_at) return kResultFalse;
        const std::int32_t k = std::min(n, piece);
        // Writing appends to the end and leaves `at` alone, so a later `read` still starts at the
        // first byte.
        bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(k));
        if (done) *done = k;
        return kResultOk;
    }
    tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return kNotImplemented; }
    tresult tell(std::int64_t* pos) override {
        if (pos) *pos = static_cast<std::int64_t>(at);
        return kResultOk;
    }
};

class Events final : public Unowned<IEventList> {
public:
    std::vector<Event> list;
    int failing = -1;  // an index whose fetch fails

    std::int32_t getEventCount() override { return static_cast<std::int32_t>(list.size()); }
    tresult getEvent(std::int32_t i, Event& e) override {
        if (i == failing || i < 0 || i >= getEventCount()) return kResultFalse;
        e = list[static_cast<std::size_t>(i)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override {
        list.push_back(e);
        return kResultOk;
    }

    static Event note_on(std::int32_t offset, std::int16_t channel, std::int16_t pitch, float velocity) {
        Event e{};
        e.sampleOffset = offset;
        e.type = Event::kNoteOnEvent;
        // The last field is the note id, and -1 means that the note has none. `NoteOffEvent`
        // orders its fields differently, with the id fourth and the tuning last.
        e.noteOn = NoteOnEvent{channel, pitch, 0.0f, velocity, 0, -1};
        return e;
    }
    static Event note_off(std::int32_t offset, std::int16_t channel, std::int16_t pitch) {
        Event e{};
        e.sampleOffset = offset;
        e.type = Event::kNoteOffEvent;
        e.noteOff = NoteOffEvent{channel, pitch, 0.0f, -1, 0.0f};
        return e;
    }
};

class Queue final : public Unowned<IParamValueQueue> {
public:
    ParamID id = 0;
    std::vector<std::pair<std::int32_t, double>> points;

    ParamID getParameterId() override { return id; }
    std::int32_t getPointCount() override { return static_cast<std::int32_t>(points.size()); }
    tresult getPoint(std::int32_t i, std::int32_t& offset, ParamValue& value) override {
        if (i < 0 || i >= getPointCount()) return kResultFalse;
        offset = points[static_cast<std::size_t>(i)].first;
        value = points[static_cast<std::size_t>(i)].second;
        return kResultOk;
    }
    tresult addPoint(std::int32_t offset, ParamValue value, std::int32_t& index) override {
        // Points keep the order of insertion and are not sorted by offset, so the index is the old
        // count.
        index = getPointCount();
        points.emplace_back(offset, value);
        return kResultOk;
    }
};

class Changes final : public Unowned<IParameterChanges> {
public:
    std::vector<Queue> queues;

    std::int32_t getParameterCount() override { return static_cast<std::int32_t>(queues.size()); }
    // The pointer leads into `queues`, so adding or clearing queues invalidates it.
    IParamValueQueue* getParameterData(std::int32_t i) override {
        return i >= 0 && i < getParameterCount() ? &queues[static_cast<std::size_t>(i)] : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID&, std::int32_t&) override { return nullptr; }
};

class HostApp final : public IHostApplication {
public:
    std::u16string name = u"Mini host";
    tresult queryInterface(const TUID iid, void** obj) override {
        // A refusal leaves `*obj` as it was, so the caller must go by the result code.
        if (!iids::IHostApplication.is(iid)) return kNoInterface;
        *obj = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult getName(String128 out) override {
        // `sizeof` is taken of the array type, so it covers the whole field. Clearing it first and
        // copying at most 127 units of two bytes leaves a terminator even for an overlong name.
        std::memset(out, 0, sizeof(String128));
        std::memcpy(out, name.data(), std::min<std::size_t>(name.size(), 127) * 2);
        return kResultOk;
    }
    tresult createInstance(TUID, TUID, void**) override { return kNotImplemented; }
};

class Handler final : public IComponentHandler {
public:
    std::vector<std::int32_t> restarts;
    // Starts at 0 and so counts just the references the plug-in holds: 1 once it has stored the
    // handler, 0 after it has let go.
    int refs = 0;
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    std::uint32_t addRef() override { return static_cast<std::uint32_t>(++refs); }
    std::uint32_t release() override { return static_cast<std::uint32_t>(--refs); }
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(std::int32_t flags) override {
        restarts.push_back(flags);
        return kResultOk;
    }
};

// One process call's data: stereo output of `frames` frames and an event list, 32-bit.
struct Block {
    explicit Block(std::int32_t frames)
        : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)) {
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputEvents = &events;
    }
    // A copy would carry pointers to the buffers, bus and events of the original.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    std::vector<float> left, right;
    // Members are initialised in the order of declaration, so `left` and `right` must stay above
    // this line for their data pointers to exist.
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    Events events;
    ProcessData data{};
};

// Asks an object for an interface; null when it does not offer it.
template <class I>
I* query(FUnknown* object, const Uid& iid) {
    void* got = nullptr;
    if (object->queryInterface(reinterpret_cast<const char*>(iid.bytes.data()), &got) != kResultOk) return nullptr;
    // The cast from `void*` adjusts nothing, so `iid` must name the interface `I`, or the wrong
    // table of methods is called.
    return static_cast<I*>(got);
}

inline std::string ascii(const char* field) { return std::string(field); }
inline std::u16string utf16(const char16_t* field) { return std::u16string(field); }

}  // namespace mini_host
