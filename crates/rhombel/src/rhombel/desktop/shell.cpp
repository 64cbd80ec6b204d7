#include "rhombel/desktop/shell.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rhombel/sys/linux/child_process.hpp"
#include "rhombel/sys/linux/os_release.hpp"

#include "rhombel/threads/helpers.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::desktop {
namespace {

namespace fs = std::filesystem;
using rhombel_core::fail;
namespace os = rhombel::sys::linux;

constexpr std::chrono::milliseconds HANDLER_WAIT{2000};

// Asks the file manager over D-Bus to show the file selected. The reason on failure.
rhombel_core::Status show_items(const fs::path& absolute, const std::stop_token& stop) {
    // The address is percent-encoded, so the GVariant text below holds no quote.
    const std::string items = fmt::format("['{}']", file_uri(absolute));
    auto done =
        os::run({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                 "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", items, ""},
                {}, false, stop);
    if (!done) return std::unexpected(done.error());
    if (done->exit_code != 0) return fail("the file manager's ShowItems failed (gdbus exit {})", done->exit_code);
    return {};
}

// The helper thread's part of show_in_folder: the file manager, else xdg-open on the folder,
// watched however long it runs; the answer goes to `result`.
void show_on_thread(const fs::path& absolute, const std::shared_ptr<JobResult<rhombel_core::Status>>& result,
                    const std::stop_token& stop) {
    auto shown = show_items(absolute, stop);
    if (shown || stop.stop_requested()) {
        if (shown) result->put({});
        result->end();
        return;
    }
    std::fprintf(stderr, "Show in folder: %s; with xdg-open on the folder instead\n", shown.error().c_str());
    auto started = os::start_watched({"xdg-open", absolute.parent_path().string()}, [result](int code) {
        if (code == 0)
            result->put({});
        else
            result->put(fail("No file manager answered, and xdg-open could not open the folder (exit {})", code));
        result->end();
    });
    if (!started) {
        result->put(fail("No file manager answered, and xdg-open is missing (sudo apt install xdg-utils)"));
        result->end();
    }
}

// Where show_in_folder starts: the absolute path of a file that is there, or why not.
rhombel_core::Result<fs::path> shown_file(const std::string& path) {
    if (path.empty()) return fail("{}: {}", path, "cannot make an empty path absolute");
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return fail("{}: {}", rhombel_core::one_line(path), ec.message());
    (void)fs::status(absolute, ec);
    if (ec) return fail("{} isn't there any more.", rhombel_core::one_line(absolute.native()));
    return absolute;
}

// xdg-open takes an argument that starts with a hyphen for an option: such a relative path
// is passed as "./" and the path.
std::string opener_argument(const std::string& target) {
    return !target.empty() && target[0] == '-' ? "./" + target : target;
}

}  // namespace

rhombel_core::Status open(const std::string& target) {
    auto code = os::start({"xdg-open", opener_argument(target)}, HANDLER_WAIT);
    if (!code || *code != 0) return fail("Linux could not open {}", rhombel_core::one_line(target));
    return {};
}

std::shared_ptr<JobResult<rhombel_core::Status>> open_watched(const std::string& target) {
    auto result = std::make_shared<JobResult<rhombel_core::Status>>();
    auto started = os::start_watched({"xdg-open", opener_argument(target)}, [result, target](int code) {
        if (code == 0)
            result->put({});
        else
            result->put(fail("Linux could not open {}", rhombel_core::one_line(target)));
    });
    if (!started) result->put(fail("Linux could not open {}", rhombel_core::one_line(target)));
    return result;
}

std::shared_ptr<JobResult<rhombel_core::Status>> show_in_folder(const std::string& path) {
    auto result = std::make_shared<JobResult<rhombel_core::Status>>();
    auto absolute = shown_file(path);
    if (!absolute) {
        result->put(std::unexpected(absolute.error()));
        return result;
    }
    start_helper("show in folder", [absolute = *absolute, result](const std::stop_token& stop) {
        show_on_thread(absolute, result, stop);
    });
    return result;
}

std::string clipboard_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

rhombel_core::Status copy(const std::string& text) {
    // xclip reads the text, then keeps serving the selection from a child of its own;
    // its output goes to /dev/null so that nothing waits on that child.
    auto done = os::run({"xclip", "-selection", "clipboard", "-in"}, clipboard_text(text), false);
    if (!done) return fail("the clipboard: {}", done.error());
    if (done->exit_code != 0) return fail("the clipboard: xclip failed (exit {})", done->exit_code);
    return {};
}

std::string system_line(const fs::path& os_release, const std::string& kernel) {
    const std::string name = os::os_release_value(os_release, "NAME").value_or("Linux");
    auto version = os::os_release_value(os_release, "VERSION");
    if (!version || version->empty()) version = os::os_release_value(os_release, "VERSION_ID");
    const std::string display = version && !version->empty() ? " " + *version : std::string();
    return fmt::format("{}{}, kernel {}", name.empty() ? "Linux" : name, display, kernel.empty() ? "unknown" : kernel);
}

std::string windows_version() {
    std::error_code ec;
    const fs::path file = fs::exists("/etc/os-release", ec) ? "/etc/os-release" : "/usr/lib/os-release";
    return system_line(file, os::kernel_release());
}

std::string file_uri(const fs::path& absolute) {
    std::string out = "file://";
    for (unsigned char c : absolute.string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace rhombel::desktop
