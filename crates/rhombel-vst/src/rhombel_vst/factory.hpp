#pragma once
// The class factory the host gets from GetPluginFactory: one instrument class, "Rhombel"
// of the drum category. Keeps no state; any host thread.
#include <atomic>
#include <cstdint>

#include "rhombel_vst/vst3/factory.hpp"

namespace rhombel_vst {

class Factory final : public vst3::IPluginFactory3 {
public:
    // A new factory with one reference, the caller's.
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // The factory answers FUnknown and all three factory interfaces with its one table,
    // which holds each interface's methods in order.
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;

    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
    std::int32_t countClasses() override;
    vst3::tresult getClassInfo(std::int32_t index, vst3::PClassInfo* info) override;
    // Makes a new plug-in object and answers its face for `iid`; an iid the object does
    // not offer leaves no object behind.
    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) override;
    vst3::tresult getClassInfo2(std::int32_t index, vst3::PClassInfo2* info) override;
    vst3::tresult getClassInfoUnicode(std::int32_t index, vst3::PClassInfoW* info) override;
    vst3::tresult setHostContext(vst3::FUnknown* context) override;

private:
    ~Factory() = default;
    std::atomic<std::uint64_t> refs_{1};
};

}  // namespace rhombel_vst
