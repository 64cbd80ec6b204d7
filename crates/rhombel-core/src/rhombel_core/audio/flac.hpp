#pragma once
// FLAC files through libFLAC, with the stream's metadata checked by our own reader first.
#include <cstdint>
#include <span>

#include "rhombel_core/audio/decoded.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::audio {

// Decodes a FLAC file's bytes to stereo (see `stereo`) at the STREAMINFO sample rate,
// integer samples scaled by 2^-(bits - 1). A malformed stream fails with "Ill-formed FLAC
// stream: {reason}", an unsupported feature with "A currently unsupported feature of the
// FLAC format was encountered: {reason}", a stream cut short before its first sample
// with "Expected more bytes." (or "Expected one more byte."), sound beyond what a WAV
// file could hold (4 GiB at the stream's sample width) with "the decoded sound is larger
// than a WAV file can hold (4 GiB)". A fault after the first decoded sample ends decoding
// there without a failure: the frames before it are the result, `stopped` the fault (or
// "the stream ends before its stated length" when it ends early without one). Any thread; memory in proportion to the decoded sound, never to the lengths
// the metadata states.
[[nodiscard]] Result<Decoded> flac(std::span<const std::uint8_t> bytes);

}  // namespace rhombel_core::audio
