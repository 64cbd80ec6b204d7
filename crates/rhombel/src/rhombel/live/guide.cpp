#include "rhombel/live/guide.hpp"

#include <cstdlib>

#include <unistd.h>
#include <string_view>

#include <fmt/format.h>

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

Opening opening(const std::optional<fs::path>& start, const product::Product& product) {
    Opening o;
    o.address = std::string(product.help_url);
    if (const auto file = find(start, product)) {
        o.target = file->string();
        o.opened = fmt::format("The user guide is opening in your browser: {}", o.target);
    } else {
        o.target = o.address;
        o.opened = fmt::format("The user guide isn't installed beside {} ({}), so the online guide is opening: {}",
                               product.name, file.error(), o.address);
    }
    o.started = fmt::format("Opening the user guide: {}", o.target);
    return o;
}

std::string Opening::answered(const rhombel_core::Status& answer) const {
    if (answer) return opened;
    return fmt::format("Can't open the user guide: {}. It's at {}", without_stops(answer.error()), address);
}

Opening opening(bool host) { return opening(starting_path(host), product::current()); }

}  // namespace rhombel::live::guide
