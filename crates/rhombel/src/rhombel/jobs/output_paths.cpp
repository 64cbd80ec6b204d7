#include "rhombel/jobs/output_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "rhombel/files/destination.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

// What the system says of a folder given where a file is to be written, as the writers
// themselves would say it.
std::string folder_said() { return std::generic_category().message(EISDIR); }

// What a path names, as far as telling two paths apart needs.
struct Place {
    std::filesystem::path normal;  // absolute and lexically normal
    bool exists = false;
    bool folder = false;
    bool stream = false;           // a device or a pipe: written into, never replaced
    std::filesystem::path target;  // where its links lead
    dev_t device = 0;
    ino_t inode = 0;
};

Place place_of(const std::filesystem::path& path) {
    Place p;
    std::error_code ec;
    p.normal = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) p.normal = path.lexically_normal();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        p.exists = true;
        p.device = st.st_dev;
        p.inode = st.st_ino;
    }
    // What the writers make of it, by their one rule.
    if (const auto d = destination_of(path)) {
        p.folder = d->kind == Destination::Kind::Folder;
        p.stream = d->kind == Destination::Kind::Stream;
        p.target = d->target;
    }
    return p;
}

bool one_file(const Place& a, const Place& b) {
    if (a.stream || b.stream) return false;
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    return a.normal == b.normal;
}

struct File {
    std::string written_as;  // how "cannot write {}" names it
    std::string called;      // how another file's message names it
    Place place;
    std::string path;  // its path as a message shows it
};

}  // namespace

rhombel_core::Status check_render_outputs(const RenderArgs& args) {
    std::vector<File> files;
    const auto file = [](std::string written_as, std::string called, const std::filesystem::path& path) {
        return File{std::move(written_as), std::move(called), place_of(path), rhombel_core::one_line(path.native())};
    };
    files.push_back(file("", "the input file", args.input));
    files.push_back(file(rhombel_core::one_line(args.output.native()), "the audio file", args.output));
    if (args.report) files.push_back(file("report", "the render report", *args.report));
    if (args.load_report) files.push_back(file("load report", "the load report", *args.load_report));

    for (std::size_t i = 1; i < files.size(); ++i) {
        const File& f = files[i];
        if (f.place.folder) {
            // In the writers' words for a folder. The audio file (the first output) is named
            // by its path already; a report by what it is, then its path.
            if (i == 1) return rhombel_core::fail("cannot write {}: {}", f.path, folder_said());
            return rhombel_core::fail("cannot write {}: {}: {}", f.written_as, f.path, folder_said());
        }
        for (std::size_t j = 0; j < i; ++j)
            if (one_file(f.place, files[j].place))
                return rhombel_core::fail("cannot write {}: it is {}", f.written_as, files[j].called);
    }
    return {};
}

rhombel_core::Status check_video_output(const std::filesystem::path& output, const std::filesystem::path& input,
                                        const std::optional<std::filesystem::path>& picture) {
    const std::string shown = rhombel_core::one_line(output.native());
    const Place out = place_of(output);
    if (out.folder) return rhombel_core::fail("cannot write {}: {}", shown, folder_said());
    if (one_file(out, place_of(input))) return rhombel_core::fail("cannot write {}: it is the input file", shown);
    if (picture && one_file(out, place_of(*picture)))
        return rhombel_core::fail("cannot write {}: it is the picture", shown);
    // Anything but a device or a pipe is made in the folder that is to hold it (the folder
    // of the file a link names) and then renamed: that folder must be there (nothing is
    // made for it) and take new files.
    if (out.stream) return {};
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(out.target.empty() ? output : out.target, ec);
    folder = (ec ? out.normal : folder.lexically_normal()).parent_path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return rhombel_core::fail("cannot write {}: {}", shown, std::generic_category().message(errno));
    if (!S_ISDIR(st.st_mode))
        return rhombel_core::fail("cannot write {}: {}", shown, std::generic_category().message(ENOTDIR));
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return rhombel_core::fail("cannot write {}: {}", shown, std::generic_category().message(errno));
    return {};
}

}  // namespace rhombel
