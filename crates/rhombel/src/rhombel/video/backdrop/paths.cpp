/*
 * Decides whether a path may be a backdrop photo and words the refusals. `allowed` goes from what
 * the path says to what the disk says: place first, then extension, then file type and size, and
 * the first failed test picks the message. So a missing local file with the extension "txt" is
 * called unreadable, not gone. The messages take the photo's name from `name_of`.
 */
#include "rhombel/video/backdrop/paths.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "rhombel/sys/linux/drive_kind.hpp"
#include "rhombel/video/text/chars.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::video::backdrop {

namespace {

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

PathKind local_path(const std::string& path) {
    const std::string text = text::lossy_text(path);
    // The limit counts characters of the lossy text, not bytes, while the file system below is
    // asked with the untouched path.
    if (text.empty() || text.front() != '/' || text::chars_of(text).size() > 1000) {
        return PathKind::NotWhole;
    }
    return sys::linux::on_network(path) ? PathKind::Network : PathKind::Local;
}

std::string name_of(const std::string& path) {
    const std::string name = file_name(path);
    return text::lossy_text(name.empty() ? path : name);
}

std::string extension_of(const std::string& path) {
    const std::string name = file_name(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension, so ".png" gives ""; ".." needs its own
    // test because its last dot is at 1.
    if (name == ".." || dot == std::string::npos || dot == 0) {
        return {};
    }
    std::string ext = name.substr(dot + 1);
    if (!rhombel_core::valid_utf8(ext)) {
        return {};
    }
    // Bytes of multi-byte UTF-8 characters lie outside A to Z, so only ASCII letters change.
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext;
}

std::string gone(const std::string& path) {
    return fmt::format("The background picture {} isn't there any more.", rhombel_core::one_line(name_of(path)));
}

std::string too_large(const std::string& path) {
    return fmt::format("The background picture {} is too large. Choose one under 100 megapixels and 50 MB.",
                       rhombel_core::one_line(name_of(path)));
}

std::string unreadable(const std::string& path) {
    return fmt::format("The background picture {} couldn't be read. Choose a JPEG or PNG photo.",
                       rhombel_core::one_line(name_of(path)));
}

std::string on_network(const std::string& path) {
    return fmt::format("The background picture {} is on the network. Copy it to this PC first.",
                       rhombel_core::one_line(name_of(path)));
}

rhombel_core::Status allowed(const std::string& path) {
    switch (local_path(path)) {
        case PathKind::Network: return rhombel_core::fail_text(on_network(path));
        case PathKind::NotWhole: return rhombel_core::fail_text(unreadable(path));
        case PathKind::Local: break;
    }
    const std::string ext = extension_of(path);
    if (ext != "jpg" && ext != "jpeg" && ext != "png") {
        return rhombel_core::fail_text(unreadable(path));
    }
    struct stat info {};
    // `stat` follows links, so a link to a photo passes; a folder gets the same message as a
    // missing file.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return rhombel_core::fail_text(gone(path));
    }
    if (static_cast<std::uint64_t>(info.st_size) > MAX_FILE_BYTES) {
        return rhombel_core::fail_text(too_large(path));
    }
    return {};
}

}  // namespace rhombel::video::backdrop
