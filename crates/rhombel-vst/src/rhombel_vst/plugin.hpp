#pragma once
// The one object the factory makes: the instrument's component, audio processor and
// edit controller at once, with the host's MIDI-controller mapping. Each face the host
// sees is a small object of its own inside the plug-in (one table pointer per
// interface), so that the component's and the controller's methods of the same
// signature stay apart.
//
// Threads: the host's main thread calls everything but process; its audio thread calls
// process. Locks, in order: kept before pending state, host name and sound; the host
// lock alone. process only tries the sound lock, never waiting for it: the main thread
// holds it only to swap, drop or read the sound, and a block that finds it held is silent.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rhombel/live/hosted/hosted.hpp"
#include "rhombel/player/host_render.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_vst/vst3/component.hpp"
#include "rhombel_vst/vst3/controller.hpp"
#include "rhombel_vst/remaker.hpp"
#include "rhombel_vst/vst3/processor.hpp"

namespace rhombel_vst {

// The instrument's class id, laid out as on Linux.
inline constexpr vst3::Uid CLASS_ID = vst3::Uid::of(0xCD404C94, 0x16F849BB, 0x9B7C70CB, 0x3BF7E18B);

// Frames in each scratch buffer: the longest pass of a host that gives fewer than two
// output channels.
inline constexpr std::size_t SCRATCH_FRAMES = 8192;

// The audio side: the player's host side, the scratch pair, zero-filled when made, and
// the number of the build it came from.
struct Sound {
    std::unique_ptr<rhombel::player::HostRender> host;
    std::vector<float> left = std::vector<float>(SCRATCH_FRAMES);
    std::vector<float> right = std::vector<float>(SCRATCH_FRAMES);
    std::uint64_t number = 0;
};

// The hosted application, the hash of the state text the host is known to hold, the
// rate it was built at, the number of its sound and what keeps a start over of that
// sound ready.
struct Kept {
    std::unique_ptr<rhombel::live::hosted::Hosted> hosted;
    std::uint64_t told = 0;
    std::uint32_t rate = 0;
    std::uint64_t sound = 0;
    std::unique_ptr<Remaker> remaker;

    // Tells the remaker the layers the application plays now; with `now` a change is
    // built before the call returns. Main thread, kept lock held.
    void keep_ready(bool now) const;
};

// The host's component handler (one reference held) and the "Sound edited" value.
struct Host {
    vst3::IComponentHandler* handler = nullptr;
    double edited = 0.0;
};

template <class T>
struct Locked {
    std::mutex mutex;
    T value{};
};

// The seven hidden parameters.
enum Param : vst3::ParamID {
    SUSTAIN = 0,
    SOSTENUTO = 1,
    SOFT = 2,
    ALL_SOUND_OFF = 3,
    ALL_NOTES_OFF = 4,
    SOUND_EDITED = 5,
    STICKS_OR_BRUSHES = 6,
    PARAM_COUNT = 7,
};

// A pedal's normalised value as the kit takes it: clamped to 0..1, times 127, rounded
// half away from zero. The parameter text shows the same number.
[[nodiscard]] std::uint8_t pedal_value(double value) noexcept;

// This library's own file (Rhombel.so in its bundle), found from an address inside it;
// none when the loader names none. Any thread.
[[nodiscard]] std::optional<std::filesystem::path> library_path();

// The home folder for presets: "home.txt" in the bundle's Resources folder when it names
// a folder, else $RHOMBEL_HOME, else the Documents folder, else the fallback folder.
[[nodiscard]] std::filesystem::path home_folder();

class Plugin;

namespace faces {

class Component final : public vst3::IComponent {
public:
    explicit Component(Plugin& p) : self(p) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;
    vst3::tresult getControllerClassId(vst3::TUID cid) override;
    vst3::tresult setIoMode(std::int32_t mode) override;
    std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override;
    vst3::tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, vst3::BusInfo* info) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& in, vst3::RoutingInfo& out) override;
    vst3::tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    // The sound the host kept. A state larger than a preset file may be
    // (rhombel::MAX_PRESET_BYTES) is refused with kResultFalse once that many bytes have
    // come, without reading on; a refused state leaves the sound as it was.
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;
    Plugin& self;
};

class Processor final : public vst3::IAudioProcessor {
public:
    explicit Processor(Plugin& p) : self(p) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, std::int32_t numIns,
                                     vst3::SpeakerArrangement* outputs, std::int32_t numOuts) override;
    vst3::tresult getBusArrangement(std::int32_t dir, std::int32_t index, vst3::SpeakerArrangement* arr) override;
    vst3::tresult canProcessSampleSize(std::int32_t size) override;
    std::uint32_t getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup* setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData* data) override;
    std::uint32_t getTailSamples() override;
    Plugin& self;
};

class Requirements final : public vst3::IProcessContextRequirements {
public:
    explicit Requirements(Plugin& p) : self(p) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    std::uint32_t getProcessContextRequirements() override;
    Plugin& self;
};

class Controller final : public vst3::IEditController {
public:
    explicit Controller(Plugin& p) : self(p) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;
    std::int32_t getParameterCount() override;
    vst3::tresult getParameterInfo(std::int32_t index, vst3::ParameterInfo* info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue value, vst3::String128 text) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* text, vst3::ParamValue* value) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;
    Plugin& self;
};

class Midi final : public vst3::IMidiMapping {
public:
    explicit Midi(Plugin& p) : self(p) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    vst3::tresult getMidiControllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                              vst3::ParamID* id) override;
    Plugin& self;
};

}  // namespace faces

class Plugin {
public:
    // A plug-in with no sound, no application and no handler, with one reference (the
    // creator's). The shared holders are the view's too.
    Plugin(std::shared_ptr<Locked<std::optional<Kept>>> kept, std::shared_ptr<Locked<Host>> host);
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();

    // The faces, in the order of their interfaces.
    faces::Component component{*this};
    faces::Processor processor{*this};
    faces::Requirements requirements{*this};
    faces::Controller controller{*this};
    faces::Midi midi{*this};

    // FUnknown for every face: the object answers FUnknown, IPluginBase and IComponent
    // with the component, and each other interface with its face.
    vst3::tresult query(const char* iid, void** obj) noexcept;
    std::uint32_t add_ref() noexcept;
    std::uint32_t release() noexcept;

    // Builds the application (and the sound) when there is none or it was built at
    // another rate; the rate is the stored one rounded, 48000 before any set-up. A
    // failure leaves what was there. Main thread; blocks for the build.
    [[nodiscard]] rhombel_core::Status ensure();
    // "{name}, {rate} Hz[, largest block {n}]", the name being the host's or "a host
    // that did not give its name".
    [[nodiscard]] std::string host_said(std::uint32_t rate);
    // Latency in frames of the sound: its scheduling delay plus the limiter's look-ahead.
    [[nodiscard]] std::uint32_t latency();
    // Tells the host's handler (taken out of the host lock) that the latency changed
    // when it differs from what the host was last told. Main thread; no lock held.
    void report_latency();
    // A host's reset: when process rendered since the sound was new, the next process
    // starts over as a new instance with this state would play. Any thread; no lock.
    // Blocks processed offline after blocks that were not (an export starting) count as one.
    void reset() noexcept;

    // The plug-in's parts (initial values as made).
    Locked<std::optional<Sound>> sound;
    Locked<std::optional<std::string>> pending;
    Locked<std::string> host_name;
    std::atomic<double> sample_rate{0.0};
    std::atomic<std::uint32_t> largest_block{0};
    std::array<std::atomic<double>, 3> pedals{};
    std::atomic<std::uint32_t> told_latency{0};  // the latency the host last read
    // The host's reset: process has rendered since the sound was new, and a reset asked
    // for a start over at the next process. Any thread.
    std::atomic<bool> played{false};
    std::atomic<bool> start_over{false};
    // The last block came in the offline process mode. The audio thread.
    std::atomic<bool> offline{false};
    std::shared_ptr<Spare> spare = std::make_shared<Spare>();
    std::uint64_t sounds = 0;  // sounds built; under the kept lock
    std::shared_ptr<Locked<std::optional<Kept>>> kept;
    std::shared_ptr<Locked<Host>> host;

private:
    std::atomic<std::uint64_t> refs_{1};
};

}  // namespace rhombel_vst
