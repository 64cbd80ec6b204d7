#pragma once
// A FLAC file encoded on a thread of its own while the sound is still being made.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel {

// Writes a stereo FLAC file as write_flac does (the same bytes for the same frames) from
// frames handed in as they come: an encoder thread takes them from a short queue. The
// owner's calls come from one thread. Dropped without finish(), the stream is abandoned:
// the encoder stops and the file at the path is left as it was.
class FlacStream {
public:
    // Starts the encoder for `path` at `rate` Hz with `bits` (16 or 24) per sample; a thread
    // the system refuses fails here, a rate write_flac refuses at the first add or finish.
    // Allocates.
    [[nodiscard]] static rhombel_core::Result<std::unique_ptr<FlacStream>> start(std::filesystem::path path,
                                                                                 std::uint32_t rate, unsigned bits);
    ~FlacStream();
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

    // The next frames (the lists' common length), copied. Blocks while the queue is full.
    // Once the encoder has failed, returns its failure (write_flac's text) and takes nothing.
    [[nodiscard]] rhombel_core::Status add(std::span<const float> left, std::span<const float> right);

    // Ends the sound and waits for the encoder: the file is whole at its path, or the
    // failure is returned. Only once.
    [[nodiscard]] rhombel_core::Status finish();

private:
    FlacStream(std::filesystem::path path, std::uint32_t rate, unsigned bits);
    // The encoder thread's source: the queued frames in order, 0 once ended.
    rhombel_core::Result<std::size_t> pull(std::span<float> left, std::span<float> right);
    void encode() noexcept;

    struct Chunk {
        std::vector<float> left, right;
    };

    const std::filesystem::path path_;
    const std::uint32_t rate_;
    const unsigned bits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    std::size_t taken_ = 0;   // frames of the front chunk already pulled
    bool ended_ = false;      // no more frames come
    bool abandoned_ = false;  // the owner gave up: the encoder stops without a file
    bool done_ = false;       // the encoder has returned
    std::optional<std::string> failure_;
    std::thread thread_;
};

}  // namespace rhombel
