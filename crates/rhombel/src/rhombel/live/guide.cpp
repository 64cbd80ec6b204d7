#include "rhombel/live/guide.hpp"

#include <cstdlib>

#include <unistd.h>
#include <string_view>

#include <fmt/format.h>

#include "rhombel/desktop/shell.hpp"

namespace rhombel::live::guide {
namespace fs = std::filesystem;
namespace {

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string without_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::optional<fs::path> starting_path(bool host) {
    std::error_code ec;
    if (!host) {
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (ec || self.empty()) return std::nullopt;
        return self;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            const fs::path candidate = fs::path(std::string(dir)) / "rhombel";
            if (regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate, ec);
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

rhombel_core::Result<fs::path> find(const std::optional<fs::path>& start, const product::Product& product) {
    if (!start || start->empty() || !start->has_parent_path() || start->parent_path() == *start)
        return rhombel_core::fail("no installed {} was found", product.name);
    const fs::path folder = start->parent_path();
    const fs::path beside = folder / "help" / "index.html";
    if (regular_file(beside)) return beside;
    // An installed program: <prefix>/bin/rhombel and <prefix>/share/rhombel/help.
    const fs::path shared = folder.parent_path() / "share" / "rhombel" / "help" / "index.html";
    if (folder.has_parent_path() && regular_file(shared)) return shared;
    return rhombel_core::fail("no help/index.html in {}", folder.string());
}

std::string guide(const std::optional<fs::path>& start, const product::Product& product,
                  const std::function<rhombel_core::Status(const std::string&)>& open) {
    const auto file = find(start, product);
    if (!file) {
        const std::string address(product.help_url);
        if (const auto opened = open(address); !opened)
            return fmt::format("Can't open the user guide: {}. It's at {}", without_stops(opened.error()), address);
        return fmt::format("The user guide isn't installed beside {} ({}), so the online guide is opening: {}",
                           product.name, file.error(), address);
    }
    if (const auto opened = open(file->string()); !opened)
        return fmt::format("Can't open the user guide: {}. It's at {}", without_stops(opened.error()),
                           product.help_url);
    return fmt::format("The user guide is opening in your browser: {}", file->string());
}

std::string open_guide(bool host) {
    return guide(starting_path(host), product::current(),
                 [](const std::string& target) { return desktop::open(target); });
}

}  // namespace rhombel::live::guide
