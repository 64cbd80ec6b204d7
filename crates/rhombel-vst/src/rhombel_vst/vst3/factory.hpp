/*
 * Lets a host count the classes in the module, read a record for each index and create an object
 * by class id. The three factory interfaces form one inheritance chain, so a later one keeps the
 * earlier table slots and adds its own at the end. The records are plain fixed-size arrays filled
 * in place, so a text must fit its field together with its ending zero.
 */
#pragma once
// The class factory's interfaces and records, as laid out on Linux x86-64.
#include <cstddef>
#include <cstdint>

#include "rhombel_vst/vst3/funknown.hpp"

namespace rhombel_vst::vst3 {

struct PFactoryInfo {
    static constexpr std::int32_t kUnicode = 16;
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

struct PClassInfo {
    static constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Only name, vendor, version and sdkVersion widen to 16-bit units; category and subCategories stay
// char, so the two class records cannot be copied as one block.
struct PClassInfoW {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char16 name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
// The name takes 128 bytes here, which moves classFlags from 116 to 180.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    // Both ids are 16 raw bytes despite the string type; they may contain zeros, so compare them
    // with Uid::is and not as text.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    // Takes slot 7, right after createInstance in slot 6.
    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

}  // namespace rhombel_vst::vst3
