#pragma once
// Our own declarations of the VST3 basics, written from the interfaces' public facts
// (ids, method order, layouts) for Linux x86-64: the scalar types, the result codes, the
// interface ids and the root interface every object handed across starts with.
//
// Interfaces are classes of pure virtual methods in their published order with no
// virtual destructor, so that under the Itanium ABI each table starts with
// queryInterface, addRef and release. Where a published method takes a reference, ours
// takes a pointer (the same bits under the ABI), so that a null from the host can be
// checked. Nothing here throws across the boundary.
#include <array>
#include <cstdint>
#include <cstring>

namespace rhombel_vst::vst3 {

using tresult = std::int32_t;
using TUID = char[16];
using FIDString = const char*;
using char16 = char16_t;
using String128 = char16[128];
using TChar = char16;
using ParamID = std::uint32_t;
using ParamValue = double;
using TBool = std::uint8_t;
using SpeakerArrangement = std::uint64_t;

// Result codes as they are on Linux (not the Windows COM values).
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A class or interface id: on Linux the four 32-bit words of its GUID text, each
// big-endian, in order.
struct Uid {
    std::array<unsigned char, 16> bytes{};

    static constexpr Uid of(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        Uid u;
        const std::uint32_t w[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) u.bytes[4 * i + k] = static_cast<unsigned char>(w[i] >> (24 - 8 * k));
        return u;
    }
    // The 16 bytes at `tuid` are this id; a null pointer is no id.
    [[nodiscard]] bool is(const char* tuid) const noexcept {
        return tuid != nullptr && std::memcmp(tuid, bytes.data(), 16) == 0;
    }
    void copy_to(char* tuid) const noexcept { std::memcpy(tuid, bytes.data(), 16); }
};

class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

protected:
    ~FUnknown() = default;
};

}  // namespace rhombel_vst::vst3
