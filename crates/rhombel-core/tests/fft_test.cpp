/*
 * Checks the real-input transform in double and float: its scaling, the sharing of plans and the
 * repeatability of its results. RealFft<T>::get returns a reference to one object per precision
 * and size, while own gives the caller a handle to a separate one. Either is used the same way:
 * forward turns size() samples into bins() complex values and inverse turns them back, into
 * buffers the caller has sized. The threaded tests give each thread its own result slot and
 * compare the slots after the joins.
 */
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel_core/fft/real_fft.hpp"

namespace {

using namespace rhombel_core::fft;

template <class T>
class RealFftTyped : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(RealFftTyped, Precisions);

TYPED_TEST(RealFftTyped, ForwardFindsACosineAndInverseIsUnnormalised) {
    using T = TypeParam;
    // Bins and round trips grow with n, so this is scaled by n below: float at 1024 may be off by
    // about 1, against a peak of 512.
    const double tol = std::is_same_v<T, double> ? 1e-9 : 1e-3;
    for (std::size_t n : {8u, 1024u, 1000u}) {
        const auto& f = RealFft<T>::get(n);
        ASSERT_EQ(f.size(), n);
        ASSERT_EQ(f.bins(), n / 2 + 1);
        Buffer<T> x(n), back(n);
        Buffer<std::complex<T>> spec(f.bins());
        // The bin must lie strictly between 0 and n / 2, which for n = 8 leaves 1 to 3; at either
        // end the peak would be n, not n / 2.
        const std::size_t k = 3;
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<T>(std::cos(2 * std::numbers::pi * double(k * i) / double(n)));
        f.forward(x.data(), spec.data());
        for (std::size_t b = 0; b < f.bins(); ++b) {
            // A unit cosine splits evenly between bin k and its mirror n - k, and the half
            // spectrum holds just the first: 4 for n = 8, 500 for n = 1000.
            const double want = b == k ? double(n) / 2 : 0.0;
            EXPECT_NEAR(std::abs(spec[b]), want, tol * double(n)) << "n " << n << " bin " << b;
        }
        EXPECT_NEAR(x[1], std::cos(2 * std::numbers::pi * double(k) / double(n)), tol) << "forward keeps its input";
        f.inverse(spec.data(), back.data());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], x[i] * T(n), tol * double(n)) << "n " << n << " at " << i;
    }
}

THREADED_TEST(RealFft, OnePlanPerSizeSharedAcrossThreads) {
    // Many threads asking for the same new sizes at once get the same objects.
    constexpr int THREADS = 8;
    std::vector<const RealFft<double>*> got(THREADS);
    std::vector<const RealFft<float>*> gotf(THREADS);
    std::vector<std::thread> ts;
    ts.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t)
        ts.emplace_back([&, t] {
            // No other test in this file asks for 4098, so the threads can meet at its first
            // creation rather than find a finished plan.
            got[t] = &RealFft<double>::get(4096 + 2);
            gotf[t] = &RealFft<float>::get(4096 + 2);
        });
    for (auto& t : ts) t.join();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(got[t], got[0]);
        EXPECT_EQ(gotf[t], gotf[0]);
    }
    EXPECT_NE(&RealFft<double>::get(4096), got[0]);
}

TEST(RealFft, SameInputGivesSameBits) {
    const auto& f = RealFft<double>::get(512);
    Buffer<double> x(512), a(512), b(512);
    for (std::size_t i = 0; i < 512; ++i) x[i] = std::sin(0.37 * double(i)) + 0.01 * double(i % 7);
    Buffer<std::complex<double>> s1(f.bins()), s2(f.bins());
    f.forward(x.data(), s1.data());
    f.forward(x.data(), s2.data());
    f.inverse(s1.data(), a.data());
    f.inverse(s2.data(), b.data());
    // Exact equality, with no tolerance: a plan that kept state from one call to the next could
    // fail here.
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(a[i], b[i]);
}

THREADED_TYPED_TEST(RealFftTyped, AnOwnTransformGivesTheSharedOnesBitsAndIsFreedWithItsHandle) {
    // Sizes that come and go (a clip's length) are planned for one caller and freed,
    // many at once on several threads, with the shared plan's results.
    using T = TypeParam;
    for (std::size_t n : {2u, 17u, 1000u}) {
        const auto& shared = RealFft<T>::get(n);
        Buffer<T> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<T>(std::sin(0.37 * double(i)) + 0.01 * double(i % 7));
        Buffer<std::complex<T>> want(shared.bins());
        shared.forward(x.data(), want.data());
        std::vector<std::thread> ts;
        // Ints, not vector<bool>, whose packed bits would make neighbouring threads write to the
        // same byte.
        std::vector<int> same(4, 0);
        ts.reserve(same.size());
        for (std::size_t t = 0; t < same.size(); ++t)
            ts.emplace_back([&, t] {
                // The handle lives inside the thread's function, so each transform is freed there
                // while other threads may still be planning or running theirs.
                const auto own = RealFft<T>::own(n);
                Buffer<std::complex<T>> got(own->bins());
                own->forward(x.data(), got.data());
                bool all = true;
                for (std::size_t b = 0; b < own->bins(); ++b) all = all && got[b] == want[b];
                same[t] = all ? 1 : 0;
            });
        for (auto& t : ts) t.join();
        for (std::size_t t = 0; t < same.size(); ++t) EXPECT_EQ(same[t], 1) << "n " << n << " thread " << t;
    }
}

}  // namespace
