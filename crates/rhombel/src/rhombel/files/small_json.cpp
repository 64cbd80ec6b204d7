/*
 * Reads small JSON objects and readies their files for a rewrite. json_object does the checking
 * for both readers: read_json_object turns every failure into no value, while prior_for_rewrite
 * tells a damaged file, which it moves aside, from one it cannot reach or read, which it reports.
 * The caller may write only after prior_for_rewrite has succeeded.
 */
#include "rhombel/files/small_json.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/json_read.hpp"
#include "rhombel/files/read_whole.hpp"
#include "rhombel/files/set_aside.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// "line 3, column 1" out of the parser's "parse error at line 3, column 1: ...".
std::string position_of(const std::string& error) {
    const auto at = error.find("at line ");
    if (at == std::string::npos) return {};
    const auto end = error.find(':', at);
    return error.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
}

}  // namespace

rhombel_core::Result<nlohmann::json> json_object(std::string_view text) {
    if (!rhombel_core::valid_utf8(text)) return rhombel_core::fail_text("not UTF-8 text");
    // parse_json refuses this and deep nesting too; they are caught here so that the reason names
    // them.
    if (text.starts_with("\xEF\xBB\xBF")) return rhombel_core::fail_text("a byte-order mark before the JSON");
    if (!nested_within(text, MAX_JSON_DEPTH))
        return rhombel_core::fail("arrays and objects nested more than {} deep", MAX_JSON_DEPTH);
    auto value = parse_json(text);
    if (!value) {
        const std::string at = position_of(value.error());
        return rhombel_core::fail_text(at.empty() ? "not valid JSON" : "not valid JSON at " + at);
    }
    if (!value->is_object()) return rhombel_core::fail_text("no JSON object");
    return std::move(*value);
}

std::optional<nlohmann::json> read_json_object(const std::filesystem::path& file, std::size_t limit) {
    auto text = read_whole(file.string(), limit);
    if (!text) return std::nullopt;
    auto object = json_object(*text);
    if (!object) return std::nullopt;
    return std::move(*object);
}

rhombel_core::Result<Prior> prior_for_rewrite(const std::filesystem::path& file, std::size_t limit) {
    // Reached as the write will reach it, and looked at, read and set aside in the folder
    // that walk reached, never by the path again.
    auto place = destination_of(file);
    if (!place) return std::unexpected(place.error());
    // Nothing there: the write makes the file (or says why it cannot).
    if (!place->folder || place->kind == Destination::Kind::Nothing) return Prior{};
    Prior prior;
    // Asked before reading: read_whole_at would fail on such a file, and that error returns below
    // without moving it aside. A file of exactly `limit` bytes still passes.
    if (place->kind == Destination::Kind::File && static_cast<std::uint64_t>(place->found.st_size) > limit) {
        prior.damage = fmt::format("larger than {} MiB", limit >> 20);
    } else {
        auto text = read_whole_at(place->folder->fd(), place->name, limit, place->descriptor_link);
        // A failed read is not taken as damage: the file stays where it is.
        if (!text) return std::unexpected(text.error());
        if (blank(*text)) return prior;
        auto object = json_object(*text);
        if (object) {
            prior.object = std::move(*object);
            return prior;
        }
        prior.damage = object.error();
    }
    auto aside = set_aside(*place->folder, place->name);
    if (!aside) return rhombel_core::fail("{}; moving it aside failed: {}", prior.damage, aside.error());
    // Built on the target's folder, since a followed link may stand in another folder than the
    // file that was moved.
    prior.aside = place->target.parent_path() / *aside;
    return prior;
}

}  // namespace rhombel
