#include "rhombel/files/write_flac.hpp"

#include <FLAC/stream_encoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rhombel/files/write_whole.hpp"

namespace rhombel {

namespace {

constexpr std::uint32_t MAX_RATE = 96000;
constexpr std::uint32_t BLOCK_SIZE = 4096;
constexpr std::size_t CHUNK_FRAMES = 65536;

// A 32-bit float sample as an integer code of `scale` full scale (2^23 - 1 or 2^15 - 1):
// clamped to -1..1, scaled in float arithmetic, rounded half away from zero; NaN becomes 0.
std::int32_t to_code(float s, float scale) noexcept {
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    const float scaled = std::round(s * scale);
    if (std::isnan(scaled)) return 0;
    return static_cast<std::int32_t>(scaled);
}

// Where the encoded stream goes, with a position for libFLAC's seek and tell callbacks (it
// seeks back at the end to fill in STREAMINFO): a list in memory, or an open file.
struct Sink {
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    int fd = -1;     // the file written into, or -1 for memory
    int failed = 0;  // the errno of a failed file step
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], std::size_t count,
                                        std::uint32_t, std::uint32_t, void* data) {
    auto* m = static_cast<Sink*>(data);
    if (m->fd >= 0) {
        m->failed = write_all(m->fd, std::string_view(reinterpret_cast<const char*>(buffer), count));
        return m->failed == 0 ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    try {
        if (m->position + count > m->bytes.size()) m->bytes.resize(m->position + count);
    } catch (const std::bad_alloc&) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    std::copy(buffer, buffer + count, m->bytes.begin() + static_cast<std::ptrdiff_t>(m->position));
    m->position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* m = static_cast<Sink*>(data);
    if (m->fd >= 0) {
        if (::lseek(m->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            m->failed = errno;
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    if (offset > m->bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    m->position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    auto* m = static_cast<Sink*>(data);
    if (m->fd >= 0) {
        const off_t at = ::lseek(m->fd, 0, SEEK_CUR);
        if (at < 0) {
            m->failed = errno;
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        }
        *offset = static_cast<FLAC__uint64>(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
    *offset = m->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The failure of the encoder `e`: the operating system's text where a file step failed.
std::string why(FLAC__StreamEncoder* e, const Sink& out) {
    if (out.failed != 0) return std::generic_category().message(out.failed);
    return fmt::format("FLAC encoding failed: {}", FLAC__stream_encoder_get_resolved_state_string(e));
}

struct EncoderDelete {
    void operator()(FLAC__StreamEncoder* e) const noexcept { FLAC__stream_encoder_delete(e); }
};

// A rate the writer refuses, checked before anything is written.
rhombel_core::Status check_rate(std::uint32_t rate) {
    if (rate > MAX_RATE)
        return rhombel_core::fail("FLAC encoding failed: the sample rate {} Hz is above {} Hz", rate, MAX_RATE);
    return {};
}

// The frames to encode and where they come from: `frames` of them from `read`, or, with
// `pull`, as many as it gives before it gives none (`frames` then only the estimate the
// stream starts with; the encoder puts the real count in STREAMINFO at the end either way).
struct Source {
    std::size_t frames = 0;
    std::uint32_t rate = 0;
    const FrameReader* read = nullptr;
    const FramePuller* pull = nullptr;
};

// Encodes `in` into `out`, the encoder seeking back at the end to complete STREAMINFO.
rhombel_core::Status encode(const Source& in, unsigned bits, Sink& out) {
    if (bits != 16 && bits != 24) rhombel_core::abort_with("write_flac: bits must be 16 or 24");
    const float scale = bits == 16 ? 32767.0f : 8388607.0f;
    if (auto rate = check_rate(in.rate); !rate) return rate;
    const std::size_t frames = in.frames;

    std::unique_ptr<FLAC__StreamEncoder, EncoderDelete> enc(FLAC__stream_encoder_new());
    if (!enc) return rhombel_core::fail_text("FLAC encoding failed: out of memory");
    FLAC__StreamEncoder* e = enc.get();
    bool ok = FLAC__stream_encoder_set_channels(e, 2) && FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
              FLAC__stream_encoder_set_sample_rate(e, in.rate) && FLAC__stream_encoder_set_compression_level(e, 5) &&
              FLAC__stream_encoder_set_blocksize(e, BLOCK_SIZE) &&
              FLAC__stream_encoder_set_total_samples_estimate(e, frames);
    if (!ok) return rhombel_core::fail("FLAC encoding failed: {}", FLAC__stream_encoder_get_resolved_state_string(e));

    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(e, on_write, on_seek, on_tell, nullptr, &out);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) return rhombel_core::fail_text(why(e, out));
        return rhombel_core::fail("FLAC encoding failed: {}", FLAC__StreamEncoderInitStatusString[init]);
    }

    const std::size_t most = in.pull != nullptr ? CHUNK_FRAMES : std::min(frames, CHUNK_FRAMES);
    std::vector<FLAC__int32> chunk(2 * most);
    std::vector<float> left(most), right(most);
    for (std::size_t at = 0; in.pull != nullptr || at < frames;) {
        std::size_t n = 0;
        if (in.pull != nullptr) {
            const auto got = (*in.pull)(std::span(left), std::span(right));
            if (!got) {
                FLAC__stream_encoder_finish(e);
                return std::unexpected(got.error());
            }
            n = std::min(*got, most);
            if (n == 0) break;
        } else {
            n = std::min(CHUNK_FRAMES, frames - at);
            if (auto got = (*in.read)(at, std::span(left).first(n), std::span(right).first(n)); !got) {
                FLAC__stream_encoder_finish(e);
                return got;
            }
        }
        at += n;
        for (std::size_t i = 0; i < n; ++i) {
            chunk[2 * i] = to_code(left[i], scale);
            chunk[2 * i + 1] = to_code(right[i], scale);
        }
        if (!FLAC__stream_encoder_process_interleaved(e, chunk.data(), static_cast<std::uint32_t>(n))) {
            std::string failed = why(e, out);
            FLAC__stream_encoder_finish(e);
            return rhombel_core::fail_text(std::move(failed));
        }
    }
    if (!FLAC__stream_encoder_finish(e) || out.failed != 0) return rhombel_core::fail_text(why(e, out));
    return {};
}

// The file always declares the fixed block size: the minimum block size (bytes 8-9)
// takes the maximum's value (bytes 10-11), also when the last block is shorter.
void fix_block_size(std::span<unsigned char> b) {
    if (b.size() >= 12 && std::string_view(reinterpret_cast<const char*>(b.data()), 4) == "fLaC" &&
        (b[4] & 0x7F) == 0) {
        b[8] = b[10];
        b[9] = b[11];
    }
}

// Encodes into the open file `fd`. A plain file takes the stream straight away (the encoder
// seeks back at the end to complete STREAMINFO) and has its block size fixed in place; a
// device or a pipe, which cannot be sought back in, gets the stream built whole in memory.
rhombel_core::Status encode_into(const Source& render, unsigned bits, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Sink out;
        if (auto encoded = encode(render, bits, out); !encoded) return encoded;
        fix_block_size(out.bytes);
        const int failed =
            write_all(fd, std::string_view(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size()));
        if (failed != 0) return rhombel_core::fail_text(std::generic_category().message(failed));
        return {};
    }
    Sink out;
    out.fd = fd;
    if (auto encoded = encode(render, bits, out); !encoded) return encoded;
    std::array<unsigned char, 12> head{};
    const ::ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 0) return rhombel_core::fail_text(std::generic_category().message(errno));
    if (static_cast<std::size_t>(got) < head.size()) return {};
    fix_block_size(head);
    if (::pwrite(fd, head.data() + 8, 2, 8) != 2)
        return rhombel_core::fail_text(std::generic_category().message(errno == 0 ? EIO : errno));
    return {};
}

}  // namespace

rhombel_core::Status write_flac(const FileAt& path, const rhombel_core::render::Rendered& render, unsigned bits) {
    const FrameReader read = [&](std::size_t at, std::span<float> left,
                                 std::span<float> right) -> rhombel_core::Status {
        std::copy_n(render.left.begin() + static_cast<std::ptrdiff_t>(at), left.size(), left.begin());
        std::copy_n(render.right.begin() + static_cast<std::ptrdiff_t>(at), right.size(), right.begin());
        return {};
    };
    return write_flac(path, std::min(render.left.size(), render.right.size()), render.rate, read, bits);
}

rhombel_core::Status write_flac(const FileAt& path, std::uint64_t frames, std::uint32_t rate, const FrameReader& read,
                                unsigned bits) {
    if (auto checked = check_rate(rate); !checked) return checked;
    const Source in{static_cast<std::size_t>(frames), rate, &read, nullptr};
    // The writer does not make folders: a missing one fails as opening the file would.
    return write_file_by(path, [&](int fd) { return encode_into(in, bits, fd); });
}

rhombel_core::Status write_flac_pulled(const FileAt& path, std::uint32_t rate, const FramePuller& pull, unsigned bits) {
    if (auto checked = check_rate(rate); !checked) return checked;
    const Source in{0, rate, nullptr, &pull};
    return write_file_by(path, [&](int fd) { return encode_into(in, bits, fd); });
}

}  // namespace rhombel
