#pragma once
// SipHash-1-3 with zero keys, fed byte by byte: the hash of the span cache's keys and of
// the plug-in's sound text.
#include <cstddef>
#include <cstdint>
#include <span>

namespace rhombel_core {

class SipHash13 {
public:
    void add(std::uint8_t byte) noexcept {
        m_ |= std::uint64_t{byte} << (8 * fill_);
        ++length_;
        if (++fill_ == 8) {
            word(m_);
            m_ = 0;
            fill_ = 0;
        }
    }
    void add(std::span<const std::uint8_t> bytes) noexcept {
        for (const std::uint8_t b : bytes) add(b);
    }
    // The hash of what was added.
    [[nodiscard]] std::uint64_t finish() noexcept {
        word(m_ | (std::uint64_t{length_ & 0xFF} << 56));
        v2_ ^= 0xFF;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }
    void round() noexcept {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    void word(std::uint64_t m) noexcept {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_ = 0x736f6d6570736575ull, v1_ = 0x646f72616e646f6dull, v2_ = 0x6c7967656e657261ull,
                  v3_ = 0x7465646279746573ull;
    std::uint64_t m_ = 0;
    std::size_t length_ = 0;
    int fill_ = 0;
};

}  // namespace rhombel_core
