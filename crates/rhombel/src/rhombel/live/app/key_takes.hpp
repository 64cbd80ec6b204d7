#pragma once
// Keyboard takes: a phrase played on the keys, kept in memory and played back through
// the sound now.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "rhombel/keytake/key_take.hpp"
#include "rhombel/keytake/playing.hpp"

namespace rhombel::live {

// The take made of a recorder's list ended at sample time `end`: events in seconds from
// the first hit (pedals and brushes as they stood at it first, held keys and pedals let
// go at the end), length at least 0.05 s. None when no note was struck.
[[nodiscard]] std::optional<keytake::PlayedTake> key_take_of(std::span<const keytake::KeyTake::Entry> played,
                                                             std::uint64_t end, double rate);

// "{n} hit{s}, {length:.1} s".
[[nodiscard]] std::string hits_said(const keytake::PlayedTake& take);

}  // namespace rhombel::live
