#pragma once
// One piece of the compare tool with its versions, and how the paths of the command line
// become pieces.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel::compare {

struct Version {
    std::string name;            // shown for the version
    std::filesystem::path path;  // as typed, or as found in a folder
};

// A piece: its name (shown, compared with MIDI file names, written into marks) and its
// versions in file order. `midi_file` is set only when the piece got its "MIDI out"
// version, which is then the last version and has that path.
struct Set {
    std::string name;
    std::vector<Version> versions;
    std::optional<std::filesystem::path> midi_file;
};

// The audio files of `paths` in command-line order: a folder gives its ".wav" and ".flac"
// files (any case) sorted by name in byte order, a file is taken as typed. Fails with
// "{path}: {reason}" for a folder that cannot be listed, "{path}: not found", or "give at
// least two audio files (or a folder holding them)". Main thread; reads the disk.
[[nodiscard]] rhombel_core::Result<std::vector<std::filesystem::path>> collect(
    const std::vector<std::filesystem::path>& paths);

// The pieces of a file list: names "{piece}_{number}_{rest}" make pieces and versions
// when every file has one and every piece gets two versions at least; otherwise one piece
// "files" with every file named by its stem. Never fails.
[[nodiscard]] std::vector<Set> group(const std::vector<std::filesystem::path>& files);

// The MIDI file beside the piece's first version: the ".mid"/".midi" file whose stem is
// the piece name (ASCII case ignored), else the only MIDI file there, else none.
[[nodiscard]] std::optional<std::filesystem::path> find_midi(const Set& set);

// Gives every piece with a MIDI file (found by find_midi, pieces in order) its "MIDI
// out" version when some name of `ports` contains `wanted` (both lower-cased); returns the
// starting status text: empty, or the notice that no port matches when a piece has a MIDI
// file but no port does.
[[nodiscard]] std::string add_midi_out(std::vector<Set>& sets, std::string_view wanted,
                                       const std::vector<std::string>& ports);

}  // namespace rhombel::compare
