/*
 * Keeps stereo sound in a temporary file, holding only about a block of it in memory. append
 * collects frames and writes each full block; finish writes the rest and fixes the length and
 * where the Pass track begins. reader then gives functions that fetch frame ranges from either
 * track through a one-block cache. Both tracks share one descriptor, and offset decides where a
 * block lies. finish has to come after the last append and before the Pass track is used, since it
 * sets pass_base_.
 */
#include "rhombel/files/sound_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "rhombel/files/temporary.hpp"

namespace rhombel {
namespace {

std::string os_text(int error) { return std::generic_category().message(error); }

}  // namespace

rhombel_core::Result<std::unique_ptr<SoundStore>> SoundStore::create(const std::filesystem::path& folder,
                                                                     std::size_t block_frames) {
    auto open = open_folder(folder);
    if (!open) return std::unexpected(open.error());
    return create(std::move(*open), block_frames);
}

rhombel_core::Result<std::unique_ptr<SoundStore>> SoundStore::create(std::shared_ptr<const OpenFolder> folder,
                                                                     std::size_t block_frames) {
    // A size of zero would divide by zero in append and reader, so it is stopped before a store
    // exists.
    if (block_frames == 0 || block_frames % 256 != 0) rhombel_core::abort_with("SoundStore: blocks of 256 frames");
    auto file = Temporary::make(std::move(folder), 0600);
    if (!file) return std::unexpected(file.error());
    // The store needs no name: a named one goes at once, and the descriptor is kept.
    const int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return rhombel_core::fail_text(os_text(errno));
    return std::unique_ptr<SoundStore>(new SoundStore(fd, block_frames));
}

SoundStore::SoundStore(int fd, std::size_t block_frames) : fd_(fd), block_(block_frames) {
    left_.reserve(block_);
    right_.reserve(block_);
}

SoundStore::~SoundStore() { ::close(fd_); }

std::uint64_t SoundStore::offset(Track track, int channel, std::size_t block) const {
    const std::uint64_t first = track == Track::Pass ? pass_base_ : 0;
    // Each block number holds left, then right, each given a full block's room even when filled in
    // part. With blocks of 256 frames and pass_base_ 3, Pass block 0 of channel 1 starts at (3 * 2
    // + 1) * 256 * 4 = 7168 bytes.
    return ((first + block) * 2 + static_cast<std::uint64_t>(channel)) * block_ * sizeof(float);
}

rhombel_core::Status SoundStore::read(Track track, int channel, std::size_t block, std::span<float> x) {
    auto* at = reinterpret_cast<char*>(x.data());
    std::size_t left = x.size_bytes();
    auto from = static_cast<off_t>(offset(track, channel, block));
    while (left > 0) {
        // A read may give fewer bytes than asked for, so the loop goes on from where it stopped.
        const ::ssize_t got = ::pread(fd_, at, left, from);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return rhombel_core::fail_text(os_text(errno));
        if (got == 0) return rhombel_core::fail_text(os_text(EIO));  // the file was cut short
        at += got;
        left -= static_cast<std::size_t>(got);
        from += got;
    }
    return {};
}

rhombel_core::Status SoundStore::write(Track track, int channel, std::size_t block, std::span<const float> x) {
    const auto* at = reinterpret_cast<const char*>(x.data());
    std::size_t left = x.size_bytes();
    auto to = static_cast<off_t>(offset(track, channel, block));
    while (left > 0) {
        const ::ssize_t put = ::pwrite(fd_, at, left, to);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return rhombel_core::fail_text(os_text(errno));
        at += put;
        left -= static_cast<std::size_t>(put);
        to += put;
    }
    return {};
}

rhombel_core::Status SoundStore::append(std::span<const float> left, std::span<const float> right) {
    // Frames past the end of the shorter channel are dropped, to keep the two in step.
    std::size_t n = std::min(left.size(), right.size());
    std::size_t from = 0;
    while (n > 0) {
        const std::size_t m = std::min(n, block_ - left_.size());
        left_.insert(left_.end(), left.begin() + static_cast<std::ptrdiff_t>(from),
                     left.begin() + static_cast<std::ptrdiff_t>(from + m));
        right_.insert(right_.end(), right.begin() + static_cast<std::ptrdiff_t>(from),
                      right.begin() + static_cast<std::ptrdiff_t>(from + m));
        from += m;
        n -= m;
        appended_ += m;
        if (left_.size() == block_) {
            // appended_ already counts this block: with 256 frames a block, the second fills at
            // 512, and 511 / 256 gives 1.
            const auto b = static_cast<std::size_t>((appended_ - 1) / block_);
            if (auto s = write(Track::Sound, 0, b, left_); !s) return s;
            if (auto s = write(Track::Sound, 1, b, right_); !s) return s;
            left_.clear();
            right_.clear();
        }
    }
    return {};
}

rhombel_core::Status SoundStore::finish(std::uint64_t kept) {
    if (!left_.empty()) {
        // The last block is not full, so nothing is subtracted: after 600 frames in blocks of 256,
        // 88 are left and 600 / 256 gives 2.
        const auto b = static_cast<std::size_t>(appended_ / block_);
        if (auto s = write(Track::Sound, 0, b, left_); !s) return s;
        if (auto s = write(Track::Sound, 1, b, right_); !s) return s;
        left_ = {};
        right_ = {};
    }
    frames_ = static_cast<std::size_t>(std::min(kept, appended_));
    pass_base_ = blocks();
    return {};
}

FrameReader SoundStore::reader(Track track, std::optional<float> scale) {
    const std::size_t block = block_;
    // The block last read, shared by the reader's copies.
    struct Loaded {
        std::vector<float> left, right;
        std::size_t at;
    };
    // blocks() lies past the last block number, so the first call loads.
    auto loaded = std::make_shared<Loaded>(Loaded{std::vector<float>(block), std::vector<float>(block), blocks()});
    // Holds `this`, so the store must outlive the reader and its copies. The frames asked for must
    // lie within the stored ones, and `r` must be as long as `l`. With blocks of 256, 100 frames
    // from 200 come as 56 out of block 0 and 44 out of block 1. A block rewritten while loaded is
    // not read again until another has taken its place.
    return [this, track, scale, block, loaded](std::size_t at, std::span<float> l,
                                               std::span<float> r) -> rhombel_core::Status {
        for (std::size_t i = 0; i < l.size();) {
            const std::size_t b = (at + i) / block;
            if (b != loaded->at) {
                const std::size_t m = frames_in(b);
                if (auto s = read(track, 0, b, std::span(loaded->left.data(), m)); !s) return s;
                if (auto s = read(track, 1, b, std::span(loaded->right.data(), m)); !s) return s;
                loaded->at = b;
            }
            const std::size_t from = (at + i) % block;
            const std::size_t n = std::min(l.size() - i, frames_in(b) - from);
            std::copy_n(loaded->left.begin() + static_cast<std::ptrdiff_t>(from), n,
                        l.begin() + static_cast<std::ptrdiff_t>(i));
            std::copy_n(loaded->right.begin() + static_cast<std::ptrdiff_t>(from), n,
                        r.begin() + static_cast<std::ptrdiff_t>(i));
            i += n;
        }
        // Scaling touches the caller's frames only; the loaded block stays as stored for the next
        // call.
        if (scale)
            for (auto ch : {l, r})
                for (float& v : ch) v *= *scale;
        return {};
    };
}

}  // namespace rhombel
