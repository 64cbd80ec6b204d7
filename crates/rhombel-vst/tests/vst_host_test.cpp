// The bundle as a host meets it: the shared object is loaded by path, its exports are
// called, and the factory, the plug-in's tables, set-up, latency, process and state are
// walked through our own host objects.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/threaded.hpp"
#include "mini_host.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "support/counting_new.hpp"

namespace {

using namespace mini_host;

// The bundle loaded once for the whole program, as a host keeps it.
struct Module {
    // Stays null when loading fails, and the three function pointers then stay null as well.
    void* handle = nullptr;
    IPluginFactory* (*get_factory)() = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;

    static Module& get() {
        // A function-local static is initialised once, on the first call, even if several threads
        // arrive together. Every test therefore shares one loaded module.
        static Module m = [] {
            Module l;
            // `RTLD_NOW` resolves every function while loading, so a missing one fails here and
            // not in the middle of a later test. `RTLD_LOCAL` keeps the module's symbols out of
            // the lookup for libraries loaded afterwards.
            l.handle = dlopen(RHOMBEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
            if (l.handle == nullptr) return l;
            l.get_factory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(l.handle, "GetPluginFactory"));
            l.entry = reinterpret_cast<bool (*)(void*)>(dlsym(l.handle, "ModuleEntry"));
            l.exit = reinterpret_cast<bool (*)()>(dlsym(l.handle, "ModuleExit"));
            // The entry point has to run before the factory is asked for, and doing it inside the
            // initialiser guarantees that order.
            if (l.entry) (void)l.entry(l.handle);
            return l;
        }();
        return m;
    }
};

// The class id that `createInstance` is given. The factory test compares it byte for byte with the
// id the factory reports.
const Uid CLASS = Uid::of(0xCD404C94, 0x16F849BB, 0x9B7C70CB, 0x3BF7E18B);
const char* cid() { return reinterpret_cast<const char*>(CLASS.bytes.data()); }
const char* iid(const Uid& u) { return reinterpret_cast<const char*>(u.bytes.data()); }

// One plug-in made by the factory, with its faces; released at the end.
struct Instance {
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IMidiMapping* midi = nullptr;

    // Creation returns one reference and each query adds another, so a complete instance holds
    // four. `initialize` is not called here; a test that needs it does so itself. If creation
    // fails, the pointers other than `factory` stay null, and the destructor then releases the
    // factory alone.
    Instance() {
        factory = Module::get().get_factory();
        void* obj = nullptr;
        if (factory->createInstance(cid(), iid(iids::IComponent), &obj) != kResultOk) return;
        component = static_cast<IComponent*>(obj);
        processor = query<IAudioProcessor>(component, iids::IAudioProcessor);
        controller = query<IEditController>(component, iids::IEditController);
        midi = query<IMidiMapping>(component, iids::IMidiMapping);
    }
    ~Instance() {
        if (component) {
            // Terminating comes before the releases, while all the faces are still valid. A test
            // may have terminated the plug-in already, so this call can be a repeated one.
            component->terminate();
            midi->release();
            controller->release();
            processor->release();
            component->release();
        }
        factory->release();
    }
    // Goes straight to the processor, so a test can call it again with another rate on the same
    // instance. `block` is the largest number of frames a later `process` call may carry.
    tresult setup(double rate, std::int32_t block = 1024) {
        ProcessSetup s{kRealtime, kSample32, block, rate};
        return processor->setupProcessing(&s);
    }
};

// A stereo block of n frames through process, with parameter changes.
struct Block : mini_host::Block {
    Changes changes;

    // The base fills in output and events; this adds the mode and the parameter changes. The
    // changes are attached even when empty, so a test can fill `changes.queues` between calls
    // without touching `data`.
    explicit Block(std::int32_t n) : mini_host::Block(n) {
        data.processMode = kRealtime;
        data.inputParameterChanges = &changes;
    }
};

TEST(VstModule, ExportsTheEntryPointsAndAFreshFactoryPerCall) {
    Module& m = Module::get();
    ASSERT_NE(m.handle, nullptr) << dlerror();
    ASSERT_NE(m.get_factory, nullptr);
    ASSERT_NE(m.entry, nullptr);
    ASSERT_NE(m.exit, nullptr);
    IPluginFactory* a = m.get_factory();
    IPluginFactory* b = m.get_factory();
    // Two live factories must have different addresses, and each starts with a count of 1 that
    // belongs to the caller. `addRef` therefore answers 2, the two releases 1 and 0, and `b` ends
    // at 0 without having been affected by `a`.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->addRef(), 2u);
    EXPECT_EQ(a->release(), 1u);
    EXPECT_EQ(a->release(), 0u);
    EXPECT_EQ(b->release(), 0u);
}

TEST(VstModule, TheFactoryDescribesOneDrumInstrument) {
    IPluginFactory* f = Module::get().get_factory();
    PFactoryInfo info{};
    ASSERT_EQ(f->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(ascii(info.vendor), "Ferrowick");
    // The maker's one address: the site the online guide lies on, and support there.
    EXPECT_EQ(ascii(info.url), "https://ferrowick.com/");
    // The guide's address must begin with the maker's address, so changing one without the other
    // fails here.
    EXPECT_TRUE(rhombel::product::DRUMS.help_url.starts_with(ascii(info.url))) << rhombel::product::DRUMS.help_url;
    EXPECT_EQ(ascii(info.email), "support@ferrowick.com");
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(f->countClasses(), 1);

    PClassInfo c{};
    ASSERT_EQ(f->getClassInfo(0, &c), kResultOk);
    EXPECT_EQ(std::memcmp(c.cid, CLASS.bytes.data(), 16), 0);
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(ascii(c.category), "Audio Module Class");
    EXPECT_EQ(ascii(c.name), "Rhombel");

    // Both newer interfaces are reached by querying the first one, and each successful query adds
    // a reference that is released at the end of the test.
    auto* f2 = query<IPluginFactory2>(f, iids::IPluginFactory2);
    auto* f3 = query<IPluginFactory3>(f, iids::IPluginFactory3);
    ASSERT_NE(f2, nullptr);
    ASSERT_NE(f3, nullptr);
    PClassInfo2 c2{};
    ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
    EXPECT_EQ(ascii(c2.subCategories), "Instrument|Drum");
    EXPECT_EQ(ascii(c2.vendor), "Ferrowick");
    EXPECT_EQ(ascii(c2.version), "1.1.0");
    EXPECT_EQ(ascii(c2.sdkVersion), "VST 3.8.0");
    EXPECT_EQ(c2.classFlags, 0u);
    PClassInfoW cw{};
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(utf16(cw.name), u"Rhombel");
    EXPECT_EQ(utf16(cw.vendor), u"Ferrowick");
    EXPECT_EQ(utf16(cw.version), u"1.1.0");
    EXPECT_EQ(utf16(cw.sdkVersion), u"VST 3.8.0");
    EXPECT_EQ(ascii(cw.subCategories), "Instrument|Drum");
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);

    // Index 1 and null records.
    EXPECT_EQ(f->getClassInfo(1, &c), kInvalidArgument);
    EXPECT_EQ(f2->getClassInfo2(1, &c2), kInvalidArgument);
    EXPECT_EQ(f3->getClassInfoUnicode(1, &cw), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(0, nullptr), kInvalidArgument);

    // createInstance: the wrong class, missing arguments, an interface not offered.
    void* obj = nullptr;
    // An id that the factory does not offer. The other arguments are valid, so the refusal can
    // come from the class id alone.
    const Uid other = Uid::of(1, 2, 3, 4);
    EXPECT_EQ(f->createInstance(iid(other), iid(iids::IComponent), &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(nullptr, iid(iids::IComponent), &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(cid(), nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(cid(), iid(iids::IComponent), nullptr), kInvalidArgument);
    // Here the class is right but the object lacks the interface. The result code differs from
    // that for bad arguments, and `obj` must still be null so that a host cannot pick up a stale
    // pointer.
    EXPECT_EQ(f->createInstance(cid(), iid(iids::IPlugView), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    f3->release();
    f2->release();
    // Reaching 0 shows that the three interfaces share one count and that each query added exactly
    // one reference.
    EXPECT_EQ(f->release(), 0u);
}

TEST(VstPlugin, AnswersEachInterfaceWithItsOwnFaceAndKeepsOneCount) {
    Instance p;
    ASSERT_NE(p.component, nullptr);
    ASSERT_NE(p.processor, nullptr);
    ASSERT_NE(p.controller, nullptr);
    ASSERT_NE(p.midi, nullptr);
    // Different addresses show that the two interfaces are separate base subobjects, so
    // `queryInterface` has to convert the pointer for each id and not return one address for all.
    EXPECT_NE(static_cast<void*>(p.component), static_cast<void*>(p.controller));
    auto* base = query<FUnknown>(p.controller, iids::IPluginBase);
    // The base interface is asked for through the controller and still comes back as the
    // component's address. A host may compare such pointers to tell whether two interfaces belong
    // to one object.
    EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(p.component));
    base->release();
    auto* req = query<IProcessContextRequirements>(p.component, iids::IProcessContextRequirements);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->getProcessContextRequirements(), 0u);
    req->release();
    EXPECT_EQ(query<FUnknown>(p.component, iids::IPlugView), nullptr);
    // Four faces held plus one more reference.
    EXPECT_EQ(p.midi->addRef(), 5u);
    // The extra reference is returned at once, because the destructor releases exactly the four
    // that the constructor took.
    EXPECT_EQ(p.midi->release(), 4u);
}

TEST(VstPlugin, BusesArrangementsAndFixedAnswers) {
    Instance p;
    struct Case {
        std::int32_t media, dir, count;
    };
    // Audio goes out and events come in, with one bus each. The opposite directions must answer 0,
    // not an error.
    for (const Case c :
         {Case{kAudio, kOutput, 1}, Case{kEvent, kInput, 1}, Case{kAudio, kInput, 0}, Case{kEvent, kOutput, 0}})
        EXPECT_EQ(p.component->getBusCount(c.media, c.dir), c.count) << c.media << " " << c.dir;
    BusInfo b{};
    ASSERT_EQ(p.component->getBusInfo(kEvent, kInput, 0, &b), kResultOk);
    EXPECT_EQ(utf16(b.name), u"MIDI in");
    EXPECT_EQ(b.channelCount, 16);
    EXPECT_EQ(b.flags, kDefaultActive);
    ASSERT_EQ(p.component->getBusInfo(kAudio, kOutput, 0, &b), kResultOk);
    EXPECT_EQ(utf16(b.name), u"Output");
    EXPECT_EQ(b.channelCount, 2);
    EXPECT_EQ(b.busType, kMain);
    EXPECT_EQ(p.component->getBusInfo(kAudio, kInput, 0, &b), kInvalidArgument);
    EXPECT_EQ(p.component->getBusInfo(kAudio, kOutput, 1, &b), kInvalidArgument);
    EXPECT_EQ(p.component->getBusInfo(kAudio, kOutput, 0, nullptr), kInvalidArgument);

    // Stereo out with no input is the one layout accepted among these calls. A mono output or an
    // added stereo input gets `kResultFalse`, which tells the host that the layout is refused
    // although the call was well formed.
    SpeakerArrangement stereo = kStereo, mono = 1;
    EXPECT_EQ(p.processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultOk);
    EXPECT_EQ(p.processor->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(p.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    SpeakerArrangement got = 0;
    EXPECT_EQ(p.processor->getBusArrangement(kOutput, 0, &got), kResultOk);
    EXPECT_EQ(got, kStereo);
    EXPECT_EQ(p.processor->getBusArrangement(kInput, 0, &got), kInvalidArgument);
    EXPECT_EQ(p.processor->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(p.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(p.processor->getTailSamples(), kInfiniteTail);
    TUID none{};
    EXPECT_EQ(p.component->getControllerClassId(none), kNotImplemented);
    RoutingInfo r{};
    EXPECT_EQ(p.component->getRoutingInfo(r, r), kNotImplemented);
    EXPECT_EQ(p.controller->createView("Editor"), nullptr);
    EXPECT_EQ(p.controller->createView(nullptr), nullptr);
    // The component and the controller share one object: two terminates are harmless.
    EXPECT_EQ(p.controller->terminate(), kResultOk);
    // The `Instance` destructor terminates once more after this, so the object has to stand three
    // calls in a row.
    EXPECT_EQ(p.component->terminate(), kResultOk);
}

TEST(VstPlugin, HiddenParametersTheirTextsAndTheMidiMapping) {
    Instance p;
    EXPECT_EQ(p.controller->getParameterCount(), 7);
    const std::u16string titles[] = {u"Sustain pedal", u"Sostenuto pedal", u"Soft pedal",       u"All sound off",
                                     u"All notes off", u"Sound edited",    u"Sticks or brushes"};
    // In VST3 a step count of 0 marks a continuous value and 1 a switch with two states. The
    // entries follow the parameter index, which is also the parameter id.
    const std::int32_t steps[] = {0, 0, 0, 1, 1, 1, 0};
    for (std::int32_t i = 0; i < 7; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(p.controller->getParameterInfo(i, &info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(utf16(info.title), titles[i]);
        EXPECT_EQ(utf16(info.shortTitle), titles[i]);
        EXPECT_EQ(utf16(info.units), u"");
        EXPECT_EQ(info.stepCount, steps[i]);
        EXPECT_EQ(info.flags, kIsHidden);
        EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    }
    ParameterInfo info{};
    EXPECT_EQ(p.controller->getParameterInfo(7, &info), kInvalidArgument);
    EXPECT_EQ(p.controller->getParameterInfo(-1, &info), kInvalidArgument);
    EXPECT_EQ(p.controller->getParameterInfo(0, nullptr), kInvalidArgument);

    // Value to text: rounded as process rounds (half away from zero).
    struct ToText {
        ParamID id;
        double value;
        tresult result;
        std::u16string text;
    };
    // The value is scaled by 127 and rounded: 0.5 gives 63.5 and so 64. The case 62.5 / 127 tells
    // the rounding rules apart, since rounding half to even would give 62 and not 63. 1.7 and -1.0
    // are held to 127 and 0. Parameters 3 and 6 offer no text.
    for (const ToText& c : {ToText{0, 0.5, kResultOk, u"64"}, ToText{0, 1.7, kResultOk, u"127"},
                            ToText{1, -1.0, kResultOk, u"0"}, ToText{2, 62.5 / 127, kResultOk, u"63"},
                            ToText{3, 0.5, kInvalidArgument, u""}, ToText{6, 0.5, kInvalidArgument, u""}}) {
        String128 text{};
        EXPECT_EQ(p.controller->getParamStringByValue(c.id, c.value, text), c.result) << c.id << " " << c.value;
        if (c.result == kResultOk) {
            EXPECT_EQ(utf16(text), c.text) << c.value;
        }
    }
    // Text to value.
    struct FromText {
        ParamID id;
        std::u16string text;
        tresult result;
        double value;
    };
    // The text is a number from 0 to 127, with blanks around it and exponents allowed. It is
    // divided without rounding first: 63.5 / 127 is exactly 0.5, whereas 64 / 127 would be about
    // 0.504. 200 and -5 are held to the ends of the range. Words, empty text and a parameter
    // without text are refused.
    for (const FromText& c : {FromText{1, u"  127 ", kResultOk, 1.0}, FromText{1, u"200", kResultOk, 1.0},
                              FromText{0, u"63.5", kResultOk, 0.5}, FromText{2, u"1.27e2", kResultOk, 1.0},
                              FromText{0, u"-5", kResultOk, 0.0}, FromText{0, u"loud", kInvalidArgument, 0},
                              FromText{0, u"", kInvalidArgument, 0}, FromText{4, u"1", kInvalidArgument, 0}}) {
        // The method takes a pointer to writable characters, so each case passes a copy of its
        // constant text.
        std::u16string t = c.text;
        ParamValue v = -1;
        EXPECT_EQ(p.controller->getParamValueByString(c.id, t.data(), &v), c.result) << c.id;
        if (c.result == kResultOk) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
    ParamValue v = 0;
    EXPECT_EQ(p.controller->getParamValueByString(0, nullptr, &v), kInvalidArgument);

    // Normalised values: pedals unclamped, "Sound edited" clamped, others accepted.
    EXPECT_EQ(p.controller->setParamNormalized(0, 1.5), kResultOk);
    EXPECT_EQ(p.controller->getParamNormalized(0), 1.5);
    EXPECT_EQ(p.controller->setParamNormalized(5, 1.5), kResultOk);
    EXPECT_EQ(p.controller->getParamNormalized(5), 1.0);
    EXPECT_EQ(p.controller->setParamNormalized(3, 1.0), kResultOk);
    // Parameter 3 accepts a value without keeping it: the set succeeds and the next read still
    // gives 0.
    EXPECT_EQ(p.controller->getParamNormalized(3), 0.0);
    EXPECT_EQ(p.controller->setParamNormalized(7, 1.0), kInvalidArgument);
    EXPECT_EQ(p.controller->normalizedParamToPlain(0, 0.25), 0.25);
    EXPECT_EQ(p.controller->plainParamToNormalized(0, 0.25), 0.25);

    // MIDI controllers.
    struct Map {
        std::int32_t bus;
        std::int16_t channel, controller;
        tresult result;
        ParamID id;
    };
    // The cases for controller 64 on channels 0 and 9 expect the same parameter, so that mapping
    // does not depend on the channel. Controller 1 has no parameter, and bus 1 does not exist;
    // both answer `kResultFalse`.
    for (const Map& m : {Map{0, 0, 64, kResultOk, 0}, Map{0, 9, 64, kResultOk, 0}, Map{0, 0, 66, kResultOk, 1},
                         Map{0, 0, 67, kResultOk, 2}, Map{0, 0, 120, kResultOk, 3}, Map{0, 0, 123, kResultOk, 4},
                         Map{0, 15, 85, kResultOk, 6}, Map{0, 0, 1, kResultFalse, 0}, Map{1, 0, 64, kResultFalse, 0}}) {
        // 99 is no parameter's id, so a success that forgot to write the result would be noticed
        // even where 0 is expected.
        ParamID id = 99;
        EXPECT_EQ(p.midi->getMidiControllerAssignment(m.bus, m.channel, m.controller, &id), m.result)
            << m.bus << " " << m.controller;
        if (m.result == kResultOk) {
            EXPECT_EQ(id, m.id);
        }
    }
    ParamID id = 0;
    // A missing result pointer gives `kResultFalse` here, not the `kInvalidArgument` that the
    // controller's methods return.
    EXPECT_EQ(p.midi->getMidiControllerAssignment(0, 0, 64, nullptr), kResultFalse);
    (void)id;
}

// Index of the first sample whose size passes a small threshold, or -1.
long onset(const std::vector<float>& x) {
    // The index counts from the start of the vector, so blocks joined end to end give a position
    // across block borders.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 1e-7f) return static_cast<long>(i);
    return -1;
}

THREADED_TEST(VstPlugin, SetUpLatencyAndANoteAtItsOffsetWithoutAllocating) {
    Instance p;
    Handler handler;
    HostApp app;
    EXPECT_EQ(p.component->initialize(&app), kResultOk);
    // The handler goes in before set-up, so that the change of latency in `setup` has somewhere to
    // be reported.
    EXPECT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 1);
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
    // A rate of 4000 Hz is refused and leaves the instance as it was, which the unchanged latency
    // of 0 shows.
    EXPECT_EQ(p.setup(4000), kResultFalse);
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
    EXPECT_EQ(p.processor->setupProcessing(nullptr), kInvalidArgument);

    ASSERT_EQ(p.setup(48000), kResultOk);
    // 0.01 s of scheduling delay plus the limiter's 5 ms look-ahead.
    EXPECT_EQ(p.processor->getLatencySamples(), 480u + 240u);
    ASSERT_FALSE(handler.restarts.empty());
    EXPECT_EQ(handler.restarts.back(), kLatencyChanged);
    ASSERT_EQ(p.component->setActive(1), kResultOk);
    ASSERT_EQ(p.processor->setProcessing(1), kResultOk);

    const std::int32_t n = 1024;
    Block block(n);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(p.processor->process(&block.data), kResultOk);
    // Without events the output must be silent, so the onset found further down can come from the
    // note alone. The check looks at the last of the four blocks.
    EXPECT_EQ(onset(block.left), -1);

    // A note at offset 100 sounds 100 + 720 frames into the block.
    std::vector<float> heard;
    block.events.list = {Events::note_on(100, 9, 36, 0.8f)};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(p.processor->process(&block.data), kResultOk);
        heard.insert(heard.end(), block.left.begin(), block.left.end());
        // The event list outlives the call, so without this the same note would be struck again in
        // every block. The four blocks give 4096 frames, well past the expected onset at 820.
        block.events.list.clear();
    }
    EXPECT_EQ(onset(heard), 100 + 720);

    // Steady state: notes, note-offs, pedals, brushes and an all-notes-off allocate
    // nothing on the plug-in's path. The notes are of the kit's pieces whose strikes make
    // no new hit (a struck acoustic piece may allocate its hit, which the engine's own
    // tests leave out too).
    g_news = 0;
    // Each pass sends a note-on and a note-off at shifting offsets. Every tenth block moves a
    // parameter to 1 at frame 0 and back to 0 at frame 512, taking turns between the sustain pedal
    // (i = 0, 20) and the brushes (i = 10, 30). Blocks 49, 99, 149 and 199 send all-notes-off at
    // frame 1000. The two conditions do not meet, so a block carries at most one queue.
    for (int i = 0; i < 200; ++i) {
        block.events.list = {Events::note_on(i % n, static_cast<std::int16_t>(i % 16), i % 2 ? 39 : 56, 0.7f),
                             Events::note_off((i * 7) % n, 9, static_cast<std::int16_t>(36 + (i + 5) % 12))};
        block.changes.queues.clear();
        if (i % 10 == 0) {
            Queue q;
            q.id = static_cast<ParamID>(i % 20 == 0 ? 0 : 6);
            q.points = {{0, 1.0}, {512, 0.0}};
            block.changes.queues.push_back(q);
        }
        if (i % 50 == 49) {
            Queue q;
            q.id = 4;
            q.points = {{1000, 1.0}};
            block.changes.queues.push_back(q);
        }
        // Counting covers just the `process` call, because building the lists above allocates in
        // the test itself.
        g_counting = true;
        ASSERT_EQ(p.processor->process(&block.data), kResultOk);
        g_counting = false;
    }
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);

    // Another rate rebuilds the sound: a new latency, reported again.
    const std::size_t reports = handler.restarts.size();
    ASSERT_EQ(p.setup(44100), kResultOk);
    // 10 ms at 44100 Hz are 441 frames. The 5 ms look-ahead would be 220.5 frames, and the half
    // frame is dropped.
    EXPECT_EQ(p.processor->getLatencySamples(), 441u + 220u);
    EXPECT_EQ(handler.restarts.size(), reports + 1);
    // `handler` and `app` are declared after `p` and so are destroyed before it. Terminating here
    // makes the plug-in give up the handler while it still exists, ahead of the destructor's own
    // call.
    ASSERT_EQ(p.component->terminate(), kResultOk);
    EXPECT_EQ(handler.refs, 0);
}

THREADED_TEST(VstPlugin, OneOrThreeChannelsAndMissingBuffers) {
    Instance p;
    ASSERT_EQ(p.setup(48000), kResultOk);
    // One block has to be longer than the latency of 720 frames, or the note struck at offset 0
    // would not be heard in it.
    const std::int32_t n = 2048;
    // The buffers start at 7.0 so that a channel the plug-in skipped stands out. For the third
    // channel an onset of -1 then means that zeros were really written.
    std::vector<float> a(n, 7.0f), b(n, 7.0f), c(n, 7.0f);
    Events ev;
    ev.list = {Events::note_on(0, 0, 38, 1.0f)};
    // Three channels: the third is silent.
    float* three[3] = {a.data(), b.data(), c.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 3;
    bus.channelBuffers32 = three;
    // One bit for each of the three channels says that it is silent. The plug-in must clear them,
    // because a host may skip a channel that is marked so.
    bus.silenceFlags = 7;
    ProcessData d{};
    d.symbolicSampleSize = kSample32;
    d.numSamples = n;
    d.numOutputs = 1;
    d.outputs = &bus;
    d.inputEvents = &ev;
    ASSERT_EQ(p.processor->process(&d), kResultOk);
    EXPECT_EQ(bus.silenceFlags, 0u);
    EXPECT_NE(onset(a), -1);
    EXPECT_EQ(onset(c), -1);

    // One channel: the mono mix; a missing right pointer takes the same path.
    ev.list.clear();
    bus.numChannels = 1;
    std::fill(a.begin(), a.end(), 7.0f);
    ASSERT_EQ(p.processor->process(&d), kResultOk);
    // The old content was 7.0, so a first sample below 1.0 shows that the single channel was
    // overwritten and not added to.
    EXPECT_LT(std::fabs(a[0]), 1.0f);
    // The bus claims two channels while the second pointer is null, so the channel count alone
    // does not tell whether a buffer can be written.
    float* holes[2] = {a.data(), nullptr};
    bus.numChannels = 2;
    bus.channelBuffers32 = holes;
    ASSERT_EQ(p.processor->process(&d), kResultOk);
    // No buffers at all, 64-bit samples, no outputs: time still advances, nothing breaks.
    bus.channelBuffers32 = nullptr;
    ASSERT_EQ(p.processor->process(&d), kResultOk);
    // The sizes check refused 64-bit samples, yet `process` has to accept such a call and return
    // `kResultOk`.
    d.symbolicSampleSize = kSample64;
    ASSERT_EQ(p.processor->process(&d), kResultOk);
    d.numOutputs = 0;
    d.outputs = nullptr;
    d.inputEvents = nullptr;
    ASSERT_EQ(p.processor->process(&d), kResultOk);
    EXPECT_EQ(p.processor->process(nullptr), kInvalidArgument);
}

// --- State ---

std::string state_of(Instance& p) {
    Stream s;
    // GoogleTest's fatal assertions work only in functions returning void, so this helper records
    // a failure and still returns the bytes.
    EXPECT_EQ(p.component->getState(&s), kResultOk);
    return s.bytes;
}

// A small `piece` makes each read deliver less than was asked for, so `setState` has to go on
// reading until it gets nothing more.
tresult give(Instance& p, std::string bytes, std::int32_t piece = 1 << 30) {
    Stream s;
    s.bytes = std::move(bytes);
    s.piece = piece;
    return p.component->setState(&s);
}

std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    // The parsed object keeps its keys in a sorted map, so the names come back in alphabetical
    // order whatever their order in the text.
    const auto j = nlohmann::json::parse(text);
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

THREADED_TEST(VstState, GetStateBeforeSetUpBuildsTheDefaultSound) {
    Instance p;
    const std::string text = state_of(p);
    ASSERT_FALSE(text.empty());
    // The state is written as compact JSON, without blanks between its tokens.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"base", "dynamics", "layers", "sliders", "volume"}));
    const auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["base"], "default");
    EXPECT_EQ(j["layers"].size(), 1u);
    // Built at 48000 Hz.
    EXPECT_EQ(p.processor->getLatencySamples(), 720u);
    EXPECT_EQ(p.component->getState(nullptr), kInvalidArgument);
    // A stream that takes a few bytes a call still gets everything; a failing one fails.
    Stream small;
    // Seven bytes a call force `getState` to continue from where the last short write stopped.
    // Comparing with `text` also shows that asking twice gives the same state.
    small.piece = 7;
    EXPECT_EQ(p.component->getState(&small), kResultOk);
    EXPECT_EQ(small.bytes, text);
    Stream broken;
    broken.fail_at = 0;
    EXPECT_EQ(p.component->getState(&broken), kResultFalse);
}

THREADED_TEST(VstState, AStateGivenBeforeSetUpIsTheSoundAfterItAndSurvivesARateChange) {
    Instance a;
    // Change the sound in one instance: volume, dynamics, sliders, touch.
    nlohmann::json j = nlohmann::json::parse(state_of(a));
    j["volume"] = -4.5;
    j["dynamics"] = 30.0;
    j["sliders"] = 1;
    j["touch"] = "heavy 0.700 5 120 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000";
    const std::string wanted = j.dump();

    Instance b;
    // The reads are cut at 1000 bytes, so a longer text arrives in several pieces.
    ASSERT_EQ(give(b, wanted, 1000), kResultOk);  // kept as pending: nothing built yet
    EXPECT_EQ(b.processor->getLatencySamples(), 0u);
    ASSERT_EQ(b.setup(48000), kResultOk);
    const std::string first = state_of(b);
    const auto got = nlohmann::json::parse(first);
    EXPECT_EQ(got["volume"], -4.5);
    EXPECT_EQ(got["dynamics"], 30.0);
    EXPECT_EQ(got["sliders"], 1);
    EXPECT_EQ(got["layers"], j["layers"]);
    EXPECT_EQ(got["touch"], j["touch"]);
    EXPECT_EQ(keys_of(first).front(), "base");

    ASSERT_EQ(b.setup(44100), kResultOk);
    // The whole text is compared, not single values, so nothing may drift when the sound is
    // rebuilt at another rate.
    EXPECT_EQ(state_of(b), first);
}

// What an instance plays, both channels one after the other, for a few strikes at odd
// offsets in 1024-frame blocks: kick, snare, closed hi-hat and a crash, hard and soft.
std::vector<float> played(Instance& p) {
    EXPECT_EQ(p.component->setActive(1), kResultOk);
    EXPECT_EQ(p.processor->setProcessing(1), kResultOk);
    struct Strike {
        std::int32_t frame;
        std::int16_t pitch;
        float velocity;
    };
    // The frames are counted from the start of the performance and do not fall on block borders.
    // Frame 9000 lies in the block that starts at 8192, so its event gets offset 808.
    const Strike strikes[] = {{100, 36, 1.0f}, {9000, 38, 0.3f}, {20000, 42, 0.8f}, {30500, 49, 0.9f}};
    const std::int32_t n = 1024;
    Block block(n);
    std::vector<float> out;
    // 48 blocks of 1024 are 49152 frames, which leaves more than 18000 after the last strike at
    // 30500.
    for (std::int32_t at = 0; at < 48 * n; at += n) {
        block.events.list.clear();
        for (const Strike& s : strikes)
            if (s.frame >= at && s.frame < at + n)
                block.events.list.push_back(Events::note_on(s.frame - at, 9, s.pitch, s.velocity));
        EXPECT_EQ(p.processor->process(&block.data), kResultOk);
        // The channels alternate block by block: 1024 frames of left, then 1024 of right. This
        // serves to compare two performances, not to be played as it stands.
        out.insert(out.end(), block.left.begin(), block.left.end());
        out.insert(out.end(), block.right.begin(), block.right.end());
    }
    return out;
}

// A project reopened plays what it played before it was saved: a new instance and another
// given its state give the same samples.
THREADED_TEST(VstState, ANewInstanceAndItsStateRestoredPlayTheSameSamples) {
    Instance fresh;
    ASSERT_EQ(fresh.setup(48000), kResultOk);
    // The state is taken before anything is played, so it holds the sound of an instance that has
    // processed no audio.
    const std::string state = state_of(fresh);
    const std::vector<float> first = played(fresh);
    // Two silent performances would also be equal, so the first must have an audible peak before
    // the comparison means anything.
    ASSERT_GT(*std::max_element(first.begin(), first.end()), 0.01f);

    for (const bool state_first : {false, true}) {
        Instance reopened;
        // A host reopening a project gives the state after set-up; one may give it before.
        if (state_first) {
            ASSERT_EQ(give(reopened, state), kResultOk);
        }
        ASSERT_EQ(reopened.setup(48000), kResultOk);
        if (!state_first) {
            ASSERT_EQ(give(reopened, state), kResultOk);
        }
        EXPECT_EQ(state_of(reopened), state);
        const std::vector<float> again = played(reopened);
        ASSERT_EQ(again.size(), first.size());
        std::size_t differ = 0;
        // Samples are compared exactly, without a tolerance. Counting the differences gives one
        // message for the whole performance in place of one for each sample.
        for (std::size_t i = 0; i < first.size(); ++i) differ += first[i] != again[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << (state_first ? "state before set-up" : "state after set-up");
    }
}

THREADED_TEST(VstState, RefusedStatesChangeNothing) {
    Instance p;
    ASSERT_EQ(p.setup(48000), kResultOk);
    // The user's own sound, which a damaged chunk must not swap for a default one.
    nlohmann::json own = nlohmann::json::parse(state_of(p));
    // Both the overall volume and one layer's gain are moved off their defaults, so falling back
    // to a default sound would show in the final comparison.
    own["volume"] = -4.5;
    own["layers"][0]["params"]["gain"] = -6.0;
    ASSERT_EQ(give(p, own.dump()), kResultOk);
    const std::string before = state_of(p);
    // The first three are not JSON: empty text, bytes that are not UTF-8 and an object cut short.
    // The other three parse, but as an array, a number and a string, so being valid JSON is not
    // enough to be accepted.
    for (const std::string& bad : {std::string(), std::string("\xff\xfe{}", 4), std::string("{\"layers\": 5"),
                                   std::string("[1,2]"), std::string("42"), std::string("\"just a string\"")})
        EXPECT_EQ(give(p, bad), kResultFalse) << bad;
    // A missing stream gives `kResultFalse` here, while `getState` answers `kInvalidArgument` to
    // the same mistake.
    EXPECT_EQ(p.component->setState(nullptr), kResultFalse);
    EXPECT_EQ(state_of(p), before);
}

// A stream of `size` bytes, the text and then blanks, made as it is read: a host's huge
// state costs the test no memory. `at` tells how far the plug-in read.
class Padded final : public Unowned<IBStream> {
public:
    Padded(std::string text, std::uint64_t size) : text_(std::move(text)), size_(size) {}
    std::uint64_t at = 0;

    tresult read(void* buffer, std::int32_t n, std::int32_t* done) override {
        // The minimum is taken in 64 bits, where the size may exceed what `n` can hold, and the
        // result fits 32 bits because it is at most `n`. `at` cannot pass `size_`, so the
        // subtraction does not wrap.
        const auto k = static_cast<std::int32_t>(std::min<std::uint64_t>(size_ - at, static_cast<std::uint64_t>(n)));
        auto* out = static_cast<char*>(buffer);
        // Blanks after the closing brace are legal JSON, so padding makes the state longer without
        // making it invalid.
        for (std::int32_t i = 0; i < k; ++i, ++at) out[i] = at < text_.size() ? text_[at] : ' ';
        if (done) *done = k;
        return kResultOk;
    }
    tresult write(void*, std::int32_t, std::int32_t*) override { return kNotImplemented; }
    tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return kNotImplemented; }
    tresult tell(std::int64_t* pos) override {
        if (pos) *pos = static_cast<std::int64_t>(at);
        return kResultOk;
    }

private:
    std::string text_;
    std::uint64_t size_;
};

THREADED_TEST(VstState, AStateLargerThanAPresetFileIsRefusedBeforeItIsReadWhole) {
    Instance p;
    ASSERT_EQ(p.setup(48000), kResultOk);
    // Starts from the current state and changes the volume alone, so a refusal can be read from
    // that one value.
    auto with_volume = [&](double db) {
        nlohmann::json j = nlohmann::json::parse(state_of(p));
        j["volume"] = db;
        return j.dump();
    };
    const std::uint64_t cap = rhombel::MAX_PRESET_BYTES;
    // As large as a preset file may be: read.
    Padded at_cap(with_volume(-7.0), cap);
    ASSERT_EQ(p.component->setState(&at_cap), kResultOk);
    ASSERT_EQ(nlohmann::json::parse(state_of(p))["volume"], -7.0);
    // One byte more, or 300 MB: refused once the cap is passed, the sound kept.
    for (const std::uint64_t size : {cap + 1, std::uint64_t{300} << 20}) {
        // The volume of 3.0 would be valid in a smaller state, so the size alone decides the
        // refusal. Reading -7.0 afterwards shows that the sound set at the cap is still in place.
        Padded big(with_volume(3.0), size);
        EXPECT_EQ(p.component->setState(&big), kResultFalse) << size;
        // The bound leaves room for one last read of up to 4096 bytes past the cap. For the stream
        // of 300 MB it shows that reading stopped early.
        EXPECT_LE(big.at, cap + 4096) << size;
        EXPECT_EQ(nlohmann::json::parse(state_of(p))["volume"], -7.0) << size;
    }
}

THREADED_TEST(VstState, ValuesAreClampedAndDefaultedAsTheyAreRead) {
    Instance p;
    ASSERT_EQ(p.setup(48000), kResultOk);
    const auto base = nlohmann::json::parse(state_of(p));
    struct Case {
        const char* key;
        nlohmann::json value;  // null: the key is left out
        const char* read;
        nlohmann::json expected;  // null: the key is absent
    };
    // The dynamics value is not simply held to one range: -3 becomes 0, whereas 3 is raised to 6,
    // and 60 is the top. A missing value reads as 18. A volume that is not a number becomes 0.
    // Slider settings 0 and 4 and an unreadable touch are dropped from the state, not replaced.
    const Case cases[] = {
        {"dynamics", -3.0, "dynamics", 0.0}, {"dynamics", 3.0, "dynamics", 6.0},
        {"dynamics", 100, "dynamics", 60.0}, {"dynamics", nullptr, "dynamics", 18.0},
        {"volume", 40, "volume", 18.0},      {"volume", "loud", "volume", 0.0},
        {"sliders", 0, "sliders", nullptr},  {"sliders", 4, "sliders", nullptr},
        {"sliders", 2, "sliders", 2},        {"touch", "nonsense", "touch", nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from the same base, so a value from an earlier case cannot carry over.
        // The key is erased first, which lets a null value stand for a missing key and not for a
        // JSON null.
        nlohmann::json j = base;
        j.erase(c.key);
        if (!c.value.is_null()) j[c.key] = c.value;
        ASSERT_EQ(give(p, j.dump()), kResultOk) << c.key << " " << c.value;
        const auto got = nlohmann::json::parse(state_of(p));
        if (c.expected.is_null())
            EXPECT_FALSE(got.contains(c.read)) << c.key << " " << c.value;
        else
            EXPECT_EQ(got[c.read], c.expected) << c.key << " " << c.value;
    }
}

}  // namespace
