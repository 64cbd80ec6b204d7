/*
 * Writes the player's output to a WAV file of stereo 32-bit floats from a thread of its own.
 * tap_start() opens the file, writes a header for no data and returns a ring with the thread that
 * drains it. write_tap() appends what the ring holds and renews the header about once a second, so
 * a file cut off early is still readable up to the last renewal.
 */
#include "rhombel/player/tap.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "rhombel/files/write_whole.hpp"
#include "rhombel/player/output_mode.hpp"
#include "rhombel_core/utf8.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::player {

namespace {

constexpr std::uint32_t HEADER = 44;
// The largest data size the RIFF size field can state after the header.
constexpr std::uint64_t MAX_DATA = 0xFFFFFFFFull - (HEADER - 8);

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Sizes beyond what the format can state are capped. The RIFF size leaves out its own first 8
// bytes: 8000 bytes of data give 8036. A frame is two 4-byte samples, hence the 8 bytes per frame
// and rate * 8 per second.
std::array<unsigned char, HEADER> header(std::uint32_t rate, std::uint64_t data_bytes) {
    std::array<unsigned char, HEADER> h{};
    const auto data = static_cast<std::uint32_t>(std::min(data_bytes, MAX_DATA));
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, data + HEADER - 8);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 3);  // IEEE float
    put16(h.data() + 22, 2);
    put32(h.data() + 24, rate);
    put32(h.data() + 28, rate * 8);
    put16(h.data() + 32, 8);
    put16(h.data() + 34, 32);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, data);
    return h;
}

// Goes back to the end afterwards so that the next samples are appended. If the position cannot be
// read, the old header stays.
void rewrite_header(std::FILE* f, std::uint32_t rate, std::uint64_t data_bytes) {
    const auto h = header(rate, data_bytes);
    if (std::fflush(f) != 0) return;
    const long end = std::ftell(f);
    if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return;
    (void)std::fwrite(h.data(), 1, h.size(), f);
    (void)std::fflush(f);
    (void)std::fseek(f, end, SEEK_SET);
}

void write_tap(std::FILE* f, std::uint32_t rate, const std::shared_ptr<AudioRing>& ring,
               const std::shared_ptr<std::atomic<bool>>& stop) {
    std::vector<float> chunk(8192);
    std::uint64_t written = 0;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const std::size_t got = ring->pop(chunk.data(), chunk.size());
        // The stop flag is looked at only when the ring is empty, so audio already queued is still
        // written.
        if (got == 0) {
            if (stop->load(std::memory_order_acquire)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            // Room is counted in samples and rounded down to an even number, so no frame is split.
            // Once the file is full, keep is 0 and the ring is still drained.
            const std::uint64_t room = (MAX_DATA - written) / 4;
            const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(got, room & ~std::uint64_t{1}));
            written += 4 * std::fwrite(chunk.data(), 4, keep, f);
        }
        if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(1)) {
            rewrite_header(f, rate, written);
            last = std::chrono::steady_clock::now();
        }
    }
    rewrite_header(f, rate, written);
    std::fclose(f);
}

}  // namespace

Tap tap_start(const std::string& path, double rate, std::shared_ptr<std::atomic<bool>> stop) {
    const auto hz = static_cast<std::uint32_t>(std::clamp(rate, 0.0, 4294967295.0));
    // Opened by the writers' rule (open_in_place): its folder is walked to by the judged
    // walk and the file opened relative to it, never through another user's link.
    const auto opened = open_in_place(path);
    errno = 0;
    std::FILE* f = opened ? ::fdopen(*opened, "wb") : nullptr;
    if (opened && f == nullptr) {
        // close() may change errno, which the message below needs.
        const int err = errno;
        ::close(*opened);
        errno = err;
    }
    const auto h = header(hz, 0);
    if (f == nullptr || std::setvbuf(f, nullptr, _IOFBF, 8192) != 0 ||
        std::fwrite(h.data(), 1, h.size(), f) != h.size()) {
        const int err = errno;
        const std::string why = !opened ? opened.error() : std::strerror(err != 0 ? err : EIO);
        std::fprintf(stderr, "the tap %s: %s\n", rhombel_core::one_line(path).c_str(), why.c_str());
        if (f != nullptr) std::fclose(f);
        return {};
    }
    // Four seconds of stereo: 384000 samples at 48000 Hz.
    auto ring = std::make_shared<AudioRing>(static_cast<std::size_t>(2 * frames_floor(4.0, rate)));
    // From here the writer thread owns the file and closes it.
    std::thread writer(
        [f, hz, ring, stop = std::move(stop)] { guarded("tap writer", [&] { write_tap(f, hz, ring, stop); }); });
    return Tap{std::move(ring), std::move(writer)};
}

}  // namespace rhombel::player
