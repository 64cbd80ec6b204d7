#include "rhombel_core/audio/wav.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "rhombel_core/audio/stereo.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel_core::audio {
namespace {

constexpr const char* SHORT = "Failed to read enough bytes.";

constexpr std::uint8_t SUBTYPE_PCM[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint8_t SUBTYPE_FLOAT[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::unexpected<std::string> ill_formed_wave(const char* reason) { return fail("Ill-formed WAVE file: {}", reason); }

// A well-formed file whose samples this reader cannot decode: `what` names them.
std::unexpected<std::string> not_supported(const std::string& what) { return fail("not supported: {}", what); }

// The samples of a WAVE format tag that is neither integer nor IEEE float.
std::string compressed(std::uint16_t tag) {
    switch (tag) {
        case 0x0002:
        case 0x0011: return fmt::format("ADPCM samples (WAVE format 0x{:04X})", tag);
        case 0x0006: return fmt::format("A-law samples (WAVE format 0x{:04X})", tag);
        case 0x0007: return fmt::format("mu-law samples (WAVE format 0x{:04X})", tag);
        case 0x0050:
        case 0x0055: return fmt::format("MPEG audio (WAVE format 0x{:04X})", tag);
        default: return fmt::format("samples of WAVE format 0x{:04X}", tag);
    }
}

// Little-endian reads over the file's bytes; a read past the end reads nothing.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool take(std::size_t n, const std::uint8_t*& at) {
        if (bytes_.size() - pos_ < n) return false;
        at = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }
    [[nodiscard]] std::optional<std::uint16_t> u16() {
        const std::uint8_t* p = nullptr;
        if (!take(2, p)) return std::nullopt;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    [[nodiscard]] std::optional<std::uint32_t> u32() {
        const std::uint8_t* p = nullptr;
        if (!take(4, p)) return std::nullopt;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    [[nodiscard]] bool skip(std::uint64_t n) {
        if (bytes_.size() - pos_ < n) return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    [[nodiscard]] std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

struct Format {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;              // significant bits per sample
    std::uint16_t bytes_per_sample = 0;  // the container: block align / channels
    bool is_float = false;
};

// The "fmt " chunk's body of `length` bytes.
Result<Format> read_fmt(Cursor& in, std::uint32_t length) {
    if (length < 16) return ill_formed_wave("invalid fmt chunk size");
    const auto tag = in.u16();
    const auto channels = in.u16();
    const auto rate = in.u32();
    const auto byte_rate = in.u32();
    const auto block_align = in.u16();
    const auto bits = in.u16();
    if (!tag || !channels || !rate || !byte_rate || !block_align || !bits) return fail_text(SHORT);
    // Compressed samples have their own block and bit counts: they are named before any
    // of those is checked.
    if (*tag != 0x0001 && *tag != 0x0003 && *tag != 0xFFFE) return not_supported(compressed(*tag));
    if (*channels == 0) return ill_formed_wave("file contains zero channels");
    if (*rate == 0) return ill_formed_wave("sample rate is 0");
    const std::uint16_t bytes_per_sample = *block_align / *channels;
    if (*bits > bytes_per_sample * 8u) return ill_formed_wave("sample bits exceeds size of sample");
    if (std::uint64_t{*block_align} * *rate != *byte_rate) return ill_formed_wave("inconsistent fmt chunk");
    if (*bits % 8 != 0) return ill_formed_wave("bits per sample is not a multiple of 8");
    if (*bits == 0) return ill_formed_wave("bits per sample is 0");

    Format f{*channels, *rate, *bits, bytes_per_sample, false};
    switch (*tag) {
        case 0x0001: {  // integer samples
            if (length != 16 && length != 18 && length != 40) return ill_formed_wave("unexpected fmt chunk size");
            if (length >= 18) {
                if (!in.u16()) return fail_text(SHORT);  // the extension size means nothing here
                if (f.bits != 8 && f.bits != 16 && f.bits != 24)
                    return ill_formed_wave("bits per sample is not 8 or 16");
            }
            if (length == 40 && !in.skip(22)) return fail_text(SHORT);
            return f;
        }
        case 0x0003: {  // IEEE float
            if (length != 16 && length != 18) return ill_formed_wave("unexpected fmt chunk size");
            if (length == 18) {
                const auto extension = in.u16();
                if (!extension) return fail_text(SHORT);
                if (*extension != 0) return ill_formed_wave("unexpected WAVEFORMATEX size");
            }
            if (f.bits != 32) return not_supported(fmt::format("{}-bit float samples", f.bits));
            f.is_float = true;
            return f;
        }
        case 0xFFFE: {  // extensible
            if (length < 40) return ill_formed_wave("unexpected fmt chunk size");
            const auto extension = in.u16();
            if (!extension) return fail_text(SHORT);
            if (*extension != 22) return ill_formed_wave("unexpected WAVEFORMATEXTENSIBLE size");
            const auto valid_bits = in.u16();
            const auto mask = in.u32();
            const std::uint8_t* subtype = nullptr;
            if (!valid_bits || !mask || !in.take(16, subtype)) return fail_text(SHORT);
            if (std::memcmp(subtype, SUBTYPE_PCM, 16) == 0) {
                f.is_float = false;
            } else if (std::memcmp(subtype, SUBTYPE_FLOAT, 16) == 0) {
                f.is_float = true;
            } else if (std::memcmp(subtype + 2, SUBTYPE_PCM + 2, 14) == 0) {
                // A sub-format of the standard family carries its format tag first.
                return not_supported(compressed(static_cast<std::uint16_t>(subtype[0] | (subtype[1] << 8))));
            } else {
                return not_supported("samples of an unknown WAVE sub-format");
            }
            // Fewer valid bits than the container holds are aligned to its top: the
            // samples read as the container's width.
            if (*valid_bits > f.bits) return ill_formed_wave("sample bits exceeds size of sample");
            if (!in.skip(length - 40u)) return fail_text(SHORT);
            return f;
        }
        default: return not_supported(compressed(*tag));
    }
}

std::int32_t integer_sample(const std::uint8_t* p, std::uint16_t size, std::uint16_t bits) {
    switch (size) {
        case 1: return static_cast<std::int32_t>(p[0]) - 128;
        case 2: return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        case 3:
        case 4: {
            std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                              (static_cast<std::uint32_t>(p[2]) << 16);
            if (size == 4 && bits == 32) return static_cast<std::int32_t>(v | (static_cast<std::uint32_t>(p[3]) << 24));
            if (v & 0x800000u) v |= 0xFF000000u;  // sign-extend from bit 23
            return static_cast<std::int32_t>(v);
        }
        default: return 0;
    }
}

bool integer_layout(std::uint16_t size, std::uint16_t bits) {
    return (size == 1 && bits == 8) || (size == 2 && bits == 16) || (size == 3 && bits == 24) ||
           (size == 4 && (bits == 24 || bits == 32));
}

}  // namespace

Result<Decoded> wav(std::span<const std::uint8_t> bytes) {
    Cursor in(bytes);
    const std::uint8_t* tag = nullptr;
    if (!in.take(4, tag)) return fail_text(SHORT);
    if (std::memcmp(tag, "RIFF", 4) != 0) return ill_formed_wave("no RIFF tag found");
    if (!in.u32() || !in.take(4, tag)) return fail_text(SHORT);
    if (std::memcmp(tag, "WAVE", 4) != 0) return ill_formed_wave("no WAVE tag found");

    // Chunks up to "data"; whatever follows the data chunk is never looked at.
    std::optional<Format> format;
    std::uint32_t data_length = 0;
    for (;;) {
        const std::uint8_t* id = nullptr;
        if (!in.take(4, id)) return fail_text(SHORT);
        const auto length = in.u32();
        if (!length) return fail_text(SHORT);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            auto f = read_fmt(in, *length);
            if (!f) return std::unexpected(std::move(f.error()));
            format = *f;
            if ((*length & 1u) && !in.skip(1)) return fail_text(SHORT);
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!format) return ill_formed_wave("missing fmt chunk");
            data_length = *length;
            break;
        } else {
            // Other chunks are skipped, with the pad byte that follows an odd length.
            if (!in.skip(std::uint64_t{*length} + (*length & 1u))) return fail_text(SHORT);
        }
    }

    const Format& f = *format;
    // A layout this reader has no decoding for is refused rather than read as silence.
    if (f.is_float ? !(f.bytes_per_sample == 4 && f.bits == 32) : !integer_layout(f.bytes_per_sample, f.bits)) {
        const char* kind = f.is_float ? "float" : "integer";
        if (f.bytes_per_sample * 8u == f.bits) return not_supported(fmt::format("{}-bit {} samples", f.bits, kind));
        return not_supported(fmt::format("{}-bit {} samples in {}-byte containers", f.bits, kind, f.bytes_per_sample));
    }
    const std::uint32_t count = data_length / f.bytes_per_sample;
    if (std::uint64_t{count} * f.bytes_per_sample != data_length)
        return ill_formed_wave("data chunk length is not a multiple of sample size");
    if (count % f.channels != 0) return ill_formed_wave("invalid data chunk length");

    // Samples the bytes hold whole, never more than the header counts.
    const std::span<const std::uint8_t> data = in.rest();
    const std::size_t n = std::min<std::size_t>(count, data.size() / f.bytes_per_sample);
    std::string stopped;
    if (n < count)
        stopped =
            fmt::format("the file ends {} into its data chunk of {}", numtext::counted(data.size(), "byte", "bytes"),
                        numtext::counted(data_length, "byte", "bytes"));
    std::vector<float> samples;
    if (f.is_float) {
        samples.resize(n);
        for (std::size_t i = 0; i < n; ++i) std::memcpy(&samples[i], data.data() + 4 * i, 4);
    } else {
        const float scale = f.bits < 2 ? 1.0f : std::ldexp(1.0f, -(f.bits - 1));
        samples.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            samples[i] =
                static_cast<float>(integer_sample(data.data() + i * f.bytes_per_sample, f.bytes_per_sample, f.bits)) *
                scale;
    }
    // Whole stereo frames are already what `stereo` would make of them.
    if (f.channels == 2 && samples.size() % 2 == 0) return Decoded{std::move(samples), f.rate, std::move(stopped)};
    return Decoded{stereo(samples, f.channels), f.rate, std::move(stopped)};
}

}  // namespace rhombel_core::audio
