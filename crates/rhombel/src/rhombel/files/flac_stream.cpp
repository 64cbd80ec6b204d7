/*
 * Runs write_flac_pulled on a thread of its own and feeds it from a bounded queue. add pushes
 * copied frames and pull, called back on the encoder thread, copies them out; one mutex guards the
 * queue and the flags, and one condition variable serves both the wait for room and the wait for
 * sound. The owner calls start, then add as often as it needs, then finish; ended_, abandoned_ and
 * done_ tell a waiting side why to stop.
 */
#include "rhombel/files/flac_stream.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "rhombel/files/write_flac.hpp"
#include "rhombel/threads/guard.hpp"

namespace rhombel {
namespace {

// Chunks the queue holds before add waits: a few seconds of sound, so that neither side
// waits on the other's every step.
constexpr std::size_t QUEUED = 8;

}  // namespace

FlacStream::FlacStream(std::filesystem::path path, std::uint32_t rate, unsigned bits)
    : path_(std::move(path)), rate_(rate), bits_(bits) {}

rhombel_core::Result<std::unique_ptr<FlacStream>> FlacStream::start(std::filesystem::path path, std::uint32_t rate,
                                                                    unsigned bits) {
    std::unique_ptr<FlacStream> stream(new FlacStream(std::move(path), rate, bits));
    try {
        // The raw pointer stays good because the object sits on the heap, does not move when its
        // unique_ptr does, and joins the thread before it is destroyed.
        stream->thread_ = std::thread([s = stream.get()] { s->encode(); });
    } catch (const std::system_error& e) {
        return rhombel_core::fail("cannot start the FLAC encoder: {}", e.what());
    }
    return stream;
}

FlacStream::~FlacStream() {
    // Nothing is left to stop after finish has joined the thread, or when the thread never
    // started.
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FlacStream::encode() noexcept {
    guarded("flac encoder", [this] {
        auto written = write_flac_pulled(
            path_, rate_, [this](std::span<float> l, std::span<float> r) { return pull(l, r); }, bits_);
        const std::lock_guard lock(mutex_);
        if (!written) failure_ = written.error();
        done_ = true;
    });
    {
        // A body that threw has reported itself; the owner still learns the encoder ended.
        const std::lock_guard lock(mutex_);
        if (!done_) failure_ = "FLAC encoding failed: the encoder stopped";
        done_ = true;
    }
    changed_.notify_all();
}

rhombel_core::Result<std::size_t> FlacStream::pull(std::span<float> left, std::span<float> right) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return abandoned_ || ended_ || !queue_.empty(); });
    if (abandoned_) return rhombel_core::fail_text("abandoned");
    // Past the wait and the check above, an empty queue means ended_; frames queued before the end
    // are handed out first.
    if (queue_.empty()) return std::size_t{0};
    Chunk& front = queue_.front();
    // A request never spans two chunks: a chunk of 1000 frames asked for 400 at a time gives 400,
    // 400 and 200, and the next call starts on the following chunk.
    const std::size_t n = std::min(std::min(left.size(), right.size()), front.left.size() - taken_);
    std::copy_n(front.left.begin() + static_cast<std::ptrdiff_t>(taken_), n, left.begin());
    std::copy_n(front.right.begin() + static_cast<std::ptrdiff_t>(taken_), n, right.begin());
    taken_ += n;
    if (taken_ == front.left.size()) {
        queue_.pop_front();
        taken_ = 0;
        lock.unlock();
        changed_.notify_all();
    }
    return n;
}

rhombel_core::Status FlacStream::add(std::span<const float> left, std::span<const float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return {};
    // Copied before the lock is taken, so that the allocation does not hold up the encoder.
    Chunk chunk{{left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n)},
                {right.begin(), right.begin() + static_cast<std::ptrdiff_t>(n)}};
    std::unique_lock lock(mutex_);
    // done_ is part of the condition because a stopped encoder empties no more chunks, and a full
    // queue would otherwise block the owner for good.
    changed_.wait(lock, [this] { return done_ || queue_.size() < QUEUED; });
    if (done_) return rhombel_core::fail_text(failure_.value_or("FLAC encoding failed: the encoder stopped"));
    queue_.push_back(std::move(chunk));
    lock.unlock();
    changed_.notify_all();
    return {};
}

rhombel_core::Status FlacStream::finish() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Read without the lock: the encoder thread, which sets it, has been joined.
    if (failure_) return rhombel_core::fail_text(*failure_);
    return {};
}

}  // namespace rhombel
