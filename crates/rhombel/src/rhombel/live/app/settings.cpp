#include "rhombel/live/app/settings.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rhombel/desktop/known_folder.hpp"
#include "rhombel/files/read_whole.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/files/json_read.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

std::optional<nlohmann::json> read_object(const std::filesystem::path& path) {
    auto text = read_whole(path.string(), MAX_SETTINGS_BYTES);
    if (!text || !rhombel_core::valid_utf8(*text)) return std::nullopt;
    auto value = parse_json(*text);  // refuses a byte-order mark
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

}  // namespace

void keep_setting(const std::filesystem::path& path, std::string_view key, std::string_view value) {
    nlohmann::json object = read_object(path).value_or(nlohmann::json::object());
    object[std::string(key)] = std::string(value);
    const auto version = object.find("version");
    const bool whole =
        version != object.end() && version->is_number_integer() &&
        (version->is_number_unsigned() ? version->get<std::uint64_t>() >= 1 : version->get<std::int64_t>() >= 1);
    if (!whole) object["version"] = 1;
    std::string bytes;
    bytes.reserve(128);
    bytes = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto s = write_whole(path, bytes); !s)
        std::fputs(fmt::format("settings {}: {}\n", path.string(), s.error()).c_str(), stderr);
}

std::optional<std::string> setting(const std::filesystem::path& path, std::string_view key) {
    const auto object = read_object(path);
    if (!object) return std::nullopt;
    const auto it = object->find(std::string(key));
    if (it == object->end() || !it->is_string()) return std::nullopt;
    std::string text = it->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> default_settings_path() {
    const auto folder = desktop::known_folder(false);
    if (!folder) return std::nullopt;
    return *folder / "Ferrowick" / std::string(product::current().name) / "settings.json";
}

}  // namespace rhombel::live
