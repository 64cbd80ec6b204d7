#include "rhombel_core/midi/smf/file.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace rhombel_core::midi::smf {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t be32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint16_t be16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// A chunk: its four-letter type and its data, already checked to lie inside the file.
struct Chunk {
    char type[4];
    Bytes data;
};

// Reads the chunk at `pos`; refuses one whose header or data runs past the end.
Result<Chunk> read_chunk(Bytes bytes, std::size_t pos) {
    const std::size_t left = bytes.size() - pos;
    if (left < 8) return fail("a chunk runs past the end of the file");
    const std::uint32_t len = be32(bytes.data() + pos + 4);
    if (len > left - 8) return fail("a chunk runs past the end of the file");
    Chunk c;
    std::memcpy(c.type, bytes.data() + pos, 4);
    c.data = bytes.subspan(pos + 8, len);
    return c;
}

// Reads one track chunk's events; stops at the end-of-track event or the chunk's end.
class TrackReader {
public:
    explicit TrackReader(Bytes data) : data_(data) {}

    // Hands each event to `each` in order.
    template <class F>
    Status read(F&& each) {
        std::uint8_t running = 0;  // 0: no running status yet
        while (pos_ < data_.size()) {
            Event e;
            auto delta = vlq();
            if (!delta) return std::unexpected(std::move(delta.error()));
            e.delta = *delta;
            auto status = byte();
            if (!status) return std::unexpected(std::move(status.error()));
            std::uint8_t s = *status;
            if (s < 0x80) {
                // A data byte: the running status's message continues.
                if (running == 0) return fail("a data byte with no running status before it");
                e.status = running;
                e.data1 = s;
                if (two_data_bytes(running)) {
                    auto d2 = data_byte();
                    if (!d2) return std::unexpected(std::move(d2.error()));
                    e.data2 = *d2;
                }
            } else if (s < 0xF0) {
                running = s;
                e.status = s;
                auto d1 = data_byte();
                if (!d1) return std::unexpected(std::move(d1.error()));
                e.data1 = *d1;
                if (two_data_bytes(s)) {
                    auto d2 = data_byte();
                    if (!d2) return std::unexpected(std::move(d2.error()));
                    e.data2 = *d2;
                }
            } else if (s == 0xFF) {
                // Meta and sysex events leave the running status as it was: some writers rely
                // on it across them.
                e.status = s;
                auto type = byte();
                if (!type) return std::unexpected(std::move(type.error()));
                e.meta_type = *type;
                auto payload = sized();
                if (!payload) return std::unexpected(std::move(payload.error()));
                e.payload = *payload;
            } else if (s == 0xF0 || s == 0xF7) {
                e.status = s;
                auto payload = sized();
                if (!payload) return std::unexpected(std::move(payload.error()));
                e.payload = *payload;
            } else {
                return fail("status byte 0x{:02X} is not allowed in a file", s);
            }
            each(e);
            if (e.is_meta() && e.meta_type == 0x2F) break;  // end of track
        }
        return {};
    }

private:
    static bool two_data_bytes(std::uint8_t status) noexcept {
        const std::uint8_t high = status & 0xF0;
        return high != 0xC0 && high != 0xD0;
    }

    Result<std::uint8_t> byte() {
        if (pos_ >= data_.size()) return fail("an event runs past the end of its track");
        return data_[pos_++];
    }

    Result<std::uint8_t> data_byte() {
        auto b = byte();
        if (!b) return b;
        if (*b >= 0x80) return fail("status byte 0x{:02X} inside a channel message", *b);
        return b;
    }

    // A variable-length number: at most four bytes, so at most 0x0FFFFFFF.
    Result<std::uint32_t> vlq() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            auto b = byte();
            if (!b) return std::unexpected(std::move(b.error()));
            value = (value << 7) | (*b & 0x7Fu);
            if (*b < 0x80) return value;
        }
        return fail("a variable-length number longer than 4 bytes");
    }

    // A length followed by that many bytes.
    Result<Bytes> sized() {
        auto len = vlq();
        if (!len) return std::unexpected(std::move(len.error()));
        if (*len > data_.size() - pos_) return fail("an event runs past the end of its track");
        Bytes out = data_.subspan(pos_, *len);
        pos_ += *len;
        return out;
    }

    Bytes data_;
    std::size_t pos_ = 0;
};

Result<Division> read_division(std::uint16_t word) {
    Division d;
    if (word & 0x8000) {
        const auto rate = static_cast<std::int8_t>(static_cast<std::uint8_t>(word >> 8));
        if (rate != -24 && rate != -25 && rate != -29 && rate != -30)
            return fail("SMPTE frame rate {} is not -24, -25, -29 or -30", int{rate});
        d.smpte = true;
        d.frames_per_second = static_cast<std::uint8_t>(-rate);
        d.ticks_per_frame = static_cast<std::uint8_t>(word & 0xFF);
        if (d.ticks_per_frame == 0) return fail("0 ticks per frame");
    } else {
        d.ticks_per_quarter = word;
        if (word == 0) return fail("a division of 0 ticks per quarter note");
    }
    return d;
}

}  // namespace

Result<std::size_t> visit(std::span<const std::uint8_t> bytes, Division& division,
                          const std::function<void(std::size_t, const Event&)>& each) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        return fail("the file does not start with an MThd header");
    auto header = read_chunk(bytes, 0);
    if (!header) return std::unexpected(std::move(header.error()));
    if (header->data.size() < 6) return fail("the header is shorter than 6 bytes");

    const std::uint8_t* h = header->data.data();
    const std::uint16_t declared = be16(h + 2);
    auto read_division_word = read_division(be16(h + 4));
    if (!read_division_word) return std::unexpected(std::move(read_division_word.error()));
    division = *read_division_word;

    // Track chunks in file order up to the header's count; other chunk types are passed
    // over, and a count beyond the chunks present is not an error.
    std::size_t pos = 8 + header->data.size();
    std::size_t tracks = 0;
    while (pos < bytes.size() && tracks < declared) {
        auto chunk = read_chunk(bytes, pos);
        if (!chunk) return std::unexpected(std::move(chunk.error()));
        pos += 8 + chunk->data.size();
        if (std::memcmp(chunk->type, "MTrk", 4) != 0) continue;
        auto done = TrackReader(chunk->data).read([&](const Event& e) { each(tracks, e); });
        if (!done) return std::unexpected(std::move(done.error()));
        ++tracks;
    }
    return tracks;
}

Result<File> read(std::span<const std::uint8_t> bytes) {
    File file;
    auto done = visit(bytes, file.division, [&file](std::size_t track, const Event& e) {
        if (track >= file.tracks.size()) file.tracks.resize(track + 1);
        file.tracks[track].push_back(e);
    });
    if (!done) return std::unexpected(std::move(done.error()));
    file.format = be16(bytes.data() + 8);
    file.tracks.resize(*done);  // a track chunk without events is still a track
    return file;
}

}  // namespace rhombel_core::midi::smf
