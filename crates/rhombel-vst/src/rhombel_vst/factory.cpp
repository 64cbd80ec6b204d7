/*
 * Describes the one plug-in class to the host and makes instances of it. A host reads the class
 * count, then one of three class records, which differ in detail and text width but are filled
 * from the same constants, and passes the class id found there to `createInstance`. The factory
 * counts its own references and deletes itself at the last release.
 */
#include "rhombel_vst/factory.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "rhombel/product/product.hpp"
#include "rhombel_core/version.hpp"
#include "rhombel_vst/plugin.hpp"
#include "rhombel_vst/text.hpp"
#include "rhombel_vst/vst3/iids.hpp"

namespace rhombel_vst {

using namespace vst3;

namespace {

constexpr const char* VENDOR = "Ferrowick";
// Hosts compare this text with the category of the VST3 SDK to recognise an audio plug-in, so it
// must stay letter for letter.
constexpr const char* CATEGORY = "Audio Module Class";
constexpr const char* SUBCATEGORIES = "Instrument|Drum";
constexpr const char* SDK_VERSION = "VST 3.8.0";

std::string class_name() { return std::string(rhombel::product::DRUMS.name); }

}  // namespace

tresult Factory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (!iids::FUnknown.is(iid) && !iids::IPluginFactory.is(iid) && !iids::IPluginFactory2.is(iid) &&
        !iids::IPluginFactory3.is(iid))
        return kNoInterface;
    // Counted before the pointer goes out, so the caller owns a reference and must release it.
    addRef();
    *obj = static_cast<IPluginFactory3*>(this);
    return kResultOk;
}

std::uint32_t Factory::addRef() {
    // `fetch_add` answers the old count, hence the + 1. Relaxed order is enough, because the
    // caller already holds a reference that keeps the object alive.
    return static_cast<std::uint32_t>(refs_.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::uint32_t Factory::release() {
    // The acquire and release order makes the other threads' last uses visible before the delete.
    // The count is kept in a local because no member may be read after it.
    const std::uint64_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<std::uint32_t>(left);
}

tresult Factory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    // Cleared first, so that bytes after the short texts go to the host as zeros.
    std::memset(info, 0, sizeof(PFactoryInfo));
    put_text(info->vendor, sizeof info->vendor, VENDOR);
    put_text(info->url, sizeof info->url, rhombel::product::MAKER_SITE);
    put_text(info->email, sizeof info->email, rhombel::product::SUPPORT_EMAIL);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

std::int32_t Factory::countClasses() { return 1; }

tresult Factory::getClassInfo(std::int32_t index, PClassInfo* info) {
    // Index 0 is the one valid index; this test and `countClasses` have to change together in all
    // three records.
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof(PClassInfo));
    CLASS_ID.copy_to(info->cid);
    info->cardinality = PClassInfo::kManyInstances;
    put_text(info->category, sizeof info->category, CATEGORY);
    put_text(info->name, sizeof info->name, class_name());
    return kResultOk;
}

tresult Factory::getClassInfo2(std::int32_t index, PClassInfo2* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof(PClassInfo2));
    CLASS_ID.copy_to(info->cid);
    info->cardinality = PClassInfo::kManyInstances;
    put_text(info->category, sizeof info->category, CATEGORY);
    put_text(info->name, sizeof info->name, class_name());
    // Without the distributable flag the host must not split processor and controller between
    // processes; they are faces of one object here.
    info->classFlags = 0;
    put_text(info->subCategories, sizeof info->subCategories, SUBCATEGORIES);
    put_text(info->vendor, sizeof info->vendor, VENDOR);
    put_text(info->version, sizeof info->version, rhombel_core::VERSION_NUMBER);
    put_text(info->sdkVersion, sizeof info->sdkVersion, SDK_VERSION);
    return kResultOk;
}

tresult Factory::getClassInfoUnicode(std::int32_t index, PClassInfoW* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof(PClassInfoW));
    CLASS_ID.copy_to(info->cid);
    info->cardinality = PClassInfo::kManyInstances;
    put_text(info->category, sizeof info->category, CATEGORY);
    // The size counts 16-bit units here, not bytes, so `sizeof` as used for the narrow fields
    // would be twice too large.
    put_text(info->name, 64, class_name());
    info->classFlags = 0;
    put_text(info->subCategories, sizeof info->subCategories, SUBCATEGORIES);
    put_text(info->vendor, 64, VENDOR);
    put_text(info->version, 64, rhombel_core::VERSION_NUMBER);
    put_text(info->sdkVersion, 64, SDK_VERSION);
    return kResultOk;
}

tresult Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
    // Nothing thrown while the object is built may cross into the host.
    try {
        if (cid == nullptr || iid == nullptr || obj == nullptr || !CLASS_ID.is(cid)) return kInvalidArgument;
        auto* plugin = new Plugin(std::make_shared<Locked<std::optional<Kept>>>(), std::make_shared<Locked<Host>>());
        // A successful query adds the host's reference and the release drops the creating one,
        // leaving 1. A refused iid adds none, so the same release destroys the object; the answer
        // is therefore saved first.
        const tresult answer = plugin->query(iid, obj);
        plugin->release();
        return answer;
    } catch (...) {
        return kResultFalse;
    }
}

// The context is not kept; the host's name is read later, in the component's `initialize`.
tresult Factory::setHostContext(FUnknown*) { return kResultOk; }

}  // namespace rhombel_vst
