/*
 * Implements the plug-in object behind the host's interfaces: identity and lifetime, buses, setup,
 * parameters, MIDI mapping and the editor's creation. The host sees several faces, which are
 * members of one `Plugin` and share its reference count and state. Setup and activation go through
 * `ensure` and then report a changed latency; `terminate` empties what was built and may run more
 * than once. Values exchanged without a lock are atomics, while the sound, the application and the
 * host's handler each sit behind their own mutex. Calls that may lead the host back into the
 * plug-in are made with those mutexes released.
 */
#include "rhombel_vst/plugin.hpp"
#include "rhombel_vst/view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "rhombel_core/numtext.hpp"
#include "rhombel_vst/text.hpp"
#include "rhombel_vst/vst3/iids.hpp"

namespace rhombel_vst {

using namespace vst3;

namespace {

// Runs a method body so that no failure crosses into the host: anything thrown
// answers `failed`.
template <class R, class F>
R guarded(R failed, F&& body) noexcept {
    // `failed` also fixes the return type, so a method can fail with a result code, a 0 or a null
    // pointer. Without the catch, `noexcept` would end the host's whole process.
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// A step count of 0 means a continuous parameter and 1 a switch with two states.
struct ParamRow {
    std::u16string_view title;
    std::int32_t steps;
};

// The position in this table is the parameter's id, as `getParameterInfo` reports it, so rows must
// keep the order of the id constants. The three pedals come first because the code tests for them
// with `id <= SOFT`.
constexpr std::array<ParamRow, PARAM_COUNT> PARAMS = {{
    {u"Sustain pedal", 0},
    {u"Sostenuto pedal", 0},
    {u"Soft pedal", 0},
    {u"All sound off", 1},
    {u"All notes off", 1},
    {u"Sound edited", 1},
    {u"Sticks or brushes", 0},
}};

// Cuts the text to leave room for the terminator: a field of 128 takes at most 127 units. `size`
// must be at least 1, or the subtraction wraps round.
void put_u16(char16* field, std::size_t size, std::u16string_view text) noexcept {
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, field);
    field[n] = u'\0';
}

}  // namespace

// --- The object ---

Plugin::Plugin(std::shared_ptr<Locked<std::optional<Kept>>> k, std::shared_ptr<Locked<Host>> h)
    : kept(std::move(k)), host(std::move(h)) {}

Plugin::~Plugin() {
    // A host that releases without terminate still gets the sound and the application
    // stopped here, and its handler released.
    (void)component.terminate();
}

// Each face is cast to its own interface before it becomes a `void*`, since the host will read the
// pointer as exactly that interface. FUnknown leads to the component whichever face was asked,
// because hosts may compare that pointer to tell whether two interfaces belong to one object.
tresult Plugin::query(const char* iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    void* face = nullptr;
    if (iids::FUnknown.is(iid) || iids::IPluginBase.is(iid) || iids::IComponent.is(iid))
        face = static_cast<IComponent*>(&component);
    else if (iids::IAudioProcessor.is(iid))
        face = static_cast<IAudioProcessor*>(&processor);
    else if (iids::IProcessContextRequirements.is(iid))
        face = static_cast<IProcessContextRequirements*>(&requirements);
    else if (iids::IEditController.is(iid))
        face = static_cast<IEditController*>(&controller);
    else if (iids::IMidiMapping.is(iid))
        face = static_cast<IMidiMapping*>(&midi);
    if (face == nullptr) return kNoInterface;
    add_ref();
    *obj = face;
    return kResultOk;
}

std::uint32_t Plugin::add_ref() noexcept {
    return static_cast<std::uint32_t>(refs_.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::uint32_t Plugin::release() noexcept {
    // The faces forward their release here, so the last one, through whichever face, destroys the
    // object and all its faces. Nothing may touch a member after that.
    const std::uint64_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<std::uint32_t>(left);
}

// Gives a line such as "Name, 48000 Hz, largest block 512". The block part is left out while the
// size is 0, which is also what a negative size from the host is stored as.
std::string Plugin::host_said(std::uint32_t rate) {
    std::string name;
    {
        std::lock_guard lock(host_name.mutex);
        name = host_name.value;
    }
    if (name.empty()) name = "a host that did not give its name";
    const std::uint32_t block = largest_block.load(std::memory_order_relaxed);
    if (block != 0) return fmt::format("{}, {} Hz, largest block {}", name, rate, block);
    return fmt::format("{}, {} Hz", name, rate);
}

std::uint32_t Plugin::latency() {
    std::lock_guard lock(sound.mutex);
    if (!sound.value) return 0;
    const rhombel::player::HostRender& h = *sound.value->host;
    // The delay and the limiter's lookahead add up: 256 and 64 frames would be reported as 320.
    // The sum is made in 64 bits and capped, so it cannot wrap in the 32-bit answer.
    std::uint64_t frames = h.delay;
    if (h.renderer->limiter) frames += h.renderer->limiter->lookahead();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFFu));
}

void Plugin::report_latency() {
    const std::uint32_t now = latency();
    if (now == told_latency.load(std::memory_order_relaxed)) return;
    IComponentHandler* handler = nullptr;
    {
        std::lock_guard lock(host->mutex);
        handler = host->value.handler;
        // Counted under the lock, so that a handler replaced or dropped by another thread stays
        // alive until the call below is done.
        if (handler != nullptr) handler->addRef();
    }
    // With no handler the stored value stays old, so the change is still seen as new at the next
    // call.
    if (handler == nullptr) return;
    // Stored before the host is told, because the host may ask `getLatencySamples` from inside the
    // call, and storing afterwards could overwrite the newer value.
    told_latency.store(now, std::memory_order_relaxed);
    (void)handler->restartComponent(kLatencyChanged);
    handler->release();
}

void Plugin::reset() noexcept {
    // Raises a flag and does no clearing itself, so it takes no lock; if nothing has played, there
    // is nothing to start over.
    if (played.load(std::memory_order_relaxed)) start_over.store(true, std::memory_order_relaxed);
}

// --- FUnknown of every face ---

#define RHOMBEL_VST_UNKNOWN(Face)                                                                    \
    tresult faces::Face::queryInterface(const TUID iid, void** obj) { return self.query(iid, obj); } \
    std::uint32_t faces::Face::addRef() { return self.add_ref(); }                                   \
    std::uint32_t faces::Face::release() { return self.release(); }

// The interfaces each bring their own FUnknown methods, so the five faces need these definitions
// one by one; all of them end in the shared count.
RHOMBEL_VST_UNKNOWN(Component)
RHOMBEL_VST_UNKNOWN(Processor)
RHOMBEL_VST_UNKNOWN(Requirements)
RHOMBEL_VST_UNKNOWN(Controller)
RHOMBEL_VST_UNKNOWN(Midi)
#undef RHOMBEL_VST_UNKNOWN

// --- IComponent and IPluginBase ---

tresult faces::Component::initialize(FUnknown* context) {
    return guarded(kResultFalse, [&] {
        // The host's name is a nicety: a missing context, or one without IHostApplication, still
        // counts as success.
        if (context == nullptr) return kResultOk;
        void* got = nullptr;
        if (context->queryInterface(reinterpret_cast<const char*>(iids::IHostApplication.bytes.data()), &got) !=
                kResultOk ||
            got == nullptr)
            return kResultOk;
        auto* app = static_cast<IHostApplication*>(got);
        String128 name{};
        if (app->getName(name) == kResultOk) {
            // Converted before the lock is taken, so the mutex covers a move and nothing longer.
            std::string text = utf8_of(name, 128);
            std::lock_guard lock(self.host_name.mutex);
            self.host_name.value = std::move(text);
        }
        // Gives back the reference that `queryInterface` added.
        app->release();
        return kResultOk;
    });
}

tresult faces::Component::terminate() {
    return guarded(kResultFalse, [&] {
        // The sound is swapped out under its lock and destroyed after it, so nobody waits on the
        // mutex during the teardown. The explicit reset makes it go before the application; left
        // to the end of the body, it would go after.
        std::optional<Sound> old_sound;
        {
            std::lock_guard lock(self.sound.mutex);
            old_sound.swap(self.sound.value);
        }
        old_sound.reset();
        {
            // Empties the shared holder but does not free it. An editor window that still has it
            // finds no value and paints plain black.
            std::lock_guard lock(self.kept->mutex);
            self.kept->value.reset();
        }
        // Declared outside the lock's scope, so whatever they take over is destroyed at the end of
        // the body with the mutex free.
        std::unique_ptr<rhombel::player::Fresh> fresh, spent;
        {
            std::lock_guard lock(self.spare->mutex);
            fresh = std::move(self.spare->fresh);
            spent = std::move(self.spare->spent);
        }
        IComponentHandler* handler = nullptr;
        {
            std::lock_guard lock(self.host->mutex);
            // Leaving null behind means that a second `terminate`, from the controller or the
            // destructor, releases nothing twice.
            handler = std::exchange(self.host->value.handler, nullptr);
        }
        if (handler != nullptr) handler->release();
        return kResultOk;
    });
}

// A host that gets no class id here asks the component itself for IEditController, and `query`
// answers with the controller face.
tresult faces::Component::getControllerClassId(TUID) { return kNotImplemented; }

tresult faces::Component::setIoMode(std::int32_t) { return kResultOk; }

std::int32_t faces::Component::getBusCount(std::int32_t type, std::int32_t dir) {
    // One stereo output and one event input; the other pairings of type and direction have no bus.
    // `getBusInfo` accepts the same two pairs.
    return (type == kAudio && dir == kOutput) || (type == kEvent && dir == kInput) ? 1 : 0;
}

tresult faces::Component::getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    const bool midi_in = type == kEvent && dir == kInput;
    const bool audio_out = type == kAudio && dir == kOutput;
    if (!midi_in && !audio_out) return kInvalidArgument;
    std::memset(info, 0, sizeof(BusInfo));
    info->mediaType = type;
    info->direction = dir;
    // The event bus carries the 16 MIDI channels, the audio bus left and right.
    info->channelCount = midi_in ? 16 : 2;
    put_u16(info->name, 128, midi_in ? u"MIDI in" : u"Output");
    info->busType = kMain;
    info->flags = kDefaultActive;
    return kResultOk;
}

tresult faces::Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult faces::Component::activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) { return kResultOk; }

tresult faces::Component::setActive(TBool state) {
    return guarded(kResultFalse, [&] {
        // Switching off keeps everything built and just asks for a fresh start, so switching on
        // again is cheap if `ensure` finds it all in place.
        if (state == 0) {
            self.reset();
            return kResultOk;
        }
        if (!self.ensure()) return kResultFalse;
        // After `ensure`, because the latency reads as 0 as long as there is no sound.
        self.report_latency();
        return kResultOk;
    });
}

// setState and getState: state.cpp.

// --- IAudioProcessor ---

tresult faces::Processor::setBusArrangements(SpeakerArrangement*, std::int32_t numIns, SpeakerArrangement* outputs,
                                             std::int32_t numOuts) {
    // Anything but no inputs and one stereo output is refused; the host can then read the
    // supported layout from `getBusArrangement`.
    return numIns == 0 && numOuts == 1 && outputs != nullptr && outputs[0] == kStereo ? kResultOk : kResultFalse;
}

tresult faces::Processor::getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement* arr) {
    if (dir != kOutput || index != 0 || arr == nullptr) return kInvalidArgument;
    *arr = kStereo;
    return kResultOk;
}

tresult faces::Processor::canProcessSampleSize(std::int32_t size) {
    return size == kSample32 ? kResultOk : kResultFalse;
}

std::uint32_t faces::Processor::getLatencySamples() {
    return guarded(std::uint32_t{0}, [&] {
        const std::uint32_t frames = self.latency();
        // The host now knows this value, so `report_latency` stays silent until it differs.
        self.told_latency.store(frames, std::memory_order_relaxed);
        return frames;
    });
}

tresult faces::Processor::setupProcessing(ProcessSetup* setup) {
    return guarded(kResultFalse, [&] {
        if (setup == nullptr) return kInvalidArgument;
        const double rate = setup->sampleRate;
        // Written as a negated range so that a NaN rate, for which both comparisons are false, is
        // refused too.
        if (!(rate >= 8000.0 && rate <= 768000.0)) return kResultFalse;
        self.sample_rate.store(rate, std::memory_order_relaxed);
        // A negative size becomes 0; cast as it is, -1 would turn into 4294967295. Stored before
        // `host_said` below reads it.
        self.largest_block.store(static_cast<std::uint32_t>(std::max(setup->maxSamplesPerBlock, 0)),
                                 std::memory_order_relaxed);
        if (!self.ensure()) return kResultFalse;
        {
            std::lock_guard lock(self.kept->mutex);
            if (self.kept->value && self.kept->value->hosted->app().player)
                self.kept->value->hosted->app().player->output_name = self.host_said(self.kept->value->rate);
        }
        // Called once the application's lock is released, since the host may call straight back
        // into the plug-in.
        self.report_latency();
        return kResultOk;
    });
}

tresult faces::Processor::setProcessing(TBool state) {
    if (state == 0) self.reset();
    return kResultOk;
}

// process: process.cpp.

std::uint32_t faces::Processor::getTailSamples() { return kInfiniteTail; }

// No flag set: the host need not fill in tempo, position or other context fields for this plug-in.
std::uint32_t faces::Requirements::getProcessContextRequirements() { return 0; }

// --- IEditController ---

tresult faces::Controller::initialize(FUnknown* context) { return self.component.initialize(context); }

// A host may terminate both faces of the one object; the second call finds everything empty and
// succeeds.
tresult faces::Controller::terminate() { return self.component.terminate(); }

// Component and controller share one object, so there is no second copy of the state to bring up
// to date here.
tresult faces::Controller::setComponentState(IBStream*) { return kResultOk; }
tresult faces::Controller::setState(IBStream*) { return kResultOk; }
tresult faces::Controller::getState(IBStream*) { return kResultOk; }

std::int32_t faces::Controller::getParameterCount() { return PARAM_COUNT; }

tresult faces::Controller::getParameterInfo(std::int32_t index, ParameterInfo* info) {
    if (index < 0 || index >= static_cast<std::int32_t>(PARAM_COUNT) || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof(ParameterInfo));
    const ParamRow& row = PARAMS[static_cast<std::size_t>(index)];
    info->id = static_cast<ParamID>(index);
    put_u16(info->title, 128, row.title);
    put_u16(info->shortTitle, 128, row.title);
    info->stepCount = row.steps;
    info->defaultNormalizedValue = 0.0;
    info->unitId = 0;
    // Hidden from the host's parameter lists but still reachable by id, as `tell_edit` does with
    // the edited switch.
    info->flags = kIsHidden;
    return kResultOk;
}

tresult faces::Controller::getParamStringByValue(ParamID id, ParamValue value, String128 text) {
    return guarded(kResultFalse, [&] {
        // Only the pedals have a text form. Ids are unsigned, so the one comparison covers the
        // range.
        if (id > SOFT || text == nullptr) return kInvalidArgument;
        put_text(text, 128, fmt::format("{}", pedal_value(value)));
        return kResultOk;
    });
}

tresult faces::Controller::getParamValueByString(ParamID id, TChar* text, ParamValue* value) {
    return guarded(kResultFalse, [&] {
        if (id > SOFT || text == nullptr || value == nullptr) return kInvalidArgument;
        const std::string utf8 = utf8_of(text, 128);
        const auto number = rhombel_core::numtext::parse(rhombel_core::numtext::trim(utf8));
        // `std::clamp` would hand a NaN through unchanged, so it is refused first. The text counts
        // in MIDI steps: "64" becomes about 0.504 and "200" is held at 1.
        if (!number || std::isnan(*number)) return kInvalidArgument;
        *value = std::clamp(*number / 127.0, 0.0, 1.0);
        return kResultOk;
    });
}

// Plain and normalized values are the same here, so both conversions are the identity.
ParamValue faces::Controller::normalizedParamToPlain(ParamID, ParamValue value) { return value; }
ParamValue faces::Controller::plainParamToNormalized(ParamID, ParamValue value) { return value; }

ParamValue faces::Controller::getParamNormalized(ParamID id) {
    if (id <= SOFT) return self.pedals[id].load(std::memory_order_relaxed);
    if (id == SOUND_EDITED) {
        // `tell_edit` flips this value under the same mutex, from the editor's side.
        std::lock_guard lock(self.host->mutex);
        return self.host->value.edited;
    }
    return 0.0;
}

tresult faces::Controller::setParamNormalized(ParamID id, ParamValue value) {
    if (id <= SOFT) {
        self.pedals[id].store(value, std::memory_order_relaxed);
    } else if (id == SOUND_EDITED) {
        std::lock_guard lock(self.host->mutex);
        self.host->value.edited = std::clamp(value, 0.0, 1.0);
    } else if (id >= PARAM_COUNT) {
        // The remaining known ids, such as all sound off, are accepted without being stored here,
        // and `getParamNormalized` reads them as 0.
        return kInvalidArgument;
    }
    return kResultOk;
}

tresult faces::Controller::setComponentHandler(IComponentHandler* handler) {
    return guarded(kResultFalse, [&] {
        // The new handler is counted before the old one is released, so setting the same one again
        // cannot drop its last reference.
        if (handler != nullptr) handler->addRef();
        IComponentHandler* old = nullptr;
        {
            std::lock_guard lock(self.host->mutex);
            old = std::exchange(self.host->value.handler, handler);
        }
        // Released outside the lock, because this may run the host's own destructor code.
        if (old != nullptr) old->release();
        return kResultOk;
    });
}

IPlugView* faces::Controller::createView(FIDString name) {
    return guarded(static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        if (name == nullptr || std::string_view(name) != "editor") return nullptr;
        if (!self.ensure()) return nullptr;
        // The view shares ownership of both holders, so they stay valid even if the host releases
        // the plug-in before its editor.
        return new view::View(self.kept, self.host);
    });
}

// --- IMidiMapping ---

tresult faces::Midi::getMidiControllerAssignment(std::int32_t bus, std::int16_t, std::int16_t controller, ParamID* id) {
    // The channel is ignored: a pedal on any of the 16 channels moves the same parameter.
    if (bus != 0 || id == nullptr) return kResultFalse;
    // 64, 66 and 67 are the standard MIDI pedals, and 120 and 123 the channel mode messages for
    // silence and notes off. 85 has no meaning in the MIDI standard and serves here for sticks or
    // brushes. For other controllers the host is told that there is no parameter.
    switch (controller) {
        case 64: *id = SUSTAIN; return kResultOk;
        case 66: *id = SOSTENUTO; return kResultOk;
        case 67: *id = SOFT; return kResultOk;
        case 120: *id = ALL_SOUND_OFF; return kResultOk;
        case 123: *id = ALL_NOTES_OFF; return kResultOk;
        case 85: *id = STICKS_OR_BRUSHES; return kResultOk;
        default: return kResultFalse;
    }
}

}  // namespace rhombel_vst
