#pragma once
// A long render kept in a file instead of the memory while it is levelled and written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/format.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// A stereo sound in a temporary file of 32-bit floats: the render as it comes, then the
// loudness search's passes (the store of level_stored). The file is made without a name
// in the folder given (Temporary), so that nothing of it stays on any way out, a signal or
// a crash included; where the file system makes no nameless files, it is named in the
// temporaries' own form and unlinked as soon as it is open. Its space comes back when the
// store goes. One thread at a time; blocks on the disk.
class SoundStore final : public rhombel_core::loudness::LevelStore {
public:
    // Frames per block: 65536 (256 KB of one channel).
    static constexpr std::size_t BLOCK_FRAMES = 65536;

    // A new, empty store in `folder` (the current folder when empty, walked as open_folder
    // walks it); the operating system's text when it cannot be made.
    [[nodiscard]] static rhombel_core::Result<std::unique_ptr<SoundStore>> create(
        const std::filesystem::path& folder, std::size_t block_frames = BLOCK_FRAMES);
    // As above, in the folder open at `folder`.
    [[nodiscard]] static rhombel_core::Result<std::unique_ptr<SoundStore>> create(
        std::shared_ptr<const OpenFolder> folder, std::size_t block_frames = BLOCK_FRAMES);
    ~SoundStore() override;
    SoundStore(const SoundStore&) = delete;
    SoundStore& operator=(const SoundStore&) = delete;

    // The next frames of the render (the lists' common length), to the Sound track.
    [[nodiscard]] rhombel_core::Status append(std::span<const float> left, std::span<const float> right);
    // Ends the render: the Sound track keeps its first `kept` frames (at most those
    // appended).
    [[nodiscard]] rhombel_core::Status finish(std::uint64_t kept);

    [[nodiscard]] std::size_t frames() const override { return frames_; }
    [[nodiscard]] std::size_t block_frames() const override { return block_; }
    [[nodiscard]] std::size_t blocks() const { return (frames_ + block_ - 1) / block_; }
    // The frames of block `b`: the last holds what is left.
    [[nodiscard]] std::size_t frames_in(std::size_t b) const { return std::min(block_, frames_ - b * block_); }
    [[nodiscard]] rhombel_core::Status read(Track track, int channel, std::size_t block, std::span<float> x) override;
    [[nodiscard]] rhombel_core::Status write(Track track, int channel, std::size_t block,
                                             std::span<const float> x) override;

    // The writers' reader of a track, its samples multiplied by `scale` where there is one
    // (a float product), a block read at a time. Valid while the store is; read errors
    // come back as they are. Holds a block.
    [[nodiscard]] FrameReader reader(Track track, std::optional<float> scale = {});

private:
    SoundStore(int fd, std::size_t block_frames);
    [[nodiscard]] std::uint64_t offset(Track track, int channel, std::size_t block) const;

    int fd_;
    std::size_t block_;
    std::size_t frames_ = 0;           // the Sound track's frames
    std::uint64_t appended_ = 0;       // frames appended so far
    std::size_t pass_base_ = 0;        // the Pass track's first block, counted from the file's start
    std::vector<float> left_, right_;  // the block being appended
};

}  // namespace rhombel
