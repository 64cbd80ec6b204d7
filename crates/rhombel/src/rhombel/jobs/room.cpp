#include "rhombel/jobs/room.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "rhombel/files/write_wav.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/reverb/irs.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

using rhombel_core::fail;
using rhombel_core::fail_text;

bool same_ascii_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

rhombel_core::Status write_room(RoomArgs args) {
    if (args.rate < MIN_ROOM_RATE || args.rate > MAX_ROOM_RATE)
        return fail("rate {} out of range [{}, {}] (samples per second)", args.rate, MIN_ROOM_RATE, MAX_ROOM_RATE);

    rhombel_core::params::Params params;
    if (auto s = params.set("reverb_amount", 0.3); !s) return s;

    if (args.kind) {
        const auto types = rhombel_core::dsp::reverb_types();
        const auto found = std::find_if(types.begin(), types.end(),
                                        [&](const auto& t) { return same_ascii_ignoring_case(t.name, *args.kind); });
        if (found == types.end()) {
            std::vector<std::string_view> names;
            names.reserve(types.size());
            for (const auto& t : types) names.push_back(t.name);
            return fail("unknown reverb type '{}' (one of: {})", rhombel_core::one_line(*args.kind),
                        fmt::join(names, ", "));
        }
        for (std::size_t i = 0; i < rhombel_core::dsp::REVERB_PARAMS.size(); ++i)
            if (auto s = params.set(rhombel_core::dsp::REVERB_PARAMS[i], found->values[i]); !s) return s;
    }

    for (const std::string& item : args.sets) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) return fail("expected key=value, got '{}'", rhombel_core::one_line(item));
        const std::string_view key = std::string_view(item).substr(0, eq);
        const std::string_view text = std::string_view(item).substr(eq + 1);
        const auto value = rhombel_core::numtext::parse(text);
        if (!value)
            return fail("{}: {}", rhombel_core::one_line(item),
                        text.empty() ? "cannot parse float from empty string" : "invalid float literal");
        if (auto s = params.set(key, *value); !s) return s;
    }

    const auto spec = rhombel_core::dsp::ReverbSpec::from_params(params.values());
    if (!spec) return fail_text("the reverb is off (reverb_amount 0)");
    const rhombel_core::reverb::SharedIrs irs =
        rhombel_core::reverb::irs(*spec, static_cast<double>(args.rate), args.seed);

    std::vector<const std::vector<float>*> channels;
    if (const auto* four = std::get_if<rhombel_core::reverb::Irs::Four>(&irs->responses))
        channels = {&four->ll, &four->lr, &four->rl, &four->rr};
    else if (const auto* two = std::get_if<rhombel_core::reverb::Irs::Two>(&irs->responses))
        channels = {&two->left, &two->right};
    auto bytes = float_wav(channels, args.rate);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Into a folder that is there already, as render writes.
    if (auto written = write_file(args.output, *bytes); !written)
        return fail("cannot write {}: {}", rhombel_core::one_line(args.output.native()), written.error());
    return {};
}

}  // namespace rhombel
