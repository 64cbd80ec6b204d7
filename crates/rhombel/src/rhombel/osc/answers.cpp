/*
 * Sends the replies to render and preset requests, each as one encoded datagram to the address the
 * request came from. A render reply is built apart from its sending, so the same arguments can
 * serve a refusal as well.
 */
#include <vector>

#include "rhombel/osc/codec.hpp"
#include "rhombel/osc/preset_ask.hpp"
#include "rhombel/osc/render_ask.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::osc {
namespace {

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string lossy(std::string_view bytes) {
    if (rhombel_core::valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t taken = 0;
        // The shortest valid run is one whole character, at most 4 bytes in UTF-8. Bytes 41 FF 42
        // give "A", U+FFFD, "B"; a cut-off E2 82 gives two replacements, one for each byte.
        for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (rhombel_core::valid_utf8(bytes.substr(i, n))) {
                taken = n;
                break;
            }
        }
        if (taken == 0) {
            out += "\xEF\xBF\xBD";
            i += 1;
        } else {
            out += bytes.substr(i, taken);
            i += taken;
        }
    }
    return out;
}

}  // namespace

std::vector<Arg> RenderAsk::answer_args(std::string_view state, std::string_view message) const {
    return {Arg::Int(id), Arg::Str(std::string(state)), Arg::Str(lossy(out)), Arg::Str(std::string(message))};
}

void RenderAsk::answer(std::string_view state, std::string_view message) const {
    sys::linux::send_once(encode("/qv/rendered", answer_args(state, message)), from);
}

void PresetAsk::answer(std::string_view address, std::span<const Arg> args) const {
    sys::linux::send_once(encode(address, args), from);
}

}  // namespace rhombel::osc
