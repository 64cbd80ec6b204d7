#include "rhombel_vst/told_of.hpp"

namespace rhombel_vst {

namespace {

struct Sip {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;

    static std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }
    void round() noexcept {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void word(std::uint64_t m) noexcept {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace

std::uint64_t told_of(std::string_view text) noexcept {
    // Keys are 0, so the state starts at the plain constants.
    Sip s;
    const std::size_t total = text.size() + 1;
    std::uint64_t m = 0;
    int fill = 0;
    auto put = [&](unsigned char byte) noexcept {
        m |= std::uint64_t{byte} << (8 * fill);
        if (++fill == 8) {
            s.word(m);
            m = 0;
            fill = 0;
        }
    };
    for (const char c : text) put(static_cast<unsigned char>(c));
    put(0xFF);
    s.word(m | (std::uint64_t{total & 0xFF} << 56));
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace rhombel_vst
