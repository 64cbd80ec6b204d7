// The output side without a device: the pull function, the render-ahead rule, the
// shared-output keeper over a stand-in stream, the tap file and the silent pacing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/player/base/pull.hpp"
#include "rhombel/player/tap.hpp"
#include "rhombel/shared_out/keep.hpp"

namespace {

using namespace rhombel::player;
using namespace std::chrono_literals;

struct PullFixture {
    explicit PullFixture(bool with_tap = false)
        : stats(std::make_shared<Stats>()),
          ring(std::make_shared<AudioRing>(8192)),
          clock(std::make_shared<SampleClock>(48000, false)),
          tap(with_tap ? std::make_shared<AudioRing>(8192) : nullptr),
          pull(stats, ring, clock, std::make_shared<Wake>(), tap) {}
    void fill(std::size_t frames, float left = 0.5f, float right = -0.25f) {
        for (std::size_t i = 0; i < frames; ++i) {
            ring->push(left);
            ring->push(right);
        }
    }
    std::shared_ptr<Stats> stats;
    std::shared_ptr<AudioRing> ring;
    std::shared_ptr<SampleClock> clock;
    std::shared_ptr<AudioRing> tap;
    Pull pull;
};

TEST(Pull, AShortRingPlaysWhatItHasThenZerosAndCountsOneUnderrun) {
    PullFixture f;
    f.stats->counting = true;
    f.stats->pulled = 1000;
    f.fill(300);
    std::vector<float> out(std::size_t{2} * 512, 9.0f);
    f.pull(out, 2);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.25f);
    EXPECT_EQ(out[2 * 299 + 1], -0.25f);
    EXPECT_EQ(out[std::size_t{2} * 300], 0.0f);
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_EQ(f.clock->taken.load(), 300u);
    EXPECT_EQ(f.clock->last_pull().frames, 300u);
    EXPECT_EQ(f.stats->pulled.load(), 1512u);
    EXPECT_EQ(f.stats->underruns.load(), 1u);
    EXPECT_EQ(f.stats->take_underruns(), std::vector<std::uint64_t>{1300});
    // Not counting yet: the same shortfall is no underrun.
    f.stats->counting = false;
    f.pull(out, 2);
    EXPECT_EQ(f.stats->underruns.load(), 1u);
}

// A pull with patience waits for the render thread to fill what the ring lacks (a server
// that asks for blocks late), and gives up after its patience when nothing comes.
THREADED_TEST(Pull, APatientPullWaitsForTheRenderThreadAndThenGivesUp) {
    PullFixture f;
    f.stats->counting = true;
    f.pull.patience = 2s;
    f.fill(300);
    // The stand-in render thread renders the rest of the block a moment later.
    std::thread render([&f] {
        std::this_thread::sleep_for(20ms);
        f.fill(212, 0.125f, 0.125f);
    });
    std::vector<float> out(std::size_t{2} * 512, 9.0f);
    f.pull(out, 2);
    render.join();
    EXPECT_EQ(out[std::size_t{2} * 299], 0.5f);
    EXPECT_EQ(out[std::size_t{2} * 300], 0.125f);
    EXPECT_EQ(out.back(), 0.125f);
    EXPECT_EQ(f.clock->taken.load(), 512u);
    EXPECT_EQ(f.stats->underruns.load(), 0u);

    // Nothing comes: after its patience the pull plays what there is, as any pull does.
    f.pull.patience = 5ms;
    f.fill(100);
    f.pull(out, 2);
    EXPECT_EQ(out[std::size_t{2} * 99], 0.5f);
    EXPECT_EQ(out[std::size_t{2} * 100], 0.0f);
    EXPECT_EQ(f.clock->taken.load(), 612u);
    EXPECT_EQ(f.stats->underruns.load(), 1u);
}

TEST(Pull, ChannelsBeyondTwoAreSilentAndAMonoDeviceGetsTheLeft) {
    struct Case {
        std::size_t channels;
        std::vector<float> first_frame;
        std::vector<float> tap_first_pair;
    };
    const Case cases[] = {{1, {0.5f}, {0.5f, 0.5f}}, {6, {0.5f, -0.25f, 0, 0, 0, 0}, {0.5f, -0.25f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        PullFixture f(true);
        f.fill(64);
        std::vector<float> out(64 * c.channels, 9.0f);
        f.pull(out, c.channels);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + c.channels), c.first_frame);
        EXPECT_EQ(f.tap->read_available(), 128u);
        float pair[2];
        f.tap->pop(pair, 2);
        EXPECT_EQ(std::vector<float>(pair, pair + 2), c.tap_first_pair);
    }
}

TEST(Pull, MuteRampsToZeroOverFiveMillisecondsAndTheClockGoesOn) {
    PullFixture f;
    f.stats->mute = true;
    f.fill(480, 1.0f, 1.0f);
    std::vector<float> out(std::size_t{2} * 480);
    f.pull(out, 2);
    EXPECT_NEAR(out[0], 1.0f - 1.0f / 240.0f, 1e-6);
    EXPECT_NEAR(out[std::size_t{2} * 119], 0.5f, 1e-4);
    EXPECT_NEAR(out[std::size_t{2} * 239], 0.0f, 1e-6);
    EXPECT_EQ(out[std::size_t{2} * 240], 0.0f);
    EXPECT_EQ(out[std::size_t{2} * 479], 0.0f);
    EXPECT_EQ(f.clock->taken.load(), 480u);
}

TEST(Pull, TheThirdPullIsTheFirstToRaiseTheLargest) {
    PullFixture f;
    const std::size_t sizes[] = {900, 800, 300, 500, 100};
    const std::uint64_t largest[] = {0, 0, 300, 500, 500};
    for (std::size_t i = 0; i < 5; ++i) {
        std::vector<float> out(2 * sizes[i]);
        f.pull(out, 2);
        EXPECT_EQ(f.stats->largest_pull.load(), largest[i]) << i;
    }
    EXPECT_EQ(f.stats->callbacks.load(), 5u);
}

TEST(RenderAhead, DevicesThatPullMoreThanTenMillisecondsRaiseIt) {
    struct Case {
        std::uint64_t device;
        bool pieces;
        std::uint64_t delay;
        std::uint64_t ahead;
    };
    const Case cases[] = {
        {1024, true, 960, 1504},        // 1024 + (960 - 480)
        {480, true, 960, 960},          // 10 ms or less: the delay
        {0, true, 960, 960},            // no pulls came
        {1024, false, 2160, 2704},      // 1024 + (2160 - 480) outside pieces mode
        {4096, false, 2160, 5776},      // 4096 + 1680
        {20000, true, 960, 960 + 8192}  // never more than 8192 beyond the delay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(render_ahead(c.device, 48000, c.pieces, c.delay), c.ahead);
    }
}

// The keeper over a stand-in stream ---------------------------------------------------

// A stream that calls back every 10 ms with 480 frames until it is dropped, fails when
// told to, or goes quiet when told to.
struct FakeServer {
    std::atomic<int> opens{0};
    std::atomic<int> refuse{0};     // opens still to refuse
    std::atomic<bool> hang{false};  // opens wait while it is set: a server that does not answer
    // Shared with the streams, which a keeper may close on a thread of its own after
    // the test has moved on.
    std::shared_ptr<std::atomic<bool>> quiet = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> last_failed;

    class Stream final : public rhombel::shared_out::Stream {
    public:
        Stream(rhombel::shared_out::DataCallback cb, std::shared_ptr<std::atomic<bool>> quiet) {
            thread_ = std::jthread([cb = std::move(cb), quiet = std::move(quiet)](const std::stop_token& st) {
                std::vector<float> buf(960);
                while (!st.stop_requested()) {
                    if (!*quiet) cb(buf, 2);
                    std::this_thread::sleep_for(10ms);
                }
            });
        }

    private:
        std::jthread thread_;
    };

    rhombel::shared_out::OpenShared opener() {
        return [this](double, rhombel::shared_out::DataCallback cb,
                      std::shared_ptr<std::atomic<bool>> failed) -> rhombel_core::Result<rhombel::shared_out::Opened> {
            ++opens;
            while (hang) std::this_thread::sleep_for(1ms);
            if (refuse > 0) {
                --refuse;
                return rhombel_core::fail_text("Speakers plays at 44100 Hz, not 48000");
            }
            last_failed = std::move(failed);
            return rhombel::shared_out::Opened{std::make_unique<Stream>(std::move(cb), quiet), "Speakers"};
        };
    }
};

struct Keeper {
    explicit Keeper(FakeServer& server) : f(), stop(std::make_shared<std::atomic<bool>>(false)) {
        std::promise<rhombel_core::Result<std::string>> promise;
        report = promise.get_future();
        thread = rhombel::shared_out::keep(server.opener(), f.pull, std::move(promise), stop, 48000);
    }
    ~Keeper() {
        *stop = true;
        if (thread.joinable()) thread.join();
    }
    std::uint64_t callbacks() const { return f.stats->callbacks.load(); }
    PullFixture f;
    std::shared_ptr<std::atomic<bool>> stop;
    std::future<rhombel_core::Result<std::string>> report;
    std::thread thread;
};

THREADED_TEST(SharedKeeper, AFailedFirstOpenIsTheReportAndTheKeeperEnds) {
    FakeServer server;
    server.refuse = 1;
    Keeper k(server);
    const auto r = k.report.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Speakers plays at 44100 Hz, not 48000");
    k.thread.join();
    EXPECT_EQ(server.opens.load(), 1);
}

THREADED_TEST(SharedKeeper, AStreamErrorIsALossTheKeeperPullsMeanwhileAndReopensEveryHalfSecond) {
    FakeServer server;
    Keeper k(server);
    EXPECT_EQ(k.report.get().value(), "Speakers");
    std::this_thread::sleep_for(200ms);
    // The device goes away: its stream reports an error and reopening fails for a while.
    server.refuse = 1000;
    *server.last_failed = true;
    std::this_thread::sleep_for(100ms);
    const auto lost_from = k.callbacks();
    std::this_thread::sleep_for(1200ms);
    const auto during = k.callbacks() - lost_from;
    // 10 ms every 10 ms by the keeper itself (the failed stream's callbacks pull nothing);
    // a busy machine stretches the sleeps, so only the order of magnitude is checked.
    EXPECT_GE(during, 25u);
    EXPECT_LE(during, 130u);
    EXPECT_GE(server.opens.load(), 1 + 1);  // tried every half second
    EXPECT_LE(server.opens.load(), 1 + 3);
    // It comes back: the next try opens a stream, which pulls from then on.
    server.refuse = 0;
    std::this_thread::sleep_for(700ms);
    const int opens = server.opens.load();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(server.opens.load(), opens);  // playing again: no more tries
}

THREADED_TEST(SharedKeeper, AReopenThatHangsDoesNotHoldUpThePullsAndIsTheOnlyTry) {
    FakeServer server;
    Keeper k(server);
    ASSERT_TRUE(k.report.get().has_value());
    // The device goes away and the server stops answering: the next open hangs.
    server.hang = true;
    *server.last_failed = true;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         server.opens.load() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server.opens.load(), 2);
    const auto from = k.callbacks();
    std::this_thread::sleep_for(1000ms);
    // 10 ms every 10 ms meanwhile (a busy machine stretches the sleeps), and no second try
    // while the first is under way.
    EXPECT_GE(k.callbacks() - from, 25u);
    EXPECT_EQ(server.opens.load(), 2);
    // The server answers: the try that hung gives the stream, which plays from then on.
    server.hang = false;
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(server.opens.load(), 2);
}

THREADED_TEST(SharedKeeper, AStreamThatStopsCallingIsLostAfterASecond) {
    FakeServer server;
    Keeper k(server);
    ASSERT_TRUE(k.report.get().has_value());
    std::this_thread::sleep_for(100ms);
    *server.quiet = true;
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(server.opens.load(), 1);  // under a second of silence: still playing
    const auto before = k.callbacks();
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(k.callbacks(), before + 20);  // the keeper took over
    EXPECT_GE(server.opens.load(), 2);      // and tried a new stream
}

// Tap ------------------------------------------------------------------------------------

TEST(Tap, AFileThatCannotBeMadeIsOneLineAndNoTap) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    testing::internal::CaptureStderr();
    Tap t = tap_start("/nonexistent-folder/tap.wav", 48000, stop);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.ring, nullptr);
    EXPECT_FALSE(t.writer.joinable());
    EXPECT_EQ(err, "the tap /nonexistent-folder/tap.wav: No such file or directory\n");
}

THREADED_TEST(Tap, WhatIsLeftInTheRingIsWrittenBeforeTheFileIsFinished) {
    test_support::ScratchDir dir;
    const auto path = (dir.path() / "tap.wav").string();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Tap t = tap_start(path, 44100, stop);
    ASSERT_NE(t.ring, nullptr);
    EXPECT_EQ(t.ring->write_available(), 2u * 4 * 44100);
    std::vector<float> samples(10000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 10000.0f;
    t.ring->push(samples.data(), samples.size());
    *stop = true;
    t.writer.join();
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 4 * samples.size());
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(u32(20), 3u | (2u << 16));  // IEEE float, two channels
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(40), 4 * samples.size());
    float last;
    std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(last, samples.back());
}

// Silent output -------------------------------------------------------------------------

THREADED_TEST(SilentOutput, PullsFourHundredEightyFramesAHundredTimesASecond) {
    auto log = std::make_shared<test_support::ClickLog>();
    auto p = Player::start(std::make_unique<test_support::ClickEngine>(log), 0.02, SILENT, 0);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->output_name, "silent output");
    EXPECT_EQ(p->clock->rate, 48000.0);
    const auto c0 = p->stats->callbacks.load();
    std::this_thread::sleep_for(1s);
    const auto per_second = p->stats->callbacks.load() - c0;
    EXPECT_GE(per_second, 90u);  // the schedule is absolute: a late wake catches up
    EXPECT_LE(per_second, 110u);
    EXPECT_EQ(p->stats->largest_pull.load(), 480u);
    EXPECT_EQ(p->ahead, 960u);  // 480 frames is no more than 10 ms: the delay stands
}

}  // namespace
