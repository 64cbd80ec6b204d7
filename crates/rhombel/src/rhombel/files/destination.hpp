#pragma once
// What a path that a user gave for a file to write names, by the one rule that every
// writer of such a path follows (write_whole.hpp writes by it): a device or a named pipe
// is written into, never replaced; a symbolic link is followed and the file it names is
// written whole; a file that is replaced keeps its permissions; and nothing is renamed
// over what is not a regular file (a folder, a socket).
//
// The walk that judges the path ends at an open descriptor of the folder that holds the
// file, and a writer does everything after it relative to that descriptor, never by the
// path again: a link swapped in on the way once the walk has passed is not followed.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "rhombel_core/judged_walk.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// The walk and the folder it holds open (rhombel_core/judged_walk.hpp), shared with the
// sound engine's cache.
using rhombel_core::open_folder;
using rhombel_core::OpenFolder;

// Where a writer writes: a path walked from the root or the working folder, or a path
// (a name, most often) walked from a folder that a walk has already reached and holds
// open, so that a writer working in a folder it judged once never walks to it again.
struct FileAt {
    // A path: anything a std::filesystem::path is made from.
    template <class Path>
    requires std::is_constructible_v<std::filesystem::path, const Path&> FileAt(const Path& given)
        : path(given) {}  // NOLINT(google-explicit-constructor): a path is a place
    FileAt(std::shared_ptr<const OpenFolder> in, std::filesystem::path below)
        : folder(std::move(in)), path(std::move(below)) {}

    std::shared_ptr<const OpenFolder> folder;  // none: `path` is walked from the root or the working folder
    std::filesystem::path path;
};

struct Destination {
    enum class Kind : std::uint8_t {
        Nothing,  // nothing there yet: a new file is made
        File,     // a regular file, replaced whole
        Stream,   // a device or a named pipe, written into
        Folder,   // refused: "Is a directory"
        Other,    // a socket or the like, refused: "not a regular file"
    };
    Kind kind = Kind::Nothing;
    std::filesystem::path target;  // the path given, or the one its links lead to
    bool through_link = false;     // the path given is a link
    struct stat found {};          // what is at `target` (links followed), when anything is
    // The folder that holds `target`, open; none where a part of the way is missing or
    // is no folder (`missing` then says which: ENOENT or ENOTDIR).
    std::shared_ptr<const OpenFolder> folder;
    int missing = 0;
    std::string name;              // the target's name in `folder`
    bool descriptor_link = false;  // `name` is a descriptor's link in /proc, opened through
};

// Where `given` leads, walked from its folder where it has one. Links are followed one at
// a time by the judged walk's rule (judged_walk.hpp), whether a link names the file or a
// folder on the way to it: a link in a sticky folder that everyone may write only when it
// belongs to the caller or to the folder's owner, another account's link only to that
// account's own folders and file, at most 40 in a row ("Permission denied", "Too many
// levels of symbolic links"); a descriptor's link in /proc that names no path (a pipe's
// "pipe:[n]") ends the walk, and a writer opening it keeps to what it found there. With
// `make_folders`, the missing folders of the path given are made on the way (0777 less
// the umask), never those of where a link of the file points. The error is the system's
// text. Any thread; looks at the file system, and changes it only to make those folders.
[[nodiscard]] rhombel_core::Result<Destination> destination_of(const FileAt& given, bool make_folders = false);

// The one-line reason a writer refuses a destination of kind Folder or Other; empty for
// the kinds that are written. Any thread.
[[nodiscard]] std::string refusal_of(Destination::Kind kind);

// Test hook: called by a writer once it has judged its destination and written the file,
// just before it looks at the target again and puts the file in its place.
inline std::atomic<void (*)()> BEFORE_PLACING{nullptr};

}  // namespace rhombel
