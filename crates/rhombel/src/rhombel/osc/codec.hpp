#pragma once
// The OSC 1.0 wire format: reading datagrams (messages and nested, time-tagged bundles)
// and writing messages. Plain functions over bytes; any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rhombel/osc/arg.hpp"

namespace rhombel::osc {

// Reads one element (a message or a bundle) and appends every message found to `out`,
// in the order met. `time` is the enclosing bundle's NTP time (none at the top), `depth`
// the nesting depth (0 at the top; bundles deeper than 8 levels give nothing). Never
// fails: what cannot be read is left out at the smallest unit (a bundle element, a
// message, or a message's arguments when its type tags are unreadable). Allocates only
// for what it appends; reads nothing beyond `bytes`.
void element(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> time, std::vector<Message>& out,
             unsigned depth);

// The bytes of one message: the address, the type tags of the Int, Float and Str
// arguments (Other arguments are left out) and their big-endian values, each part padded
// with 1 to 4 zero bytes. Never fails; checks neither the address nor the texts.
[[nodiscard]] std::vector<std::uint8_t> encode(std::string_view address, std::span<const Arg> args);

}  // namespace rhombel::osc
