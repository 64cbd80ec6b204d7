/*
 * Keeps string settings under their keys in one JSON object on disk. A change reads the whole
 * object, sets one key and writes everything back, so the other keys survive. A read parses the
 * file anew, with nothing cached between calls. No lock is taken here, so two changes at once
 * could lose one of them.
 */
#include "rhombel/live/app/settings.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "rhombel/desktop/known_folder.hpp"
#include "rhombel/files/small_json.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {

std::string settings_text(std::optional<nlohmann::json> object, std::string_view key, std::string_view value) {
    nlohmann::json o = object ? std::move(*object) : nlohmann::json::object();
    o[std::string(key)] = std::string(value);
    const auto version = o.find("version");
    // Unsigned numbers are read as such because one above the signed 64-bit range would come out
    // negative. A version of 0, -1, 1.5 or "2" is replaced by 1.
    const bool whole =
        version != o.end() && version->is_number_integer() &&
        (version->is_number_unsigned() ? version->get<std::uint64_t>() >= 1 : version->get<std::int64_t>() >= 1);
    if (!whole) o["version"] = 1;
    // The replace handler turns ill-formed UTF-8 into U+FFFD; the default one would throw.
    return o.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns a text for the user, empty when there is nothing to tell. A failed write goes to stderr
// alone.
std::string keep_setting(const std::filesystem::path& path, std::string_view key, std::string_view value) {
    const std::string shown = rhombel_core::one_line(path.native());
    auto prior = prior_for_rewrite(path, MAX_SETTINGS_BYTES);
    // Without the prior content a write would lose the other settings, so nothing is written.
    if (!prior) {
        std::fputs(fmt::format("settings {}: {}\n", shown, prior.error()).c_str(), stderr);
        return fmt::format("The settings file {} can't be read ({}), so settings aren't kept in it.", shown,
                           prior.error());
    }
    if (auto s = write_whole(path, settings_text(std::move(prior->object), key, value)); !s)
        std::fputs(fmt::format("settings {}: {}\n", shown, s.error()).c_str(), stderr);
    if (!prior->aside) return {};
    return fmt::format("The settings file couldn't be read ({}), so it was moved to {}; the settings start afresh.",
                       prior->damage, rhombel_core::one_line(prior->aside->native()));
}

std::optional<std::string> setting(const std::filesystem::path& path, std::string_view key) {
    const auto object = read_json_object(path, MAX_SETTINGS_BYTES);
    if (!object) return std::nullopt;
    const auto it = object->find(std::string(key));
    // A missing key, a value that isn't a string and an empty string all read as not set.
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
