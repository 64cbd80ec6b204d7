/*
 * Rewrites an MP4 so that its index stands before its media data. index_first lists the top-level
 * boxes from their headers alone, loads the moov box, has shift raise the chunk offsets in it,
 * then streams the boxes to the destination in source order. Everything about the layout that can
 * be refused is refused before the first byte is written, so a later failure can only come from
 * reading or writing. The helpers report system failures through errno, which has to be turned
 * into text before another call changes it.
 */
#include "rhombel/video/mp4/index_first.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace rhombel::video::mp4 {

namespace {

using rhombel_core::fail_text;

// Box fields are big-endian. Each byte is widened to unsigned before its shift, since a promoted
// int would overflow when a byte of 0x80 or more moves up by 24.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void put64(std::uint8_t* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v >> 32));
    put32(p + 4, static_cast<std::uint32_t>(v));
}

// Box types are four bytes with no terminator, so they are compared by length and not as strings.
bool is(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// One container's children, from 8 bytes into `box`.
rhombel_core::Status inner(std::span<std::uint8_t> box, std::uint64_t amount, bool& edit_list) {
    // `box` includes its own 8-byte header, both for the outer moov and for the subspans handed
    // down the recursion.
    std::size_t p = 8;
    while (p + 8 <= box.size()) {
        const std::uint32_t size = be32(box.data() + p);
        // Sizes 0 (to the end) and 1 (64-bit size follows) are refused here too, being below 8.
        // The smallest size accepted is 8, so the walk always moves forward.
        if (size < 8 || size > box.size() - p) {
            return fail_text("a damaged index");
        }
        std::uint8_t* child = box.data() + p;
        const std::uint8_t* type = child + 4;
        if (is(type, "stco") || is(type, "co64")) {
            const bool wide = is(type, "co64");
            // Size, type, version with flags, and the entry count take 4 bytes each, so the
            // entries start at byte 16.
            if (size < 16) {
                return fail_text("a damaged index");
            }
            // Held in 64 bits so that the product below cannot wrap. An stco box with 3 entries
            // needs 16 + 3 * 4 = 28 bytes; spare bytes after the entries are accepted.
            const std::uint64_t count = be32(child + 12);
            if (16 + count * (wide ? 8 : 4) > size) {
                return fail_text("a damaged index");
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint8_t* entry = child + 16 + i * (wide ? 8 : 4);
                if (wide) {
                    put64(entry, be64(entry) + amount);
                } else {
                    const std::uint64_t moved = std::uint64_t{be32(entry)} + amount;
                    // An entry of 4,294,967,000 raised by 300 gives 4,294,967,300, which no longer
                    // fits in 32 bits. The test on `amount` itself catches a value so large that
                    // the 64-bit sum would wrap round to something small.
                    if (moved > 0xFFFFFFFFull || amount > 0xFFFFFFFFull) {
                        return fail_text("the video is too large for its index");
                    }
                    put32(entry, static_cast<std::uint32_t>(moved));
                }
            }
        } else if (is(type, "moov") || is(type, "trak") || is(type, "mdia") || is(type, "minf") || is(type, "stbl")) {
            if (auto ok = inner(box.subspan(p, size), amount, edit_list); !ok) {
                return ok;
            }
        } else if (is(type, "edts") || is(type, "elst")) {
            edit_list = true;
        }
        p += size;
    }
    return {};
}

// `at` and `size` cover the whole box in the source, header included.
struct Box {
    std::uint64_t at;
    std::uint64_t size;
    char type[4];
};

std::string system_error() { return std::strerror(errno); }

// Reads exactly n bytes at `at`; a short read sets errno to EIO.
bool read_at(int fd, std::uint8_t* out, std::size_t n, std::uint64_t at) {
    // pread may return fewer bytes than asked, so the rest is asked for until all n are there. A
    // call interrupted by a signal is simply repeated.
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            // Reaching the end of the file is no error to pread and leaves errno alone, so a value
            // is set for the caller's message.
            errno = EIO;
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Writes from the descriptor's current offset, going on after partial writes; this is why the
// order of calls decides the layout of the destination.
bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

// Works through the entries in place, so after a failure some may already be raised and the bytes
// must be thrown away.
rhombel_core::Result<bool> shift(std::span<std::uint8_t> moov, std::uint64_t amount) {
    bool edit_list = false;
    if (auto ok = inner(moov, amount, edit_list); !ok) {
        return std::unexpected(ok.error());
    }
    return edit_list;
}

std::expected<void, CopyFailure> index_first(int from, int to) {
    const auto failed = [](std::string why, bool writing = false) {
        return std::unexpected(CopyFailure{writing, std::move(why)});
    };
    // This moves the source's file offset, which does not matter because all reads name their own
    // position.
    const off_t end = ::lseek(from, 0, SEEK_END);
    if (end < 0) {
        return failed(system_error());
    }
    const auto length = static_cast<std::uint64_t>(end);

    std::vector<Box> boxes;
    std::uint64_t at = 0;
    // `at` never passes `length`, as each box is checked against the bytes left, so the
    // subtraction cannot wrap.
    while (length > 7 && length - at >= 8) {
        std::uint8_t head[16];
        if (!read_at(from, head, 8, at)) {
            return failed(system_error());
        }
        std::uint64_t size = be32(head);
        // A 32-bit size of 1 means that the real size follows the type as 64 bits; 0 means that
        // the box runs to the end of the file.
        if (size == 1) {
            if (length - at < 16) {
                return failed("a damaged box");
            }
            if (!read_at(from, head + 8, 8, at + 8)) {
                return failed(system_error());
            }
            size = be64(head + 8);
        } else if (size == 0) {
            size = length - at;
        }
        // Compared with the bytes left instead of adding `size` to `at`, a sum that a huge 64-bit
        // size could wrap.
        if (size <= 7 || size > length - at) {
            return failed("a damaged box");
        }
        Box box{at, size, {}};
        std::memcpy(box.type, head + 4, 4);
        boxes.push_back(box);
        at += size;
    }

    // These point into `boxes`, which must not grow from here on. The first box of each type is
    // the one used.
    const Box* moov = nullptr;
    const Box* mdat = nullptr;
    for (const Box& b : boxes) {
        if (moov == nullptr && std::memcmp(b.type, "moov", 4) == 0) {
            moov = &b;
        }
        if (mdat == nullptr && std::memcmp(b.type, "mdat", 4) == 0) {
            mdat = &b;
        }
    }
    if (moov == nullptr) {
        return failed("no index in the video");
    }
    if (mdat == nullptr) {
        return failed("no pictures in the video");
    }
    if (moov->size > (std::uint64_t{1} << 32)) {
        return failed("a damaged index");  // never a 32-bit box; refused before it is read whole
    }
    std::vector<std::uint8_t> index(moov->size);
    if (!read_at(from, index.data(), index.size(), moov->at)) {
        return failed(system_error());
    }
    const bool moving = mdat->at < moov->at;
    // With the index ahead, the media data starts later by the index's size: for a moov box of
    // 1,000 bytes, a chunk at 48 is then found at 1,048. When nothing moves the amount is 0, but
    // the call still checks the index and looks for an edit list.
    auto shifted = shift(index, moving ? moov->size : 0);
    if (!shifted) {
        return failed(shifted.error());
    }
    if (*shifted) {
        return failed("the video has an edit list");
    }

    std::vector<std::uint8_t> buffer(8192);
    auto copy = [&](const Box& b) -> std::expected<void, CopyFailure> {
        for (std::uint64_t done = 0; done < b.size;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), b.size - done));
            if (!read_at(from, buffer.data(), n, b.at + done)) {
                return failed(system_error());
            }
            if (!write_all(to, buffer.data(), n)) {
                return failed(system_error(), true);
            }
            done += n;
        }
        return {};
    };
    for (const Box& b : boxes) {
        // Compares the box's address and not its type, so the index is written once even when
        // there are several mdat boxes.
        if (moving && &b == mdat && !write_all(to, index.data(), index.size())) {
            return failed(system_error(), true);
        }
        // The index has gone out from memory with its new offsets; copying the source's bytes as
        // well would add a second one with the old offsets.
        if (moving && std::memcmp(b.type, "moov", 4) == 0) {
            continue;
        }
        if (auto ok = copy(b); !ok) {
            return ok;
        }
    }
    return {};
}

}  // namespace rhombel::video::mp4
