/*
 * Builds the CLI11 validators that commands attach to their options. Each wraps a function that
 * gets the option's text and returns an empty string to accept it, or the refusal, which CLI11
 * raises as a parse error.
 */
#include "rhombel/cli/checks.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel {

CLI::Validator not_empty_path() {
    return CLI::Validator([](std::string& v) -> std::string { return v.empty() ? "an empty path" : ""; }, "");
}

CLI::Validator udp_port_check() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            if (rhombel_core::numtext::parse_unsigned(v, 65535)) return {};
            return fmt::format("'{}' is not a whole number from 0 to 65535", v);
        },
        "");
}

CLI::Validator loudness_target_check() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            const auto target = rhombel_core::numtext::parse(v);
            if (!target) return fmt::format("'{}' is not a number", v);
            // This test has to come before the gate comparison: every ordered comparison with a
            // NaN is false, so "nan" would pass the `<=` below and be accepted as a target.
            if (!std::isfinite(*target)) return fmt::format("'{}' is not a finite number", v);
            // Every block at or under the gate is left out of the measure, so whatever
            // measures at all measures above it.
            if (*target <= rhombel_core::loudness::GATE_LUFS)
                return fmt::format("at {} LUFS and below nothing can be measured",
                                   rhombel_core::numtext::plain(rhombel_core::loudness::GATE_LUFS));
            return {};
        },
        "");
}

}  // namespace rhombel
