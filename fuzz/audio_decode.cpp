// Fuzz target: any bytes given to the WAV and FLAC readers are refused with one of their
// texts or read to whole stereo frames, never crash them or make them hold more memory
// than the bytes can stand for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rhombel_core/audio/flac.hpp"
#include "rhombel_core/audio/stereo.hpp"
#include "rhombel_core/audio/wav.hpp"

namespace {

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    const auto w = rhombel_core::audio::wav(bytes);
    if (w) {
        // A sample takes at least one byte, and a mono sample becomes two.
        if (w->samples.size() % 2 != 0 || w->samples.size() > 2 * size) __builtin_trap();
    } else if (!starts(w.error(), "Ill-formed WAVE file: ") && !starts(w.error(), "not supported: ") &&
               w.error() != "Failed to read enough bytes.") {
        __builtin_trap();
    }

    // A frame of silence takes a dozen bytes and decodes to 65535 samples a channel, so
    // the stream is cut to keep each run's sound within a few tens of MB.
    const auto f = rhombel_core::audio::flac(bytes.first(std::min<std::size_t>(size, 1024)));
    if (f) {
        if (f->samples.size() % 2 != 0 || f->rate == 0 || f->rate > 655350) __builtin_trap();
    } else if (!starts(f.error(), "Ill-formed FLAC stream: ") &&
               !starts(f.error(), "A currently unsupported feature of the FLAC format was encountered: ") &&
               f.error() != "Expected more bytes." && f.error() != "Expected one more byte.") {
        __builtin_trap();
    }
    return 0;
}
