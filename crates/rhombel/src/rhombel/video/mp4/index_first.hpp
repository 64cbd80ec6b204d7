#pragma once
// Moving an MP4 file's index (its moov box) ahead of its media data, so that a player can
// start before the whole file has arrived.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel::video::mp4 {

// Adds `amount` to every chunk offset (stco: 32-bit, a sum past 4,294,967,295 fails with
// "the video is too large for its index"; co64: 64-bit, modulo 2^64) inside the bytes of a
// moov box, walking moov, trak, mdia, minf and stbl with 32-bit box sizes only. Returns
// whether the box holds an edit list (edts or elst, not walked). A child box smaller than
// 8 bytes or reaching past its container, or a chunk-offset box too short for its entries,
// fails with "a damaged index". Changes offsets in place, never sizes. Any thread.
[[nodiscard]] rhombel_core::Result<bool> shift(std::span<std::uint8_t> moov, std::uint64_t amount);

// Why a copy of index_first failed, and whether in writing the destination (the system's
// text then) rather than in reading or understanding the source.
struct CopyFailure {
    bool writing = false;
    std::string why;
};

// Copies the MP4 file open at `from` (read by offset, so it may be any open descriptor of
// it) to the one open at `to`, written in order from its current offset, so that a pipe
// or a device may take it: its first moov box goes just before its first mdat box (every
// other moov box left out) and the chunk offsets are raised by the moov box's size; a file
// whose moov already comes first is copied box for box. Trailing bytes too few for a box
// header are dropped. Errors: the system's text for a file that cannot be read or
// written (`writing` set for the destination's); "a damaged box", "no index in the video",
// "no pictures in the video", "the video has an edit list", and the errors of `shift`. Only the moov box is held in
// memory; the rest streams through an 8 KiB buffer. The source is never changed; the
// destination is left as far as written on failure. Blocks on the files; any thread.
[[nodiscard]] std::expected<void, CopyFailure> index_first(int from, int to);

}  // namespace rhombel::video::mp4
