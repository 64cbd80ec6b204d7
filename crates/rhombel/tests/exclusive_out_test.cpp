// Exclusive output without a device: the sample formats and their dither, the endpoint
// volume's fallbacks, the exclusive-mode thread over a stand-in stream (start report,
// the silent first period, late periods, loss and reopening, the volume it applies), and
// the choice of ALSA's default card over stand-in cards and configuration files.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "rhombel/player/base/pull.hpp"
#include "rhombel/wasapi/alsa_exclusive.hpp"
#include "rhombel/wasapi/exclusive.hpp"
#include "rhombel/wasapi/format.hpp"
#include "rhombel/wasapi/volume.hpp"

namespace {

using namespace rhombel::wasapi;
using namespace std::chrono_literals;
using rhombel::player::AudioRing;
using rhombel::player::Pull;
using rhombel::player::SampleClock;
using rhombel::player::Stats;
using rhombel::player::Wake;

std::int64_t le(const std::byte* at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
    return static_cast<std::int64_t>((v ^ sign) - sign);
}

// The stored left samples of a conversion at unity gain.
std::vector<std::int64_t> stored(std::uint8_t format, const std::vector<float>& left) {
    std::vector<float> in;
    for (float s : left) in.insert(in.end(), {s, 0.0f});
    std::vector<std::byte> out(left.size() * FORMATS[format].block);
    Dither d;
    convert(in, format, 1.0f, 1.0f, d, out);
    std::vector<std::int64_t> got;
    for (std::size_t k = 0; k < left.size(); ++k)
        got.push_back(le(&out[k * FORMATS[format].block], FORMATS[format].block / 2));
    return got;
}

TEST(ExclusiveFormats, IntegersAreTheNearestValueHalvesAwayFromZeroAndClamped) {
    const float half24 = std::ldexp(1.0f, -24);  // half a step of 24 bits
    struct Case {
        std::uint8_t format;
        std::vector<float> in;
        std::vector<std::int64_t> out;
    };
    const Case cases[] = {
        {INT32,
         {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -2.0f, 0.0f},
         {1073741824, -1073741824, 2147483647, -2147483648LL, 2147483647, -2147483648LL, 0}},
        {INT24_IN_32,
         {0.5f, 1.0f, -1.0f, half24, -half24, 3.0f},
         {0x40000000, 0x7FFFFF00, -2147483648LL, 0x100, -0x100, 0x7FFFFF00}},
        {INT24_LOW_IN_32, {0.5f, 1.0f, -1.0f, half24, -half24, -3.0f}, {4194304, 8388607, -8388608, 1, -1, -8388608}},
        {INT24_PACKED, {0.5f, 1.0f, -1.0f, half24, -half24, -3.0f}, {4194304, 8388607, -8388608, 1, -1, -8388608}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FORMATS[c.format].name);
        EXPECT_EQ(stored(c.format, c.in), c.out);
    }
    // Float is stored as it is.
    std::vector<std::byte> out(8);
    Dither d;
    const std::vector<float> in{0.25f, -1.5f};
    convert(in, FLOAT32, 1.0f, 1.0f, d, out);
    std::vector<float> back(2);
    std::memcpy(back.data(), out.data(), 8);
    EXPECT_EQ(back, in);
}

TEST(ExclusiveFormats, SixteenBitsCarryTriangularDitherFromEachChannelsOwnGenerator) {
    constexpr std::size_t FRAMES = 4096;
    std::vector<float> silence(2 * FRAMES, 0.0f);
    std::vector<std::byte> out(4 * FRAMES);
    Dither d;
    convert(silence, INT16_DITHERED, 1.0f, 1.0f, d, out);
    // The same sequence by hand: a = xorshift(state), b = xorshift(a), d = (a − b) / 2^32.
    std::uint32_t state[2] = {2654435769u, 2135587861u};
    int ones[3] = {0, 0, 0};
    for (std::size_t k = 0; k < FRAMES; ++k) {
        for (std::size_t c = 0; c < 2; ++c) {
            const std::uint32_t a = xorshift(state[c]);
            const std::uint32_t b = xorshift(a);
            state[c] = b;
            const double dither = a / 4294967296.0 - b / 4294967296.0;
            const std::int64_t got = le(&out[4 * k + 2 * c], 2);
            ASSERT_EQ(got, static_cast<std::int64_t>(std::round(dither))) << k << " " << c;
            ASSERT_LE(std::abs(got), 1);
            ++ones[got + 1];
        }
    }
    // Digital silence comes out as −1, 0 and 1, all of them.
    EXPECT_GT(ones[0], 0);
    EXPECT_GT(ones[1], 0);
    EXPECT_GT(ones[2], 0);
    // The generators go on where they stopped.
    EXPECT_EQ(d.state[0], state[0]);
    EXPECT_EQ(d.state[1], state[1]);
    // A full-scale sample clamps, dither or not.
    const std::vector<float> loud{1.0f, -1.0f};
    std::vector<std::byte> two(4);
    convert(loud, INT16_DITHERED, 1.0f, 1.0f, d, two);
    EXPECT_GE(le(&two[0], 2), 32767 - 1);
    EXPECT_LE(le(&two[2], 2), -32768 + 1);
}

TEST(ExclusiveFormats, TheGainMovesLinearlyAcrossThePeriod) {
    const std::vector<float> ones(8, 1.0f);
    std::vector<float> out(8);
    Dither d;
    convert(ones, FLOAT32, 0.0f, 1.0f, d, std::as_writable_bytes(std::span(out)));
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f}));
    convert(ones, FLOAT32, 0.5f, 0.5f, d, std::as_writable_bytes(std::span(out)));
    EXPECT_EQ(out, std::vector<float>(8, 0.5f));
}

TEST(ExclusiveVolume, MuteAndZeroSilenceALevelIsCappedAndAMixerWithoutDbKeepsTheLastGoodGain) {
    struct Step {
        VolumeReading reading;
        float gain;
    };
    const float minus6 = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    // One watcher's readings in order: `good` carries over from step to step.
    const Step steps[] = {
        {{false, 0.5, std::nullopt}, 1.0f},                  // no dB scale from the start: unity, never silence
        {{std::nullopt, std::nullopt, std::nullopt}, 1.0f},  // nothing readable
        {{false, 0.7, -6.0}, minus6},
        {{false, 0.9, 3.0}, 1.0f},  // a positive level never amplifies
        {{false, 0.7, -6.0}, minus6},
        {{true, 0.7, -6.0}, 0.0f},             // muted
        {{false, 0.0, -6.0}, 0.0f},            // at the bottom of the scale
        {{false, 0.7, std::nullopt}, minus6},  // the dB level is gone: the last good one
        {{true, std::nullopt, std::nullopt}, 0.0f},
        {{false, std::nullopt, std::nullopt}, minus6},  // unmuted again, still the last good one
    };
    float good = 1.0f;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(gain_for(steps[i].reading, good), steps[i].gain);
    }
}

// A stand-in device: periods of `frames` at 48 kHz in the given format, timed by a clock
// that runs with the wall clock plus whatever the script adds.
struct Script {
    std::mutex lock;
    std::vector<std::vector<std::byte>> written;  // the silent start period, then every period
    std::atomic<int> opens{0};
    std::atomic<int> starts{0};
    std::atomic<int> waits{0};
    std::atomic<std::int64_t> ahead_ns{0};
    std::atomic<int> lose_at{-1};                             // the wait that times out
    std::atomic<int> fail_opens_from{1 << 30};                // opens from this one on fail
    std::function<int(int)> late_by = [](int) { return 0; };  // extra periods before wait n
    std::atomic<int> wait_us{200};                            // real time each wait takes
    std::atomic<int> mixer_reads{0};
    std::atomic<int> mixer_opens{0};
    bool own_time = false;  // the clock moves only by the script: one period a wait plus late_by
    std::uint32_t frames = 240;
    std::uint8_t format = FLOAT32;
    bool soft_volume = false;
    OpenVolume volume;

    std::size_t count() {
        std::lock_guard g(lock);
        return written.size();
    }
    std::vector<std::byte> period(std::size_t i) {
        std::lock_guard g(lock);
        return written.at(i);
    }
};

class FakeStream final : public Stream {
public:
    explicit FakeStream(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    bool start() noexcept override {
        ++s_->starts;
        keep(std::vector<std::byte>(std::size_t{frames} * FORMATS[format].block, std::byte{0}));
        return true;
    }
    bool wait(int) noexcept override {
        const int n = s_->waits++;
        if (n == s_->lose_at.load()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(s_->wait_us.load()));
        s_->ahead_ns += static_cast<std::int64_t>(s_->late_by(n) + (s_->own_time ? 1 : 0)) * 5'000'000;
        return true;
    }
    bool write(std::span<const std::byte> period) noexcept override {
        keep(std::vector<std::byte>(period.begin(), period.end()));
        return true;
    }

private:
    void keep(std::vector<std::byte> b) {
        std::lock_guard g(s_->lock);
        if (s_->written.size() < 4000) s_->written.push_back(std::move(b));
    }
    std::shared_ptr<Script> s_;
};

Device fake_device(const std::shared_ptr<Script>& s) {
    Device d;
    d.open = [s](std::uint32_t rate) -> rhombel_core::Result<std::unique_ptr<Stream>> {
        const int n = s->opens++;
        if (n >= s->fail_opens_from.load())
            return rhombel_core::fail("Fake: in use by another program in exclusive mode");
        if (rate != 48000) return rhombel_core::fail("Fake: does not take {} Hz in exclusive mode", rate);
        auto st = std::make_unique<FakeStream>(s);
        st->name = "Fake";
        st->device_id = "fake-id";
        st->frames = s->frames;
        st->format = s->format;
        st->soft_volume = s->soft_volume;
        return st;
    };
    d.open_volume = s->volume;
    d.now = [s] {
        const auto base = s->own_time ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now();
        return base + std::chrono::nanoseconds(s->ahead_ns.load());
    };
    return d;
}

struct Running {
    explicit Running(std::shared_ptr<Script> script, std::uint32_t rate = 48000)
        : s(std::move(script)),
          stats(std::make_shared<Stats>()),
          ring(std::make_shared<AudioRing>(1 << 20)),
          stop(std::make_shared<std::atomic<bool>>(false)) {
        for (int i = 0; i < (1 << 19) - 8; ++i) ring->push(0.5f);
        std::promise<rhombel_core::Result<std::string>> report;
        auto reported = report.get_future();
        Pull pull(stats, ring, std::make_shared<SampleClock>(48000, false), std::make_shared<Wake>(), nullptr);
        thread = start(
            std::move(report), stop, std::move(pull), [st = stats] { ++st->underruns; }, rate, fake_device(s));
        said = reported.get();
    }
    ~Running() {
        stop->store(true);
        if (thread.joinable()) thread.join();
    }
    // Waits (up to 5 s) until `done` holds.
    template <class F>
    bool until(F done) {
        for (int i = 0; i < 2500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    std::shared_ptr<Script> s;
    std::shared_ptr<Stats> stats;
    std::shared_ptr<AudioRing> ring;
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;
    rhombel_core::Result<std::string> said = rhombel_core::fail("");
};

float first_sample(const std::vector<std::byte>& period) {
    float v = 0;
    std::memcpy(&v, period.data(), 4);
    return v;
}

THREADED_TEST(ExclusiveThread, ReportsTheOutputNameAndPlaysAfterOneSilentPeriod) {
    struct Case {
        std::uint32_t frames;
        std::uint8_t format;
        const char* name;
    };
    const Case cases[] = {{240, FLOAT32, "Fake (exclusive: 5 ms at a time, 32-bit float)"},
                          {144, INT24_PACKED, "Fake (exclusive: 3 ms at a time, 24 bits)"},
                          {480, INT16_DITHERED, "Fake (exclusive: 10 ms at a time, 16 bits, dithered)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_shared<Script>();
        s->frames = c.frames;
        s->format = c.format;
        Running r(s);
        ASSERT_TRUE(r.said.has_value()) << r.said.error();
        EXPECT_EQ(*r.said, c.name);
        ASSERT_TRUE(r.until([&] { return s->count() >= 5; }));
        const auto silent = s->period(0);
        EXPECT_EQ(silent.size(), c.frames * FORMATS[c.format].block);
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::byte b) { return b == std::byte{0}; }));
        const auto played = s->period(1);
        EXPECT_EQ(played.size(), c.frames * FORMATS[c.format].block);
        EXPECT_FALSE(std::all_of(played.begin(), played.end(), [](std::byte b) { return b == std::byte{0}; }));
        EXPECT_EQ(r.stats->pulled.load() % c.frames, 0u);
    }
}

THREADED_TEST(ExclusiveThread, AFirstOpenThatFailsIsTheReportAndTheThreadEnds) {
    auto s = std::make_shared<Script>();
    Running r(s, 44100);
    ASSERT_FALSE(r.said.has_value());
    EXPECT_EQ(r.said.error(), "Fake: does not take 44100 Hz in exclusive mode");
    r.thread.join();
    EXPECT_EQ(s->opens.load(), 1);
    EXPECT_EQ(r.stats->callbacks.load(), 0u);
}

THREADED_TEST(ExclusiveThread, AWakeMoreThanTwoPeriodsLateCountsFromTheTwentyFirstPeriodOn) {
    auto s = std::make_shared<Script>();
    // Before wait 10: 3 periods late (too early to count). Before wait 30: 3 late
    // (counted). Before wait 40: exactly two periods since the last wake (not counted).
    s->late_by = [](int n) { return n == 10 ? 3 : n == 30 ? 3 : n == 40 ? 1 : 0; };
    s->own_time = true;
    Running r(s);
    ASSERT_TRUE(r.until([&] { return s->waits.load() > 60; }));
    EXPECT_EQ(r.stats->underruns.load(), 1u);
}

THREADED_TEST(ExclusiveThread, ALostDeviceKeepsThePullsGoingAndIsReopenedEveryHalfSecond) {
    auto s = std::make_shared<Script>();
    s->lose_at = 10;
    s->fail_opens_from = 1;  // the reopens fail until told otherwise
    Running r(s);
    ASSERT_TRUE(r.until([&] { return s->waits.load() > 10; }));
    const auto lost_at = std::chrono::steady_clock::now();
    const std::uint64_t pulled = r.stats->pulled.load();
    // 10 ms pulls of 480 frames while the device is gone.
    ASSERT_TRUE(r.until([&] { return r.stats->pulled.load() >= pulled + std::uint64_t{10} * 480; }));
    EXPECT_EQ(s->opens.load(), 1);
    ASSERT_TRUE(r.until([&] { return s->opens.load() >= 3; }));
    const auto reopened_after = std::chrono::steady_clock::now() - lost_at;
    EXPECT_GE(reopened_after, 950ms);  // two tries, half a second apart
    // The reopened stream starts with its silent period again and plays on.
    s->fail_opens_from = 1 << 30;
    ASSERT_TRUE(r.until([&] { return s->starts.load() == 2 && s->waits.load() > 20; }));
    EXPECT_GE(s->opens.load(), 4);
}

// A mixer that reads the same thing until told otherwise. Its first reading waits for
// the first played period, so a loaded machine cannot let the watcher run ahead of it.
struct FakeMixer final : VolumeSource {
    FakeMixer(VolumeReading r, std::shared_ptr<Script> s) : reading(r), script(std::move(s)) {}
    VolumeReading read() override {
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (script->count() < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
        ++script->mixer_reads;
        return reading;
    }
    VolumeReading reading;
    std::shared_ptr<Script> script;
};

THREADED_TEST(ExclusiveThread, WithoutHardwareVolumeTheMixersLevelIsAppliedAndAFailingWatcherLeavesUnity) {
    const float minus6 = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    struct Case {
        const char* what;
        bool soft;
        std::optional<VolumeReading> reading;  // none: the mixer cannot be opened
        float gain;
    };
    const Case cases[] = {
        {"hardware volume", false, VolumeReading{true, 0.0, -60.0}, 1.0f},
        {"muted", true, VolumeReading{true, 0.5, -6.0}, 0.0f},
        {"-6 dB", true, VolumeReading{false, 0.5, -6.0}, minus6},
        {"no dB scale", true, VolumeReading{false, 0.5, std::nullopt}, 1.0f},
        {"no mixer", true, std::nullopt, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_shared<Script>();
        s->soft_volume = c.soft;
        s->wait_us = 1000;  // the ring's sound then lasts more than a second
        std::weak_ptr<Script> weak = s;
        s->volume = [c, weak](const std::string& id) -> rhombel_core::Result<std::unique_ptr<VolumeSource>> {
            EXPECT_EQ(id, "fake-id");
            auto script = weak.lock();
            ++script->mixer_opens;
            if (!c.reading) return rhombel_core::fail("no mixer");
            return std::make_unique<FakeMixer>(*c.reading, script);
        };
        Running r(s);
        // Once the watcher has read the mixer twice (or failed to open it), the next
        // period but one starts at the level.
        ASSERT_TRUE(r.until([&] {
            if (!c.soft) return s->count() >= 3;
            return c.reading ? s->mixer_reads.load() >= 2 : s->mixer_opens.load() >= 1;
        }));
        const std::size_t n = s->count();
        ASSERT_TRUE(r.until([&] { return s->count() >= n + 2; }));
        EXPECT_FLOAT_EQ(first_sample(s->period(n + 1)), 0.5f * c.gain);
        EXPECT_EQ(s->mixer_opens.load(), c.soft ? 1 : 0);
        // The first played period starts at unity, never at silence.
        EXPECT_FLOAT_EQ(first_sample(s->period(1)), 0.5f);
    }
}

// The card and device ALSA calls its default, over two stand-in cards: 0 "PCH", 1 "USB".
TEST(ExclusiveDevice, ALSAsDefaultCardFromTheEnvironmentThenTheConfigurationThenTheScan) {
    using rhombel::wasapi::AlsaDefaults;
    auto card_index = [](const std::string& text) {
        if (text == "0" || text == "PCH") return 0;
        if (text == "1" || text == "USB") return 1;
        return -19;  // -ENODEV, as alsa-lib answers
    };
    struct Case {
        const char* what;
        AlsaDefaults named;
        int card;
        int device;
        std::string why;
    };
    const Case cases[] = {
        {"nothing named: the scan", {}, -1, 0, ""},
        {"environment card by number", {.env_card = "1"}, 1, 0, ""},
        {"environment card by id name", {.env_card = "USB"}, 1, 0, ""},
        {"environment device", {.env_card = "PCH", .env_device = "3"}, 0, 3, ""},
        {"environment before configuration", {"USB", "2", "PCH", "5"}, 1, 2, ""},
        {"configuration card and device", {.config_card = "1", .config_device = "2"}, 1, 2, ""},
        {"configuration card by id name", {.config_card = "USB"}, 1, 0, ""},
        {"the environment's device with the configuration's card", {.env_device = "4", .config_card = "1"}, 1, 4, ""},
        {"the configuration's device alone", {.config_device = "2"}, -1, 2, ""},
        {"an environment card not there: the configuration's",
         {.env_card = "Nonesuch", .config_card = "0"},
         0,
         0,
         "no sound card \"Nonesuch\" (ALSA_PCM_CARD or ALSA_CARD)"},
        {"a configuration card not there: the scan",
         {.config_card = "7"},
         -1,
         0,
         "no sound card \"7\" (defaults.pcm.card)"},
        {"neither card there",
         {.env_card = "Nonesuch", .config_card = "7"},
         -1,
         0,
         "no sound card \"Nonesuch\" (ALSA_PCM_CARD or ALSA_CARD); no sound card \"7\" (defaults.pcm.card)"},
        {"a device that is not a number: the next",
         {.env_card = "USB", .env_device = "two", .config_device = "1"},
         1,
         1,
         "device \"two\" is not a number (ALSA_PCM_DEVICE)"},
    };
    for (const Case& c : cases) {
        const auto chosen = rhombel::wasapi::default_card(c.named, card_index);
        EXPECT_EQ(chosen.card, c.card) << c.what;
        EXPECT_EQ(chosen.device, c.device) << c.what;
        EXPECT_EQ(chosen.why, c.why) << c.what;
    }
}

// The environment variables and a configuration file read through alsa-lib, and the
// device they lead to on this machine.
TEST(ExclusiveDevice, TheNamesAreReadFromTheEnvironmentAndALSAsConfiguration) {
    struct Env {
        explicit Env(const char* name) : name(name) {
            if (const char* v = std::getenv(name)) old = v;
        }
        ~Env() {
            if (old)
                ::setenv(name, old->c_str(), 1);
            else
                ::unsetenv(name);
        }
        Env(const Env&) = delete;
        Env& operator=(const Env&) = delete;
        void set(const char* value) const {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        const char* name;
        std::optional<std::string> old;
    };
    const Env pcm_card("ALSA_PCM_CARD"), card("ALSA_CARD"), device("ALSA_PCM_DEVICE"), path("ALSA_CONFIG_PATH"),
        ours("RHOMBEL_ALSA_DEVICE");
    const auto dir = test_support::fresh_dir("alsa-config");
    const auto by_number = dir / "by-number.conf";
    const auto by_name = dir / "by-name.conf";
    std::ofstream(by_number) << "defaults.pcm.card 1\ndefaults.pcm.device 2\n";
    std::ofstream(by_name) << "defaults.pcm.card \"Nonesuch\"\n";
    ours.set(nullptr);

    struct Case {
        const char* pcm_card;
        const char* card;
        const char* device;
        std::string config;
        rhombel::wasapi::AlsaDefaults named;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, by_number.string(), {.config_card = "1", .config_device = "2"}},
        {nullptr, "USB", "3", by_name.string(), {"USB", "3", "Nonesuch", ""}},
        {"1", "USB", nullptr, by_name.string(), {.env_card = "1", .config_card = "Nonesuch"}},
        {"", "USB", "", by_number.string(), {"USB", "", "1", "2"}},
    };
    for (const Case& c : cases) {
        pcm_card.set(c.pcm_card);
        card.set(c.card);
        device.set(c.device);
        path.set(c.config.c_str());
        const auto named = rhombel::wasapi::alsa_defaults();
        EXPECT_EQ(named.env_card, c.named.env_card) << c.config;
        EXPECT_EQ(named.env_device, c.named.env_device) << c.config;
        EXPECT_EQ(named.config_card, c.named.config_card) << c.config;
        EXPECT_EQ(named.config_device, c.named.config_device) << c.config;
    }

    // A configured card that is not there: the first card found instead, saying why, or
    // (with no sound card, as on a build machine) the usual message.
    pcm_card.set(nullptr);
    card.set(nullptr);
    device.set(nullptr);
    path.set(by_name.string().c_str());
    const auto chosen = rhombel::wasapi::exclusive_device();
    if (chosen)
        EXPECT_EQ(chosen->why, "no sound card \"Nonesuch\" (defaults.pcm.card)") << chosen->pcm;
    else
        EXPECT_EQ(chosen.error(), "no audio output device");

    // RHOMBEL_ALSA_DEVICE before all of them.
    card.set("USB");
    ours.set("rhombel_pcm");
    const auto named = rhombel::wasapi::exclusive_device();
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->pcm, "rhombel_pcm");
    EXPECT_EQ(named->name, "rhombel_pcm");
    EXPECT_EQ(named->why, "");
}

}  // namespace
