/*
 * Fixes the binary shapes through which a host asks about buses, switches them and the component
 * on, and saves or restores state. An interface here extends FUnknown or IPluginBase by single
 * inheritance, so a method's table slot follows from its place in the declaration; inserting or
 * moving one breaks calls across the boundary. State travels through an IBStream passed in by the
 * caller, while bus records are filled in place through pointers or references.
 */
#pragma once
// The component's interfaces (the plug-in base, the component, the host's byte stream
// and application) and the bus records, as laid out on Linux x86-64.
#include <cstddef>
#include <cstdint>

#include "rhombel_vst/vst3/funknown.hpp"

namespace rhombel_vst::vst3 {

inline constexpr std::int32_t kAudio = 0, kEvent = 1;   // media types
inline constexpr std::int32_t kInput = 0, kOutput = 1;  // bus directions
inline constexpr std::int32_t kMain = 0, kAux = 1;      // bus types
inline constexpr std::uint32_t kDefaultActive = 1;      // bus flag
// One bit stands for one speaker, so 3 sets bits 0 and 1 and means two channels.
inline constexpr SpeakerArrangement kStereo = 3;        // left and right

struct BusInfo {
    std::int32_t mediaType;
    std::int32_t direction;
    std::int32_t channelCount;
    // Stored inline as 256 bytes, so a terminated name has room for 127 UTF-16 units.
    String128 name;
    std::int32_t busType;
    std::uint32_t flags;
};

struct RoutingInfo {
    std::int32_t mediaType;
    std::int32_t busIndex;
    std::int32_t channel;
};

// Three integers (12 bytes) and the 256-byte name put busType at 268 without padding.
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);

class IBStream : public FUnknown {
public:
    virtual tresult read(void* buffer, std::int32_t n, std::int32_t* done) = 0;
    virtual tresult write(void* buffer, std::int32_t n, std::int32_t* done) = 0;
    virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
    virtual tresult tell(std::int64_t* pos) = 0;

protected:
    // Protected and non-virtual: a virtual one would add table entries, and objects are given up
    // through release, not delete.
    ~IBStream() = default;
};

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

protected:
    ~IHostApplication() = default;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

protected:
    ~IPluginBase() = default;
};

class IComponent : public IPluginBase {
public:
    // Slot 5, counting from 0: three FUnknown methods and two from IPluginBase come first.
    virtual tresult getControllerClassId(TUID cid) = 0;
    virtual tresult setIoMode(std::int32_t mode) = 0;
    virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
    virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* info) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in, RoutingInfo& out) = 0;
    virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

}  // namespace rhombel_vst::vst3
