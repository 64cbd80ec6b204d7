#pragma once
// The thirteen instruments of the kit.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rhombel_core::drums {

// One instrument of the kit, stored in one byte. The number is the piece's position in
// the kit engine's list of voices.
enum class Kind : std::uint8_t {
    Kick = 0,
    Snare = 1,
    HiHatClosed = 2,
    Tom1 = 3,
    Tom2 = 4,
    Tom3 = 5,
    HiHatOpen = 6,
    HiHatPedal = 7,
    Ride = 8,
    Crash = 9,
    Crash2 = 10,
    China = 11,
    Splash = 12,
};

inline constexpr std::size_t KIND_COUNT = 13;

// Every Kind in number order (Kick .. Splash).
inline constexpr std::array<Kind, KIND_COUNT> ALL_KINDS = {
    Kind::Kick,       Kind::Snare, Kind::HiHatClosed, Kind::Tom1,   Kind::Tom2,  Kind::Tom3,   Kind::HiHatOpen,
    Kind::HiHatPedal, Kind::Ride,  Kind::Crash,       Kind::Crash2, Kind::China, Kind::Splash,
};

// The Kind's name exactly as the enumerator reads ("Kick", "HiHatClosed", ...): its text
// form. Any thread; no allocation.
[[nodiscard]] std::string_view name(Kind kind) noexcept;

// The text form of a Kind as a string (same text as name()).
[[nodiscard]] std::string to_string(Kind kind);

}  // namespace rhombel_core::drums
