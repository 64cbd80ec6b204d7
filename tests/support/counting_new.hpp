#pragma once
// A counting operator new for the programs that check a render path allocates nothing.
// Include it in exactly one file of a test program: it replaces the global operator new
// and delete for the whole program. While g_counting is set, g_news counts every new.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_news{0};

// `n` bytes from malloc (aligned_alloc for an alignment beyond malloc's), so that every
// delete below frees with std::free; null when there is no memory.
void* counted(std::size_t n, std::size_t align) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_news.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) n = 1;
    return align <= alignof(std::max_align_t) ? std::malloc(n)
                                              : std::aligned_alloc(align, (n + align - 1) / align * align);
}

// Every delete below frees through here. Out of line, so that the compiler never sees a
// free of a block that it only knows came from operator new (its mismatched-new-delete
// warning); a delete that is inlined into its caller is a call to this function instead.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

void* counted_or_throw(std::size_t n, std::size_t align) {
    void* p = counted(n, align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t n) { return counted_or_throw(n, 0); }
// The nothrow forms too: the standard library's temporary buffers use them, and a sanitizer's
// own nothrow new paired with the free below would be a mismatched pair.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n) { return counted_or_throw(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_or_throw(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
