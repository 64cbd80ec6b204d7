#pragma once
// The video job: one MIDI file in, one MP4 video of falling notes with the kit's sound
// saved in a folder, never over an existing file.
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rhombel/touch/touch.hpp"
#include "rhombel/video/draw/look.hpp"
#include "rhombel/video/make/progress.hpp"
#include "rhombel/video/make/sound.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video::make {

struct Job {
    std::filesystem::path midi;    // the song
    std::filesystem::path folder;  // receives the video; made with its parents
    // The path the video is written at instead, by the writers' rule (write_file_by: a
    // file there is replaced whole, a device or a pipe written into); `folder` is then
    // not used. Its folder must be there.
    std::optional<std::filesystem::path> output;
    std::optional<touch::Touch> touch;
    EngineMaker engine;    // the sound of the current layers, called once with 48000
    draw::Look look;       // every painting choice; the title also names the file
    bool hardware = true;  // let a hardware H.264 encoder be tried first
    // Note-ons of these MIDI notes are left out of the sound (the pictures keep them).
    std::bitset<128> left_out_notes;
    // Test hooks: every encode fails at this frame; the job says no H.264 encoder exists.
    std::optional<std::uint64_t> stop_at_frame;
    bool pretend_no_encoder = false;
};

struct Made {
    std::filesystem::path path;  // the saved video
    std::string level;           // the levelling's note
    double length = 0.0;         // seconds: the song plus 3.5 s (end card) or 2.0 s
    double took = 0.0;           // seconds the job took
    bool software = false;       // the hardware run failed and the software run made it
};

// The seconds a video runs past its song's last event: 3.5 with the end card, else 2.
[[nodiscard]] constexpr double ending_seconds(bool end_card) noexcept { return end_card ? 3.5 : 2.0; }

// Refuses a video of `length` seconds (the song and its ending) that is longer than an
// offline render may be (three hours) or not a number: "The video of this song would last
// {h:mm:ss}; videos of up to 3:00:00 can be made." Any thread.
[[nodiscard]] rhombel_core::Status check_length(double length);

// Bytes free for this user on the file system holding `folder`; nothing when unknown.
[[nodiscard]] std::optional<std::uint64_t> free_space(const std::filesystem::path& folder) noexcept;

// The path the video will be saved at: "{stem}_{YYYY-MM-DD}.mp4" in `folder` (the local
// date; the stem is the title with spaces as "_", only letters, digits, "_" and "-" kept,
// cut to its first 160 bytes on a character's boundary, "video" when nothing is left), or
// "{stem}_{date}_{n}.mp4" with n = 2, 3, ... when the file system can report on that path.
[[nodiscard]] std::filesystem::path unused(const std::filesystem::path& folder, const std::string& title);

// Runs the whole job on the calling thread: reads and checks the song (its notes, then
// the video's length against check_length), checks the encoders, makes the folder,
// removes there the temporaries of runs that are gone (remove_stale_temporaries), paints,
// renders and levels the sound, encodes (once more without hardware after a failed
// hardware run) into a file without a name (Temporary), and writes it with its index
// moved to the front: at `output` when the job has one ("cannot write {output}: {why}"
// when it cannot), else under a new name in the folder, never in place of any file (a
// name taken meanwhile moves it to the next free one). Nothing but the video is ever
// named, so a job killed on the way leaves nothing behind; any number of jobs may run at
// once into one folder, in one process or several.
// Writes the progress; a set `cancel` stops it at the next audio block or frame. Every
// failure is one line for the user and leaves no temporary file behind.
[[nodiscard]] rhombel_core::Result<Made> make(Job job, Progress& progress);

}  // namespace rhombel::video::make
