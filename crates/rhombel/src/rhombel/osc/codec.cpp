/*
 * Decodes OSC packets into messages and encodes messages back to bytes. A packet enters through
 * element, which opens bundles by calling itself on each part and passes anything else to the
 * message reader; that one finds the address, the type tags and then the arguments, and appends to
 * the caller's list. Numbers are big-endian, and texts end in 1 to 4 zero bytes that fill them to
 * a multiple of 4. Malformed input yields no error: a bad message is left out, and what was
 * decoded before it stays in the list.
 */
#include "rhombel/osc/codec.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "rhombel_core/utf8.hpp"

namespace rhombel::osc {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Does no bounds check: the caller must have made sure that 4 bytes are there from `at`. Widening
// before the shift keeps a byte of 0x80 or more out of a signed int's top bit.
std::uint32_t be32(Bytes b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

std::uint64_t be64(Bytes b, std::size_t at) { return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4); }

// The text from `at` to its first zero byte within `b`, or none without a zero byte.
std::optional<std::string_view> text_at(Bytes b, std::size_t at) {
    // A position worked out from padding can lie past the end; without this test the length given
    // to memchr would wrap.
    if (at >= b.size()) return std::nullopt;
    const void* zero = std::memchr(b.data() + at, 0, b.size() - at);
    if (zero == nullptr) return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(b.data() + at);
    return std::string_view(start, static_cast<const char*>(zero) - start);
}

// A text's length rounded down to a multiple of 4, plus 4: the room it takes with its zero bytes.
std::size_t padded(std::size_t length) { return length / 4 * 4 + 4; }

// Lets a 64-bit argument serve as an Int: 5000000000 becomes 2147483647.
std::int32_t saturate(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Reads the arguments after the type tags; false when the message must be dropped.
bool read_args(Bytes b, std::string_view tags, std::size_t pos, std::vector<Arg>& args) {
    const std::size_t L = b.size();
    // `pos` is compared first, because it can stand past the end after a padded text or blob and
    // the subtraction would then wrap.
    auto fits = [&](std::size_t n) { return pos <= L && n <= L - pos; };
    for (const char tag : tags.substr(1)) {
        switch (tag) {
            case 'i':
                if (!fits(4)) return false;
                args.push_back(Arg::Int(static_cast<std::int32_t>(be32(b, pos))));
                pos += 4;
                break;
            case 'h':
                if (!fits(8)) return false;
                args.push_back(Arg::Int(saturate(static_cast<std::int64_t>(be64(b, pos)))));
                pos += 8;
                break;
            case 'f':
                if (!fits(4)) return false;
                args.push_back(Arg::Float(std::bit_cast<float>(be32(b, pos))));
                pos += 4;
                break;
            case 'd':
                if (!fits(8)) return false;
                args.push_back(Arg::Float(static_cast<float>(std::bit_cast<double>(be64(b, pos)))));
                pos += 8;
                break;
            case 's':
            case 'S': {
                if (pos > L) return false;
                auto t = text_at(b, pos);
                if (!t || !rhombel_core::valid_utf8(*t)) return false;
                args.push_back(Arg::Str(std::string(*t)));
                // The padding itself is not checked, so a last text may lack some of its zero
                // bytes. `pos` then passes the end, and a later argument that needs bytes fails.
                pos += padded(t->size());
                break;
            }
            case 'b': {
                if (!fits(4)) return false;
                const auto n = static_cast<std::int32_t>(be32(b, pos));
                // A negative length is no blob; the message cannot be read further.
                if (n < 0 || !fits(4 + static_cast<std::size_t>(n))) return false;
                // The placeholder keeps the arguments after it at their own indexes.
                args.push_back(Arg::Other());
                // The data is padded to a multiple of 4 after its length: 5 bytes take 4 + 8 = 12.
                pos += 4 + (static_cast<std::size_t>(n) + 3) / 4 * 4;
                break;
            }
            case 't':
                if (!fits(8)) return false;
                args.push_back(Arg::Other());
                pos += 8;
                break;
            case 'c':
            case 'm':
            case 'r':
                if (!fits(4)) return false;
                args.push_back(Arg::Other());
                pos += 4;
                break;
            // These tags have no bytes in the data, so `pos` stays.
            case 'T':
            case 'F':
            case 'N':
            case 'I':
            case '[':
            case ']': args.push_back(Arg::Other()); break;
            // The size of an unknown type can't be told, so nothing after it could be located.
            default: return false;
        }
    }
    return true;
}

void message(Bytes b, std::optional<std::uint64_t> time, std::vector<Message>& out) {
    auto address = text_at(b, 0);
    if (!address || address->empty() || address->front() != '/' || !rhombel_core::valid_utf8(*address)) return;
    Message m{time, std::string(*address), {}};
    // An address of 8 characters puts the tags at 12, since its zero byte needs another group of
    // 4.
    const std::size_t tags_at = padded(address->size());
    if (tags_at < b.size()) {
        auto tags = text_at(b, tags_at);
        // Without a usable tag text the message still goes out, with no arguments; an argument
        // that can't be read drops it whole.
        if (tags && !tags->empty() && tags->front() == ',' && rhombel_core::valid_utf8(*tags)) {
            if (!read_args(b, *tags, tags_at + padded(tags->size()), m.args)) return;
        }
    }
    out.push_back(std::move(m));
}

constexpr std::uint8_t BUNDLE[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};

}  // namespace

void element(Bytes b, std::optional<std::uint64_t> time, std::vector<Message>& out, unsigned depth) {
    const std::size_t L = b.size();
    if (L >= 8 && std::memcmp(b.data(), BUNDLE, 8) == 0) {
        if (L < 16) return;
        const std::uint64_t t = be64(b, 8);
        std::optional<std::uint64_t> inner = time;
        // Tag 1 means "immediately" in OSC, and 0 is treated alike: both keep the enclosing time.
        // Otherwise the later time wins, so an inner bundle is never due before the one around it.
        if (t > 1) inner = time ? std::max(t, *time) : t;
        // Limits the recursion that nested input can cause: a bundle met at depth 8 is dropped
        // with its contents.
        if (depth > 7 || L < 20) return;
        std::size_t p = 16;
        while (p + 4 <= L) {
            const auto signed_n = static_cast<std::int32_t>(be32(b, p));
            // A negative size counts as an empty element, which adds nothing, and reading goes on
            // after its 4 size bytes.
            const std::size_t n = signed_n < 0 ? 0 : static_cast<std::size_t>(signed_n);
            // The loop's condition keeps this subtraction from wrapping. An oversized part ends
            // the bundle, but the parts before it stay.
            if (n > L - p - 4) return;
            element(b.subspan(p + 4, n), inner, out, depth + 1);
            p += 4 + n;
        }
        return;
    }
    if (L == 0) return;
    message(b, time, out);
}

std::vector<std::uint8_t> encode(std::string_view address, std::span<const Arg> args) {
    std::vector<std::uint8_t> out;
    auto put_text = [&](std::string_view t) {
        out.insert(out.end(), t.begin(), t.end());
        // Adds 1 to 4 zeros, never none, so the text always ends in one: "abc" gets 1 and "abcd"
        // gets 4.
        out.insert(out.end(), 4 - t.size() % 4, 0);
    };
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put_text(address);
    std::string tags = ",";
    for (const Arg& a : args) {
        if (a.is_int()) tags += 'i';
        if (a.is_float()) tags += 'f';
        if (a.is_str()) tags += 's';
    }
    put_text(tags);
    // Must take the same kinds in the same order as the tag loop. An Other argument gets neither
    // tag nor data, so the two stay in step.
    for (const Arg& a : args) {
        if (a.is_int()) put32(static_cast<std::uint32_t>(a.i));
        if (a.is_float()) put32(std::bit_cast<std::uint32_t>(a.f));
        if (a.is_str()) put_text(a.s);
    }
    return out;
}

}  // namespace rhombel::osc
