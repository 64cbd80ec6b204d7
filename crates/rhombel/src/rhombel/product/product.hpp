#pragma once
// The product record: the static facts each deliverable's entry makes current once at
// start, read by titles, folder names, help texts, the preset code and the OSC server.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace rhombel::product {

// Texts joined into one constant when the program is compiled.
template <const std::string_view&... parts>
class Joined {
    static constexpr auto chars = [] {
        std::array<char, (parts.size() + ... + 1)> joined{};
        auto at = joined.begin();
        ((at = std::copy(parts.begin(), parts.end(), at)), ...);
        return joined;
    }();

public:
    static constexpr std::string_view text{chars.data(), chars.size() - 1};
};

// The maker's web domain, the one every address of the maker's is made from; the song
// videos show it as it stands.
inline constexpr std::string_view MAKER_DOMAIN = "ferrowick.com";

namespace address_parts {
inline constexpr std::string_view HTTPS = "https://";
inline constexpr std::string_view SLASH = "/";
inline constexpr std::string_view SUPPORT = "support@";
inline constexpr std::string_view HELP = "help/rhombel/";
}  // namespace address_parts

// The maker's site (the About box, the plug-in's factory record), its support address
// (the factory record) and the online user guide (DRUMS.help_url).
inline constexpr std::string_view MAKER_SITE = Joined<address_parts::HTTPS, MAKER_DOMAIN, address_parts::SLASH>::text;
inline constexpr std::string_view SUPPORT_EMAIL = Joined<address_parts::SUPPORT, MAKER_DOMAIN>::text;
inline constexpr std::string_view HELP_URL = Joined<MAKER_SITE, address_parts::HELP>::text;

struct Product {
    std::string_view name;                                   // window titles, folder names, texts naming the product
    std::string_view cli_name;                               // the command-line tool's name
    std::string_view help_url;                               // the online user guide
    std::string_view description;                            // the one-paragraph description
    std::string_view default_preset;                         // the name the preset "default" is shown under
    std::span<const std::string_view> former_default_names;  // the default preset's former names, in order
    std::string_view default_description;                    // the default preset's one-line description
    // (parameter name, value) pairs set on the preset "default", in order.
    std::span<const std::pair<std::string_view, double>> default_overrides;
    std::uint16_t osc_port = 0;  // the OSC port used when none is given
};

// This program's own record: "Rhombel", default preset "Vororor Ida" (formerly
// "First Kit"), no default overrides, OSC port 9317.
extern const Product DRUMS;

// Makes a record current; the first call wins, later calls change nothing. Any thread.
void set_current(const Product& product) noexcept;

// The record in force: the one set, else DRUMS. Any thread; wait-free.
[[nodiscard]] const Product& current() noexcept;

}  // namespace rhombel::product
