#pragma once
// One decoded OSC argument and one decoded message.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rhombel::osc {

// An integer, a float, a UTF-8 text, or an argument that was read and skipped (blobs,
// time tags, doubles' and 64-bit integers' neighbours without a value of ours).
struct Arg {
    enum class Tag : std::uint8_t { Int, Float, Str, Other };

    Tag tag = Tag::Other;
    std::int32_t i = 0;  // Int
    float f = 0;         // Float
    std::string s;       // Str

    static Arg Int(std::int32_t v) { return {Tag::Int, v, 0, {}}; }
    static Arg Float(float v) { return {Tag::Float, 0, v, {}}; }
    static Arg Str(std::string v) { return {Tag::Str, 0, 0, std::move(v)}; }
    static Arg Other() { return {}; }

    bool is_int() const noexcept { return tag == Tag::Int; }
    bool is_float() const noexcept { return tag == Tag::Float; }
    bool is_str() const noexcept { return tag == Tag::Str; }

    friend bool operator==(const Arg&, const Arg&) = default;
};

// One decoded message: its bundle's NTP time tag (none outside a timed bundle), its
// address (begins with "/") and its arguments in order.
struct Message {
    std::optional<std::uint64_t> time;
    std::string address;
    std::vector<Arg> args;

    friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace rhombel::osc
