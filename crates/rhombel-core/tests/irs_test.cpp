/*
 * Tests the synthesis of room impulse responses and the cache in front of it. A ReverbSpec, a rate
 * and a seed go either straight to a generator, when the samples themselves are under test, or
 * through reverb::irs, which picks the generator by room number and shares finished responses. The
 * cache is one global object that keeps its entries from test to test, so the cache tests use
 * seeds of their own. Band noise, a building block with caller-held random state, is checked
 * through its spectrum.
 */
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/reverb/room_shape.hpp"
#include "rhombel_core/fft/real_fft.hpp"
#include "rhombel_core/reverb/band_noise.hpp"
#include "rhombel_core/reverb/first_generator.hpp"
#include "rhombel_core/reverb/irs.hpp"
#include "rhombel_core/reverb/irs_cache.hpp"
#include "rhombel_core/reverb/room_generator.hpp"

namespace {

using namespace rhombel_core;
using dsp::ReverbSpec;
using reverb::Irs;

// Tests run at a low rate with short rooms so that synthesis stays quick.
constexpr double RATE = 8000;

// The settings that choosing room `number` sets, with a decay of at most `max_decay`.
ReverbSpec room_spec(std::size_t number, double max_decay) {
    // Room numbers start at 1 and the table at 0, so 0 must not be passed here. The table's
    // pre-delay is divided by 1000 because the spec holds seconds.
    const auto& s = dsp::ROOMS[number - 1].settings;
    return {s.amount, std::min(s.decay, max_decay), s.size, s.predelay / 1000, s.brightness, number};
}

// Energy at one ear when both inputs get the same impulse: the two paths add before squaring, so
// their cross terms count. `b` must be at least as long as `a`.
double energy(const std::vector<float>& a, const std::vector<float>& b) {
    double e = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double s = double(a[i]) + double(b[i]);
        e += s * s;
    }
    return e;
}

TEST(Irs, EveryRoomGivesFourEqualResponsesOfUnitMeanEnergy) {
    for (std::size_t n = 1; n <= dsp::ROOM_COUNT; ++n) {
        const ReverbSpec spec = room_spec(n, 0.6);
        const Irs::Four f = reverb::room_generator(dsp::ROOMS[n - 1], spec, RATE, 7);
        const std::size_t len = f.ll.size();
        // Stops the test on a short or empty response, since back() below needs at least one
        // sample.
        ASSERT_GT(len, 100u) << n;
        EXPECT_EQ(f.lr.size(), len);
        EXPECT_EQ(f.rl.size(), len);
        EXPECT_EQ(f.rr.size(), len);
        // A mono impulse into both inputs reaches the outputs with mean energy 1.
        const double mean = (energy(f.ll, f.rl) + energy(f.lr, f.rr)) / 2;
        EXPECT_NEAR(mean, 1.0, 1e-5) << n;
        // Nothing arrives before the pre-delay; the tail ends in silence.
        const auto quiet = static_cast<std::size_t>(spec.predelay * RATE);
        for (const auto* r : {&f.ll, &f.lr, &f.rl, &f.rr}) {
            for (std::size_t i = 0; i < quiet; ++i) ASSERT_EQ((*r)[i], 0.0f) << n << " at " << i;
            EXPECT_LT(std::abs(r->back()), 1e-6f) << n;  // faded out (then high-passed)
            for (float v : *r) ASSERT_TRUE(std::isfinite(v)) << n;
        }
        // Left and right ears hear different things.
        EXPECT_NE(f.ll, f.lr) << n;
    }
}

TEST(Irs, LengthFollowsTheLongestBandAndStopsAtFourteenSeconds) {
    // Plate (23): band 0 is the longest, bass^1.2 times the decay; plates have no air
    // absorption and a 2 ms fade.
    ReverbSpec plate{0.25, 1.6, 0.0, 0.02, 0.8, 23};
    // Worked out: 1.15 x 1.25^1.2 x 1.6 is about 2.405 s, plus 0.022 s gives 2.427 s, or 19415.8
    // samples at 8 kHz; truncated, plus 1, that is 19416.
    const auto want = static_cast<std::size_t>((1.15 * std::pow(1.25, 1.2) * 1.6 + 0.002 + 0.02) * RATE) + 1;
    EXPECT_EQ(reverb::irs(plate, RATE, 3)->length(), want);

    // A 10 s decay in the Cavern (bass 1.3) reaches the limit.
    ReverbSpec cavern{0.35, 10.0, 1.0, 0.05, 0.3, 28};
    const auto longest = reverb::room_generator(dsp::ROOMS[27], cavern, RATE, 3);
    EXPECT_EQ(longest.ll.size(), static_cast<std::size_t>(14 * RATE) + 1);
}

TEST(Irs, PlateBandsStartLaterTheLowerTheyLie) {
    // Four bands up divide the delay by about four: 382 / 4 = 95.5 gives 96, and 382 / 16 = 23.9
    // gives 24.
    EXPECT_EQ(reverb::plate_band_delay(0, 0.0, 48000), 382u);
    EXPECT_EQ(reverb::plate_band_delay(4, 0.0, 48000), 96u);
    EXPECT_EQ(reverb::plate_band_delay(8, 0.0, 48000), 24u);
    EXPECT_GT(reverb::plate_band_delay(0, 1.0, 48000), 382u);
}

TEST(Irs, RoomNumberChoosesTheGenerator) {
    // 1 and 28 are the two ends of the range that gives four responses; 0, 29 and 64 lie outside
    // it and give two.
    const struct {
        std::size_t character;
        bool four;
    } cases[] = {{0, false}, {29, false}, {64, false}, {1, true}, {28, true}};
    for (const auto& c : cases) {
        ReverbSpec spec{0.3, 0.3, 0.2, 0.001, 0.5, c.character};
        const auto got = reverb::irs(spec, RATE, 11);
        EXPECT_EQ(std::holds_alternative<Irs::Four>(got->responses), c.four) << c.character;
        if (const auto* two = std::get_if<Irs::Two>(&got->responses)) {
            EXPECT_EQ(two->left.size(), two->right.size());
            EXPECT_NE(two->left, two->right);
        }
    }
}

TEST(Irs, SameInputsGiveTheSameSamplesAndANewSeedDiffers) {
    const ReverbSpec spec = room_spec(9, 0.5);
    // Calls the generator directly: through reverb::irs the second request could return the cached
    // object, and equality would prove nothing.
    const auto a = reverb::room_generator(dsp::ROOMS[8], spec, RATE, 42);
    const auto b = reverb::room_generator(dsp::ROOMS[8], spec, RATE, 42);
    const auto c = reverb::room_generator(dsp::ROOMS[8], spec, RATE, 43);
    EXPECT_EQ(a.ll, b.ll);
    EXPECT_EQ(a.lr, b.lr);
    EXPECT_EQ(a.rl, b.rl);
    EXPECT_EQ(a.rr, b.rr);
    EXPECT_NE(a.ll, c.ll);

    const ReverbSpec first{0.3, 0.5, 0.4, 0.01, 0.5, 0};
    EXPECT_EQ(reverb::first_generator(first, RATE, 5, 0x200411), reverb::first_generator(first, RATE, 5, 0x200411));
    EXPECT_NE(reverb::first_generator(first, RATE, 5, 0x200411), reverb::first_generator(first, RATE, 6, 0x200411));
}

TEST(FirstGenerator, LengthAndUnitEnergy) {
    // First row: 1.1 + 0.01 + 0.038 + 0.014 = 1.162 s, times 8000 is 9296, plus 1 is 9297. The
    // second row passes 11 s and is held at 6 s.
    const struct {
        double decay, predelay, size;
        std::size_t want;
    } cases[] = {
        // (min(1.1 decay + predelay + 0.076 size + 0.014, 6) x rate) truncated, plus 1.
        {1.0, 0.01, 0.5, 9297},
        {10.0, 0.08, 1.0, 48001},
        {0.2, 0.0, 0.0, 1873},
    };
    for (const auto& c : cases) {
        // The initialiser is positional: size comes before pre-delay in the spec, the reverse of
        // the order in the cases above.
        const auto r = reverb::first_generator({0.5, c.decay, c.size, c.predelay, 0.5, 0}, RATE, 1, 0x200422);
        EXPECT_EQ(r.size(), c.want) << c.decay;
        double e = 0;
        for (float v : r) e += double(v) * double(v);
        EXPECT_NEAR(e, 1.0, 1e-5) << c.decay;
    }
}

TEST(IrsCache, SharesEqualKeysWhateverTheAmount) {
    const ReverbSpec spec{0.3, 0.3, 0.2, 0.001, 0.5, 0};
    ReverbSpec louder = spec;
    louder.amount = 0.9;
    // These comparisons are between handles, not samples: equal means the very same cached object.
    // The amount is no part of the key, so changing it alone must not build anything new.
    const auto a = reverb::irs(spec, RATE, 100);
    EXPECT_EQ(reverb::irs(louder, RATE, 100), a);
    EXPECT_NE(reverb::irs(spec, RATE, 101), a) << "new seed";
    EXPECT_NE(reverb::irs(spec, RATE + 1, 100), a) << "new rate";
    ReverbSpec darker = spec;
    darker.brightness = 0.4;
    EXPECT_NE(reverb::irs(darker, RATE, 100), a) << "new brightness";
    EXPECT_LE(reverb::CACHE.size(), reverb::IrsCache::CAPACITY);
}

TEST(IrsCache, SeventhKeyDropsTheOldest) {
    const ReverbSpec spec{0.3, 0.3, 0.2, 0.001, 0.5, 0};
    // Holding this handle keeps the old response alive after the cache drops it, so the rebuilt
    // one cannot land at the same address and its samples can still be compared.
    const auto first = reverb::irs(spec, RATE, 200);
    // Seeds 200 to 205 make six keys, which fill the cache and push out whatever earlier tests
    // left in it.
    for (std::uint64_t seed = 201; seed <= 205; ++seed) (void)reverb::irs(spec, RATE, seed);
    EXPECT_EQ(reverb::irs(spec, RATE, 200), first) << "six keys still fit";
    (void)reverb::irs(spec, RATE, 206);
    EXPECT_EQ(reverb::CACHE.size(), reverb::IrsCache::CAPACITY);
    // Seed 200 was looked up just before 206 came in, yet it is the one to go: entries leave in
    // order of insertion, and a hit does not renew them.
    EXPECT_EQ(reverb::CACHE.find(reverb::irs_key(spec, RATE, 200)), nullptr);
    const auto again = reverb::irs(spec, RATE, 200);
    EXPECT_NE(again, first) << "built again";
    const auto& x = std::get<Irs::Two>(first->responses);
    const auto& y = std::get<Irs::Two>(again->responses);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.right, y.right);
}

THREADED_TEST(IrsCache, ThreadsBuildingTheSameRoomGetEqualResponses) {
    const ReverbSpec spec{0.3, 0.3, 0.2, 0.001, 0.5, 2};
    std::vector<reverb::SharedIrs> got(4);
    std::vector<std::thread> ts;
    for (std::size_t t = 0; t < got.size(); ++t) ts.emplace_back([&, t] { got[t] = reverb::irs(spec, RATE, 300); });
    for (auto& t : ts) t.join();
    // Samples are compared rather than handles, so the test does not demand that threads which
    // miss at the same moment share one object.
    for (const auto& g : got) {
        ASSERT_TRUE(g);
        EXPECT_EQ(std::get<Irs::Four>(g->responses).rr, std::get<Irs::Four>(got[0]->responses).rr);
    }
    EXPECT_LE(reverb::CACHE.size(), reverb::IrsCache::CAPACITY);
}

TEST(BandNoise, StaysInsideItsOctaves) {
    // Band 4 at 48 kHz takes 504 Hz to 2016 Hz (63 Hz times 2^3 and 2^5); nothing outside.
    const std::size_t n = 8192;
    const double rate = 48000;
    std::uint64_t state = 9;
    const auto x = reverb::band_noise(state, n, rate, 4);
    ASSERT_EQ(x.size(), n);
    // The transform is as long as the noise, with bins 48000 / 8192 = 5.86 Hz apart. Bins 87 to
    // 344 fall inside the band (509.8 Hz to 2015.6 Hz), and none sits exactly on an edge.
    const auto& fft = fft::RealFft<double>::get(n);
    fft::Buffer<double> in(n);
    fft::Buffer<std::complex<double>> spec(fft.bins());
    std::copy(x.begin(), x.end(), in.begin());
    fft.forward(in.data(), spec.data());
    double inside = 0, outside = 0;
    for (std::size_t k = 0; k < fft.bins(); ++k) {
        const double f = double(k) * rate / double(n);
        (f > 504 && f < 2016 ? inside : outside) += std::norm(spec[k]);
    }
    EXPECT_GT(inside, 0);
    // A ratio of 1e-20 in energy is 1e-10 in amplitude, or -200 dB: room for rounding error but
    // not for a filter's skirt.
    EXPECT_LT(outside, inside * 1e-20);
}

TEST(BandNoise, ShortNoiseStillUsesTheFullTransform) {
    // Two equal states, one for a single sample and one for 1024: the same first sample and the
    // same end state show that the short request draws just as many random numbers.
    std::uint64_t one = 5, full = 5;
    const auto a = reverb::band_noise(one, 1, 48000, 2);
    const auto b = reverb::band_noise(full, 1024, 48000, 2);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(one, full) << "same draws";
    EXPECT_NE(one, 5u);
    // The state carries on: the next draw differs.
    std::uint64_t again = one;
    EXPECT_NE(reverb::band_noise(again, 1, 48000, 2)[0], a[0]);
}

}  // namespace
