/*
 * Sends a request's news over UDP; destruction and assignment both go through end, so an answer is
 * not dropped silently.
 */
#include "rhombel/video/hand/answer.hpp"

#include <string>
#include <utility>
#include <vector>

#include "rhombel/osc/arg.hpp"
#include "rhombel/osc/codec.hpp"

namespace rhombel::video::hand {

// A moved-from optional would still hold a value, so exchange empties it and the source's
// destructor sends nothing.
Answer::Answer(Answer&& other) noexcept : to_(std::exchange(other.to_, std::nullopt)), ended_(other.ended_) {}

Answer& Answer::operator=(Answer&& other) noexcept {
    if (this != &other) {
        // Must come before the address is replaced, or the old asker would never hear an ending.
        end("cancelled", 0, "");
        to_ = std::exchange(other.to_, std::nullopt);
        ended_ = other.ended_;
    }
    return *this;
}

Answer::~Answer() { end("cancelled", 0, ""); }

void Answer::tell(std::string_view state, std::int32_t value, std::string_view text) const {
    if (!to_ || ended_) return;
    const std::vector<osc::Arg> args = {osc::Arg::Str(std::string(state)), osc::Arg::Int(value),
                                        osc::Arg::Str(std::string(text))};
    sys::linux::send_once(osc::encode("/qv/video", args), *to_);
}

void Answer::end(std::string_view state, std::int32_t value, std::string_view text) {
    // Sent before the flag is set, because tell is silent once ended_ is true.
    tell(state, value, text);
    ended_ = true;
}

}  // namespace rhombel::video::hand
