// Fuzzes what the OSC server makes of a datagram: every message read from it goes through
// the address table, which must keep the promises of its requests (MIDI bytes in range,
// channels 0..15, levels and rates within their bounds, paths and names as sent), and the
// refusal of a request that needs the program's own user must encode into one message that
// reads back with the same address.
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "rhombel/osc/ask.hpp"
#include "rhombel/osc/codec.hpp"

using namespace rhombel::osc;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Arguments passed on as sent: a float compares by its bits, so a NaN is the same NaN.
bool same_args(const std::vector<Arg>& a, const std::vector<Arg>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].tag != b[k].tag || a[k].i != b[k].i || a[k].s != b[k].s) return false;
        if (std::bit_cast<std::uint32_t>(a[k].f) != std::bit_cast<std::uint32_t>(b[k].f)) return false;
    }
    return true;
}

void check_request(const Message& m, const Ask::Request& request) {
    if (!m.address.starts_with("/qv/")) check(std::holds_alternative<Ask::Ignored>(request));
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Ask::Midi>) {
                const std::uint8_t kind = r.bytes[0] & 0xF0;
                check(kind == 0x80 || kind == 0x90 || kind == 0xB0);
                check(r.bytes[1] <= 127 && r.bytes[2] <= 127);
                if (kind == 0x80) check(r.bytes[2] == 0);
            } else if constexpr (std::is_same_v<R, Level>) {
                check(r.channel <= 15 && r.db >= -60.0f && r.db <= 12.0f);
            } else if constexpr (std::is_same_v<R, RenderAsk>) {
                check(m.args.size() >= 2 && r.midi == m.args[0].s && r.out == m.args[1].s);
                if (r.rate) check(*r.rate >= 8000 && *r.rate <= 192000);
                if (r.level) check(*r.level >= -60.0f && *r.level <= 12.0f);
            } else if constexpr (std::is_same_v<R, ChannelsAsk>) {
                if (r.channels) {
                    check(!r.channels->empty() && r.channels->size() == m.args.size());
                    for (auto c : *r.channels) check(c <= 15);
                }
            } else if constexpr (std::is_same_v<R, PresetAsk>) {
                if (r.kind == PresetAsk::Kind::Set) check(!m.args.empty() && r.name == m.args[0].s);
                if (r.kind == PresetAsk::Kind::List) check(r.name.empty() && !r.force);
            } else if constexpr (std::is_same_v<R, Ask::MakeVideo> || std::is_same_v<R, Ask::PictureColour>) {
                check(same_args(r.args, m.args) && !r.args.empty() && r.args[0].is_str());
            } else if constexpr (std::is_same_v<R, Ask::Space>) {
                check(!m.args.empty() && r.name == m.args[0].s);
            }
        },
        request);

    const auto refusal = refusal_answer(request, "refused");
    if (refusal) {
        check(needs_own_user(request));
        std::vector<Message> back;
        element(encode(refusal->address, refusal->args), std::nullopt, back, 0);
        check(back.size() == 1 && back[0].address == refusal->address && back[0].args.size() == refusal->args.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Message> messages;
    element(std::span(data, size), std::nullopt, messages, 0);
    for (const Message& m : messages) check_request(m, ask(m));
    return 0;
}
