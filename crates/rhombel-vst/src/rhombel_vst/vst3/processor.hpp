/*
 * Describes what the host passes for one block of audio and the interface that consumes it. The
 * host agrees on buses and sample size, calls setupProcessing, and then calls process with a
 * ProcessData that points at buffers, events and parameter changes. Those are reached through raw
 * pointers, so the record itself owns nothing. Notes and parameter points carry sample offsets
 * within the block, which lets changes take effect between its first and last sample.
 */
#pragma once
// The audio processor's interfaces and records (set-up, buffers, events, parameter
// changes), as laid out on Linux x86-64.
#include <cstddef>
#include <cstdint>

#include "rhombel_vst/vst3/funknown.hpp"

namespace rhombel_vst::vst3 {

inline constexpr std::int32_t kSample32 = 0, kSample64 = 1;
inline constexpr std::int32_t kRealtime = 0, kPrefetch = 1, kOffline = 2;
// The infinite tail is the largest 32-bit value, a marker rather than a length, so adding to it
// would wrap.
inline constexpr std::uint32_t kNoTail = 0, kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    std::int32_t numChannels;
    std::uint64_t silenceFlags;
    // Both members share the same eight bytes; symbolicSampleSize in ProcessData tells which one
    // is valid, kSample32 for the float arrays and kSample64 for the double ones.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct NoteOnEvent {
    std::int16_t channel;
    std::int16_t pitch;
    // Tuning comes before velocity here, at offsets 4 and 8, whereas NoteOffEvent has velocity at
    // 4 and tuning at 12, so the two cannot be read through one another.
    float tuning;
    float velocity;
    std::int32_t length;
    std::int32_t noteId;
};

struct NoteOffEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float velocity;
    std::int32_t noteId;
    float tuning;
};

struct DataEvent {
    std::uint32_t size;
    std::uint32_t type;
    // Copying the event copies only this pointer, not the size bytes behind it.
    const std::uint8_t* bytes;
};

struct Event {
    static constexpr std::uint16_t kNoteOnEvent = 0, kNoteOffEvent = 1, kDataEvent = 2, kPolyPressureEvent = 3;
    static constexpr std::uint16_t kIsLive = 1;
    std::int32_t busIndex;
    std::int32_t sampleOffset;
    double ppqPosition;
    std::uint16_t flags;
    std::uint16_t type;
    // Read type first: 0 selects noteOn, 1 noteOff and 2 data, while 3 has no member here.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;  // sets the union's size and alignment
    };
};

class IEventList : public FUnknown {
public:
    virtual std::int32_t getEventCount() = 0;
    // Fills the caller's Event, which is passed as an address under the ABI; check the result
    // before using it.
    virtual tresult getEvent(std::int32_t index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;

protected:
    ~IEventList() = default;
};

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual std::int32_t getPointCount() = 0;
    // Yields one point of the queue: a sample offset in the block and the normalized value there.
    virtual tresult getPoint(std::int32_t index, std::int32_t& offset, ParamValue& value) = 0;
    virtual tresult addPoint(std::int32_t offset, ParamValue value, std::int32_t& index) = 0;

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    virtual std::int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(std::int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, std::int32_t& index) = 0;

protected:
    ~IParameterChanges() = default;
};

struct ProcessData {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t numSamples;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    void* processContext;  // not read by this plug-in
};

// Three integers end at 12, and the double's alignment adds four bytes of padding to reach 16.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16);
// The header's fields end at 20 and the union starts at 24 because DataEvent holds a pointer; the
// 20-byte NoteOnEvent rounds up to 24, giving 48 in all.
static_assert(sizeof(Event) == 48 && offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, noteOn) == 24);
// Five integers end at 20, so the first pointer is padded to 24 and eight pointers bring the size
// to 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, processContext) == 72);

class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns, SpeakerArrangement* outputs,
                                       std::int32_t numOuts) = 0;
    virtual tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement* arr) = 0;
    virtual tresult canProcessSampleSize(std::int32_t symbolicSampleSize) = 0;
    virtual std::uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData* data) = 0;
    virtual std::uint32_t getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual std::uint32_t getProcessContextRequirements() = 0;

protected:
    ~IProcessContextRequirements() = default;
};

}  // namespace rhombel_vst::vst3
