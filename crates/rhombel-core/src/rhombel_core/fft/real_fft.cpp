#include "rhombel_core/fft/real_fft.hpp"

#include <map>
#include <type_traits>

#include <fftw3.h>

#include "rhombel_core/result.hpp"

namespace rhombel_core::fft {

std::mutex& planner_lock() noexcept {
    static std::mutex m;
    return m;
}

namespace detail {

void* aligned_alloc_bytes(std::size_t bytes) {
    // fftw_malloc gives the alignment that FFTW's SIMD code and our plans expect; it
    // is thread-safe and the same for both precisions.
    void* p = fftw_malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) abort_with("out of memory for a transform buffer");
    return p;
}

void aligned_free(void* p) noexcept {
    if (p != nullptr) fftw_free(p);
}

}  // namespace detail

namespace {

// Every plan assumes SIMD-aligned arrays; an unaligned array would make FFTW read
// wrongly, so it is a programming error.
void check_aligned(const double* a, const double* b) noexcept {
    if (fftw_alignment_of(const_cast<double*>(a)) != 0 || fftw_alignment_of(const_cast<double*>(b)) != 0)
        abort_with("transform buffer is not aligned: use fft::Buffer");
}
void check_aligned(const float* a, const float* b) noexcept {
    if (fftwf_alignment_of(const_cast<float*>(a)) != 0 || fftwf_alignment_of(const_cast<float*>(b)) != 0)
        abort_with("transform buffer is not aligned: use fft::Buffer");
}

// Plans of one precision, by size; guarded by planner_lock. Never freed, so a
// reference handed out stays valid until the process ends.
template <class T>
std::map<std::size_t, RealFft<T>*>& registry() {
    static auto* m = new std::map<std::size_t, RealFft<T>*>();
    return *m;
}

}  // namespace

template <class T>
RealFft<T>::RealFft(std::size_t n) : n_(n) {
    // Plans are made on scratch arrays of FFTW's alignment; with FFTW_ESTIMATE the
    // arrays are not touched. The caller holds planner_lock.
    Buffer<T> re(n);
    Buffer<std::complex<T>> cx(n / 2 + 1);
    const int size = static_cast<int>(n);
    if constexpr (std::is_same_v<T, double>) {
        auto* c = reinterpret_cast<fftw_complex*>(cx.data());
        forward_plan_ = fftw_plan_dft_r2c_1d(size, re.data(), c, FFTW_ESTIMATE);
        inverse_plan_ = fftw_plan_dft_c2r_1d(size, c, re.data(), FFTW_ESTIMATE);
    } else {
        auto* c = reinterpret_cast<fftwf_complex*>(cx.data());
        forward_plan_ = fftwf_plan_dft_r2c_1d(size, re.data(), c, FFTW_ESTIMATE);
        inverse_plan_ = fftwf_plan_dft_c2r_1d(size, c, re.data(), FFTW_ESTIMATE);
    }
    if (forward_plan_ == nullptr || inverse_plan_ == nullptr) abort_with("fft plan");
}

template <class T>
RealFft<T>::~RealFft() {
    if constexpr (std::is_same_v<T, double>) {
        fftw_destroy_plan(static_cast<fftw_plan>(forward_plan_));
        fftw_destroy_plan(static_cast<fftw_plan>(inverse_plan_));
    } else {
        fftwf_destroy_plan(static_cast<fftwf_plan>(forward_plan_));
        fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_plan_));
    }
}

template <class T>
void RealFft<T>::Release::operator()(const RealFft* fft) const noexcept {
    std::lock_guard<std::mutex> lock(planner_lock());
    delete fft;
}

template <class T>
std::unique_ptr<const RealFft<T>, typename RealFft<T>::Release> RealFft<T>::own(std::size_t n) {
    if (n == 0 || n > (static_cast<std::size_t>(1) << 30)) abort_with("fft size out of range");
    std::lock_guard<std::mutex> lock(planner_lock());
    return std::unique_ptr<const RealFft, Release>(new RealFft<T>(n));
}

template <class T>
const RealFft<T>& RealFft<T>::get(std::size_t n) {
    if (n == 0 || n > (static_cast<std::size_t>(1) << 30)) abort_with("fft size out of range");
    std::lock_guard<std::mutex> lock(planner_lock());
    auto& reg = registry<T>();
    auto it = reg.find(n);
    if (it != reg.end()) return *it->second;
    auto* made = new RealFft<T>(n);
    reg.emplace(n, made);
    return *made;
}

template <class T>
void RealFft<T>::forward(const T* in, std::complex<T>* out) const noexcept {
    check_aligned(in, reinterpret_cast<const T*>(out));
    // Out-of-place r2c leaves its input alone.
    if constexpr (std::is_same_v<T, double>)
        fftw_execute_dft_r2c(static_cast<fftw_plan>(forward_plan_), const_cast<double*>(in),
                             reinterpret_cast<fftw_complex*>(out));
    else
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_plan_), const_cast<float*>(in),
                              reinterpret_cast<fftwf_complex*>(out));
}

template <class T>
void RealFft<T>::inverse(std::complex<T>* in, T* out) const noexcept {
    check_aligned(reinterpret_cast<const T*>(in), out);
    if constexpr (std::is_same_v<T, double>)
        fftw_execute_dft_c2r(static_cast<fftw_plan>(inverse_plan_), reinterpret_cast<fftw_complex*>(in), out);
    else
        fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_plan_), reinterpret_cast<fftwf_complex*>(in), out);
}

template class RealFft<double>;
template class RealFft<float>;

}  // namespace rhombel_core::fft
