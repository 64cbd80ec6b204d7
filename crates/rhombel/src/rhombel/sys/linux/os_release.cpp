/*
 * Looks up one key in an os-release style file, where the first line with that key decides and its
 * quoting is undone, and asks uname for the kernel's release.
 */
#include "rhombel/sys/linux/os_release.hpp"

#include <sstream>

#include <sys/utsname.h>

#include "rhombel/files/read_whole.hpp"

namespace rhombel::sys::linux {

std::optional<std::string> os_release_value(const std::filesystem::path& file, const std::string& key) {
    const auto text = read_whole(file.string(), 1u << 20);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        // The '=' must follow the key directly, so asking for VERSION does not stop at a
        // VERSION_ID line.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
        std::string raw = line.substr(key.size() + 1);
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
        if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return raw.substr(1, raw.size() - 2);
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
            std::string value;
            for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
                // A backslash gives way to the character after it, so "a\"b" yields a"b; one right
                // before the closing quote has nothing to escape and stays.
                if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
                value += raw[i];
            }
            return value;
        }
        return raw;
    }
    return std::nullopt;
}

std::string kernel_release() {
    utsname u{};
    if (::uname(&u) != 0) return {};
    return u.release;
}

}  // namespace rhombel::sys::linux
