#pragma once
// Real-input transforms on FFTW, shared by every user of the engine.
//
// FFTW's planner is not thread-safe, so every plan is made under one process-wide lock
// (`planner_lock`). Plans are made with FFTW_ESTIMATE only, so the same size always gets
// the same plan and the same results. The shared plans (`get`) are made once per size and
// precision and live until the process ends; `own` makes one that is freed with its
// handle. Executing a plan takes no lock and allocates nothing, so a plan obtained
// at build time may be used on the render thread.
#include <complex>
#include <cstddef>
#include <memory>
#include <mutex>

namespace rhombel_core::fft {

// The lock held around every FFTW plan creation and destruction in the process. Code
// that makes FFTW plans of its own must hold it too.
std::mutex& planner_lock() noexcept;

// An unnormalised real transform of a fixed size n, in double (T = double) or single
// (T = float) precision. Obtained by reference with `get`; never copied, never freed.
template <class T>
class RealFft {
public:
    // The shared transform of size n (n >= 1). Any thread; the first call for a size
    // plans it under `planner_lock` (allocates, blocks on the lock), later calls only
    // look it up under the same lock. Not for the render thread: keep the reference.
    [[nodiscard]] static const RealFft& get(std::size_t n);

    // Frees a transform made by `own`, its plans under `planner_lock`.
    struct Release {
        void operator()(const RealFft* fft) const noexcept;
    };
    // A transform of size n (n >= 1) for the caller alone, planned as `get` plans it (the
    // same results) and freed with the handle, for sizes that come and go, such as a
    // clip's length. Any thread; plans and frees under `planner_lock` (allocates, blocks
    // on the lock). Not for the render thread.
    [[nodiscard]] static std::unique_ptr<const RealFft, Release> own(std::size_t n);

    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    // Bins of the half spectrum: n / 2 + 1.
    [[nodiscard]] std::size_t bins() const noexcept { return n_ / 2 + 1; }

    // n reals -> n / 2 + 1 complex bins, unnormalised; `in` is left as it was.
    // Both arrays must come from `Buffer` (SIMD alignment) and must not overlap.
    // Any thread, real-time safe.
    void forward(const T* in, std::complex<T>* out) const noexcept;

    // n / 2 + 1 bins -> n reals, unnormalised (a forward then inverse gives n times the
    // input). Overwrites `in`. Same buffer rules as `forward`. Any thread, real-time safe.
    void inverse(std::complex<T>* in, T* out) const noexcept;

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

private:
    explicit RealFft(std::size_t n);
    // Destroys the plans; the caller holds planner_lock. The shared ones from `get` are
    // never destroyed: they live until the process ends.
    ~RealFft();

    std::size_t n_;
    void* forward_plan_;  // fftw_plan or fftwf_plan
    void* inverse_plan_;
};

extern template class RealFft<double>;
extern template class RealFft<float>;

// SIMD-aligned storage for transform input and output (FFTW's allocator), zeroed at
// construction. Allocates; move-only.
namespace detail {
void* aligned_alloc_bytes(std::size_t bytes);
void aligned_free(void* p) noexcept;
}  // namespace detail

template <class V>
class Buffer {
public:
    Buffer() noexcept = default;
    explicit Buffer(std::size_t count)
        : data_(static_cast<V*>(detail::aligned_alloc_bytes(count * sizeof(V)))), size_(count) {
        for (std::size_t i = 0; i < count; ++i) data_[i] = V{};
    }
    Buffer(Buffer&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    Buffer& operator=(Buffer&& o) noexcept {
        if (this != &o) {
            detail::aligned_free(data_);
            data_ = o.data_;
            size_ = o.size_;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { detail::aligned_free(data_); }

    [[nodiscard]] V* data() noexcept { return data_; }
    [[nodiscard]] const V* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    V& operator[](std::size_t i) noexcept { return data_[i]; }
    const V& operator[](std::size_t i) const noexcept { return data_[i]; }
    V* begin() noexcept { return data_; }
    V* end() noexcept { return data_ + size_; }
    const V* begin() const noexcept { return data_; }
    const V* end() const noexcept { return data_ + size_; }

private:
    V* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace rhombel_core::fft
