/*
 * Turns a FLAC stream held in memory into interleaved stereo floats, in two passes. First it walks
 * the marker and the metadata blocks with its own bounds-checked reader, which settles the
 * stream's format and where the frames begin. Then it hands libFLAC a rebuilt, shorter stream
 * through callbacks that share one client object: reads advance a position in it, decoded frames
 * append scaled samples through it, and the first fault is kept in it. The decode loop stops at
 * that fault or at the end, and the entry point then decides between samples with a reason for
 * stopping, a plain error and an empty sound.
 */
#include "rhombel_core/audio/flac.hpp"
#include "rhombel_core/utf8.hpp"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace rhombel_core::audio {
namespace {

// The result is an unexpected value, so functions returning Result or Status can return it
// directly. The libFLAC callbacks, which cannot return it, take the text out with error().
std::unexpected<std::string> ill_formed(const char* reason) { return fail("Ill-formed FLAC stream: {}", reason); }

std::unexpected<std::string> unsupported(const char* reason) {
    return fail("A currently unsupported feature of the FLAC format was encountered: {}", reason);
}

// Applied to application and Vorbis comment blocks only; other skipped blocks are bounded by their
// 24-bit length and by the bytes present.
constexpr std::uint32_t MAX_BLOCK_BYTES = 10u * 1024 * 1024;

// The most sound decoded, as bytes of the stream's own sample width: what a WAV file's
// data chunk could hold.
constexpr std::uint64_t MAX_DECODED_BYTES = 0xFFFFFFFFull - 36;
constexpr const char* TOO_LONG = "the decoded sound is larger than a WAV file can hold (4 GiB)";

// The STREAMINFO fields as stored, before libFLAC sees the stream. Every frame is later held to
// `channels` and `bits`, and `bits` also sets the scale of the samples.
struct StreamInfo {
    std::uint16_t min_block = 0;
    std::uint16_t max_block = 0;
    std::uint32_t min_frame = 0;
    // Zero means unknown, so the bounds check leaves that case alone.
    std::uint32_t max_frame = 0;
    std::uint32_t rate = 0;
    // 1 to 8, from a three-bit field holding the count less one.
    std::uint32_t channels = 0;
    // 1 to 32, from a five-bit field holding the width less one.
    std::uint32_t bits = 0;
    std::uint64_t total = 0;  // samples per channel; 0 when unknown
};

struct Metadata {
    StreamInfo info;
    std::size_t end = 0;  // offset of the first byte after the metadata blocks
};

// Big-endian (and, for Vorbis comments, little-endian) reads; a read past the end fails
// with the text of a stream cut short.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Returns a pointer into the caller's bytes, not a copy, and moves on only if all n bytes are
    // there. pos_ stays within the span, so the subtraction cannot wrap. Being exactly one byte
    // short has its own text.
    [[nodiscard]] Result<const std::uint8_t*> take(std::size_t n) {
        const std::size_t left = bytes_.size() - pos_;
        if (left < n) return fail_text(n - left == 1 ? "Expected one more byte." : "Expected more bytes.");
        const std::uint8_t* at = bytes_.data() + pos_;
        pos_ += n;
        return at;
    }
    // The result holds 32 bits, so n may be at most 4. The length bytes 00 00 22 give 34.
    [[nodiscard]] Result<std::uint32_t> be(std::size_t n) {
        auto p = take(n);
        if (!p) return std::unexpected(std::move(p.error()));
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | (*p)[i];
        return v;
    }
    [[nodiscard]] Result<std::uint32_t> le32() {
        auto p = take(4);
        if (!p) return std::unexpected(std::move(p.error()));
        const std::uint8_t* b = *p;
        // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
        // be shifted into the sign bit.
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    [[nodiscard]] std::size_t pos() const noexcept { return pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Reads the 34 bytes of the block's body; the caller must have checked that the block states this
// length. The last 16 bytes, the MD5 of the sound, are taken but not looked at.
Result<StreamInfo> read_streaminfo(Reader& in) {
    auto p = in.take(34);
    if (!p) return std::unexpected(std::move(p.error()));
    const std::uint8_t* b = *p;
    StreamInfo s;
    s.min_block = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    s.max_block = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
    s.min_frame = (std::uint32_t{b[4]} << 16) | (std::uint32_t{b[5]} << 8) | b[6];
    s.max_frame = (std::uint32_t{b[7]} << 16) | (std::uint32_t{b[8]} << 8) | b[9];
    // Twenty bits spread over three bytes: 0A C4 42 gives 40960 + 3136 + 4 = 44100 Hz. The low
    // half of the third byte belongs to the next two fields.
    s.rate = (std::uint32_t{b[10]} << 12) | (std::uint32_t{b[11]} << 4) | (b[12] >> 4);
    s.channels = ((b[12] >> 1) & 0x7u) + 1;
    // The width straddles two bytes. With 42 F0 the channel bits are 001, so 2 channels, and the
    // width bits are 0 and 1111, so 15 + 1 = 16 bits.
    s.bits = (((b[12] & 1u) << 4) | (b[13] >> 4)) + 1;
    // A 36-bit count, hence the widening to 64 bits before the shifts.
    s.total = (std::uint64_t{b[13] & 0x0Fu} << 32) | (std::uint64_t{b[14]} << 24) | (std::uint64_t{b[15]} << 16) |
              (std::uint64_t{b[16]} << 8) | b[17];
    // This and the next check together also keep max_block at 16 or more. decode() answers a
    // failure here by copying the maximum over the minimum and reading again.
    if (s.min_block > s.max_block) return ill_formed("inconsistent bounds, min block size > max block size");
    if (s.min_block < 16) return ill_formed("invalid block size, must be at least 16");
    if (s.min_frame > s.max_frame && s.max_frame != 0)
        return ill_formed("inconsistent bounds, min frame size > max frame size");
    if (s.rate == 0 || s.rate > 655350) return ill_formed("invalid sample rate");
    return s;
}

// Checks one comment block without keeping any of its text. On success exactly `length` bytes have
// been consumed, so the reader stands at the next block's header.
Status read_vorbis_comment(Reader& in, std::uint32_t length) {
    if (length < 8) return ill_formed("Vorbis comment block is too short");
    if (length > MAX_BLOCK_BYTES) return unsupported("Vorbis comment blocks larger than 10 MiB are not supported");
    const auto vendor_length = in.le32();
    if (!vendor_length) return std::unexpected(vendor_length.error());
    // The 8 bytes are the two 32-bit counts, the vendor length and the number of entries. The
    // check above keeps this subtraction, and the one that sets `left`, from wrapping.
    if (*vendor_length > length - 8) return ill_formed("vendor string too long");
    const auto vendor = in.take(*vendor_length);
    if (!vendor) return std::unexpected(vendor.error());
    if (!rhombel_core::valid_utf8(std::string_view(reinterpret_cast<const char*>(*vendor), *vendor_length)))
        return ill_formed("Vorbis comment or vendor string is not valid UTF-8");
    auto entries = in.le32();
    if (!entries) return std::unexpected(entries.error());
    std::uint32_t expected = *entries;
    // Each entry needs at least its four size bytes, so a larger count cannot be true. A block of
    // 40 bytes is refused from 10 entries on.
    if (expected >= length / 4) return ill_formed("too many entries for Vorbis comment block");
    // Bytes of the block not yet consumed. Sizes are held against this and not against the file,
    // so an entry cannot run into the next block.
    std::uint32_t left = length - 8 - *vendor_length;
    std::uint32_t read = 0;
    while (left >= 4 && read < expected) {
        const auto size = in.le32();
        if (!size) return std::unexpected(size.error());
        left -= 4;
        if (*size > left) return ill_formed("Vorbis comment too long for Vorbis comment block");
        if (*size == 0) {  // empty entries occur in old files: skipped, not counted
            // Lowering the target keeps the final comparison right: 3 stated entries of which one
            // is empty end with 2 expected and 2 read.
            --expected;
            continue;
        }
        const auto text = in.take(*size);
        if (!text) return std::unexpected(text.error());
        left -= *size;
        const std::uint8_t* begin = *text;
        const std::uint8_t* equals = std::find(begin, begin + *size, '=');
        if (equals == begin + *size) return ill_formed("Vorbis comment does not contain '='");
        // The name before '=' must lie in 0x20 to 0x7D. An empty name passes, as there is no byte
        // to object to.
        if (std::any_of(begin, equals, [](std::uint8_t c) { return c < 0x20 || c > 0x7D; }))
            return ill_formed("Vorbis comment field name contains invalid byte");
        if (!rhombel_core::valid_utf8(std::string_view(reinterpret_cast<const char*>(begin), *size)))
            return ill_formed("Vorbis comment or vendor string is not valid UTF-8");
        ++read;
    }
    if (left != 0) return ill_formed("Vorbis comment block has excess data");
    if (read != expected) return ill_formed("Vorbis comment block contains wrong number of entries");
    return {};
}

// Walks the stream marker and every metadata block, checking what the frames depend on.
Result<Metadata> read_metadata(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    auto marker = in.take(4);
    if (!marker) return std::unexpected(std::move(marker.error()));
    if (std::memcmp(*marker, "ID3", 3) == 0) return ill_formed("stream starts with ID3 header rather than FLAC header");
    if (std::memcmp(*marker, "fLaC", 4) != 0) return ill_formed("invalid stream header");

    std::optional<StreamInfo> info;
    bool comment_seen = false;
    // Ends at the block flagged as last, or with an error when the bytes run out.
    for (bool first = true;; first = false) {
        const auto head = in.be(1);
        if (!head) return std::unexpected(head.error());
        const auto length = in.be(3);
        if (!length) return std::unexpected(length.error());
        const bool last = (*head & 0x80u) != 0;
        const std::uint32_t type = *head & 0x7Fu;
        // This guarantees that `info` is set when the loop ends, which the dereference in the
        // return relies on.
        if (first && type != 0) return ill_formed("streaminfo block missing");
        switch (type) {
            case 0: {
                // read_streaminfo takes 34 bytes whatever the header says, so another length would
                // put the reader out of step with the blocks.
                if (*length != 34) return ill_formed("invalid streaminfo metadata block length");
                auto s = read_streaminfo(in);
                if (!s) return std::unexpected(std::move(s.error()));
                // Tested after parsing, so a second block that is itself damaged is reported for
                // its own fault.
                if (info) return ill_formed("encountered second streaminfo block");
                info = *s;
                break;
            }
            case 2: {
                if (*length < 4) return ill_formed("application block length must be at least 4 bytes");
                if (*length > MAX_BLOCK_BYTES)
                    return unsupported("application blocks larger than 10 MiB are not supported");
                auto skipped = in.take(*length);
                if (!skipped) return std::unexpected(std::move(skipped.error()));
                break;
            }
            case 4: {
                auto comment = read_vorbis_comment(in, *length);
                if (!comment) return std::unexpected(std::move(comment.error()));
                if (comment_seen) return ill_formed("encountered second Vorbis comment block");
                comment_seen = true;
                break;
            }
            // Type 127 with the last-block flag would be the byte 0xFF, which is how a frame's
            // sync code begins.
            case 127: return ill_formed("invalid metadata block type");
            default: {  // padding, seek table, cue sheet, picture and reserved types
                auto skipped = in.take(*length);
                if (!skipped) return std::unexpected(std::move(skipped.error()));
                break;
            }
        }
        if (last) break;
    }
    return Metadata{*info, in.pos()};
}

// libFLAC's view of the bytes and what it hands back. libFLAC reads a stream of our
// making: the marker and the STREAMINFO block, marked as the last block, then the frames.
// The other blocks, which our reader has checked, never reach it (libFLAC takes some
// harmless ones, such as an empty seek table, for a failed allocation).
struct Client {
    // 4 bytes of marker, 4 of block header and 34 of STREAMINFO.
    std::array<std::uint8_t, 42> head{};
    // A view of the caller's bytes, which must outlive the decoder.
    std::span<const std::uint8_t> frames;
    std::size_t pos = 0;  // in head, then frames
    StreamInfo info;
    float scale = 1.0f;
    // Not owned: the vector in flac(), holding two floats per frame whatever the channel count.
    std::vector<float>* out = nullptr;
    std::optional<std::string> fault;  // the first fault the decoder met
    bool too_long = false;             // the sound went past MAX_DECODED_BYTES
    bool at_end = false;               // the bytes ran out under the decoder
};

std::size_t stream_size(const Client& c) noexcept { return c.head.size() + c.frames.size(); }

// One request may span both parts: asked first for 8192 bytes, it copies 42 from the head and, if
// there are enough, 8150 from the frames. The end is reported only when nothing was copied, so a
// short last piece still reaches the decoder.
FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* data) {
    auto& c = *static_cast<Client*>(data);
    std::size_t count = 0;
    while (count < *n && c.pos < stream_size(c)) {
        const bool in_head = c.pos < c.head.size();
        const std::uint8_t* from = in_head ? c.head.data() + c.pos : c.frames.data() + (c.pos - c.head.size());
        const std::size_t left = in_head ? c.head.size() - c.pos : stream_size(c) - c.pos;
        const std::size_t take = std::min(*n - count, left);
        std::memcpy(buffer + count, from, take);
        count += take;
        c.pos += take;
    }
    *n = count;
    if (count == 0) {
        c.at_end = true;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Positions count from the start of the head, as in on_tell and on_length. The end itself is a
// valid target.
FLAC__StreamDecoderSeekStatus on_seek(const FLAC__StreamDecoder*, FLAC__uint64 to, void* data) {
    auto& c = *static_cast<Client*>(data);
    if (to > stream_size(c)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    c.pos = static_cast<std::size_t>(to);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* at, void* data) {
    *at = static_cast<Client*>(data)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus on_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    *length = stream_size(*static_cast<Client*>(data));
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool on_eof(const FLAC__StreamDecoder*, void* data) {
    auto& c = *static_cast<Client*>(data);
    // Noted here as well as in on_read, because libFLAC need not call on_read once it is told of
    // the end, and on_error relies on the flag.
    if (c.pos >= stream_size(c)) c.at_end = true;  // asked before each read
    return c.at_end;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
    auto& c = *static_cast<Client*>(data);
    // libFLAC can find its way back to a later frame after an error. Appending that frame would
    // join sound across a gap, so nothing is added after the first fault.
    if (c.fault) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // The scale and the size limit were worked out from STREAMINFO, so a frame of another shape
    // cannot be mixed in.
    if (frame->header.channels != c.info.channels || frame->header.bits_per_sample != c.info.bits) {
        c.fault = ill_formed("invalid frame header").error();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint64_t frames = c.out->size() / 2 + frame->header.blocksize;
    // Widths round up to whole bytes, so 20 bits count as 3. At 16-bit stereo a frame is 4 bytes
    // and 1073741814 frames still pass. A mono stream counts one channel although `out` stores it
    // twice. The test precedes the append, so a block that would go over adds nothing.
    if (frames * c.info.channels * ((c.info.bits + 7) / 8) > MAX_DECODED_BYTES) {
        c.fault = TOO_LONG;
        c.too_long = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const FLAC__int32* left = buffer[0];
    // Mono goes to both sides; with more than two channels only the first two are kept.
    const FLAC__int32* right = frame->header.channels > 1 ? buffer[1] : buffer[0];
    try {  // nothing may throw through libFLAC's frames
        for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
            c.out->push_back(static_cast<float>(left[i]) * c.scale);
            c.out->push_back(static_cast<float>(right[i]) * c.scale);
        }
    } catch (const std::bad_alloc&) {
        c.fault = "the decoded sound does not fit in memory";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Nothing to do: read_metadata has already read what is needed, and flac() tells libFLAC to ignore
// metadata.
void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) {}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto& c = *static_cast<Client*>(data);
    // The first fault is the cause; later reports may only follow from it.
    if (c.fault) return;
    if (c.at_end) {  // libFLAC reports a frame cut short as lost sync
        c.fault = "Expected more bytes.";
        return;
    }
    switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
            c.fault = ill_formed("frame sync code missing").error();
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: c.fault = ill_formed("invalid frame header").error(); break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            c.fault = ill_formed("frame CRC mismatch").error();
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
            c.fault = ill_formed("invalid subframe header, encountered reserved value").error();
            break;
        default:  // a metadata block libFLAC cannot parse
            c.fault = ill_formed("invalid metadata block").error();
            break;
    }
}

// Runs on every way out of flac() once the decoder exists. The result of finish is dropped, as
// nothing here depends on it.
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const noexcept {
        FLAC__stream_decoder_finish(d);
        FLAC__stream_decoder_delete(d);
    }
};

}  // namespace

// The bytes are only read, and must stay in place for the whole call. Damage in the metadata fails
// the call, while damage after some frames have been decoded returns those frames with `stopped`
// set.
Result<Decoded> flac(std::span<const std::uint8_t> bytes) {
    auto metadata = read_metadata(bytes);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    const StreamInfo& info = metadata->info;

    std::vector<float> samples;
    // Room for the stated length, but never more than the bytes could plausibly hold.
    samples.reserve(2 * static_cast<std::size_t>(std::min<std::uint64_t>(info.total, bytes.size())));
    Client client;
    // read_metadata succeeded, so the stream has at least these 42 bytes and STREAMINFO is its
    // first block.
    std::memcpy(client.head.data(), bytes.data(), client.head.size());  // "fLaC" and STREAMINFO
    // Sets the last-block flag, so that libFLAC looks for frames straight after the head, where
    // on_read continues with them.
    client.head[4] |= 0x80;
    client.frames = bytes.subspan(metadata->end);
    client.info = info;
    // For 16 bits this is 1/32768, which takes -32768 to -1.0 and 32767 to just under 1.0.
    client.scale = std::ldexp(1.0f, -static_cast<int>(info.bits - 1));
    client.out = &samples;

    // Declared after `client` and `samples`, so it is destroyed before them; its callbacks hold a
    // pointer to the one and write through it to the other.
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder) return fail_text("the FLAC decoder cannot be made (out of memory)");
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    FLAC__stream_decoder_set_metadata_ignore_all(decoder.get());
    if (FLAC__stream_decoder_init_stream(decoder.get(), on_read, on_seek, on_tell, on_length, on_eof, on_write,
                                         on_metadata, on_error, &client) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return fail_text("the FLAC decoder cannot be made (out of memory)");

    for (;;) {
        // Handles one metadata block or one frame; the samples arrive through on_write during the
        // call. It can return true after on_error has run, which is why the fault is tested
        // separately.
        const bool ok = FLAC__stream_decoder_process_single(decoder.get());
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder.get());
        if (!ok || client.fault || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            break;
    }
    // Comes before the check for samples, so a sound over the limit is refused whole and not
    // returned in part.
    if (client.too_long) return fail_text(TOO_LONG);
    if (!samples.empty()) {
        std::string stopped;
        // A recorded fault is the more exact reason. Without one, a stream that states 441000
        // samples and gives 200000 is reported as ending early; a stated total of 0 means unknown
        // and is not compared.
        if (client.fault)
            stopped = std::move(*client.fault);
        else if (info.total != 0 && samples.size() / 2 < info.total)
            stopped = "the stream ends before its stated length";
        return Decoded{std::move(samples), info.rate, std::move(stopped)};
    }

    // Nothing decoded: say why, unless the stream simply holds no frames.
    if (client.fault) return fail_text(std::move(*client.fault));
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder.get());
    if (state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) return fail_text("the FLAC decoder ran out of memory");
    // Bytes followed the metadata, yet they gave neither a frame nor a fault, so they are taken
    // for a frame cut short. Only a stream that ends with its metadata reaches the empty result
    // below.
    if (metadata->end < bytes.size()) return fail_text("Expected more bytes.");
    return Decoded{{}, info.rate};
}

}  // namespace rhombel_core::audio
