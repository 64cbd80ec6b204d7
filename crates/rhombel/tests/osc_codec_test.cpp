// The OSC reader against hand-made datagrams, and the writer against liblo's oscsend.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "rhombel/osc/codec.hpp"

namespace rhombel::osc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds OSC datagrams from small byte pieces and checks the codec in both directions: element()
// from bytes to messages, encode() from an address and arguments to bytes. The reading tests are
// tables: a row's bytes go through read(), which starts element() with no outer time at depth 0,
// and the result is compared as a whole with the expected messages. The writing tests compare
// encode() first with bytes put together here, then with the output of the oscsend program, which
// has to be installed for the last test to pass.
Bytes padded(std::string_view t) {
    Bytes b(t.begin(), t.end());
    // One to four zero bytes end the text and fill it to a multiple of 4: "/n" gets 2, "#bundle"
    // gets 1, and a text of 4 bytes or an empty one gets 4.
    b.insert(b.end(), 4 - t.size() % 4, 0);
    return b;
}
Bytes be32(std::uint32_t v) {
    // Highest byte first, the order OSC uses: 0x3fc00000 becomes 3f c0 00 00, the float 1.5.
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}
Bytes be64(std::uint64_t v) {
    Bytes b = be32(static_cast<std::uint32_t>(v >> 32));
    Bytes lo = be32(static_cast<std::uint32_t>(v));
    b.insert(b.end(), lo.begin(), lo.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes bundle(std::uint64_t time, std::initializer_list<Bytes> elements) {
    Bytes out = cat({padded("#bundle"), be64(time)});
    // The size counts the element alone, not its own four bytes: 12 for a note (4 address, 4 tags,
    // 4 integer). Without elements just the 16 bytes of name and time remain.
    for (const auto& e : elements) out = cat({out, be32(static_cast<std::uint32_t>(e.size())), e});
    return out;
}
Bytes note(int key) { return cat({padded("/n"), padded(",i"), be32(static_cast<std::uint32_t>(key))}); }

std::vector<Message> read(const Bytes& b) {
    std::vector<Message> out;
    // element() appends as it goes, so messages read before a bundle breaks off still show in the
    // result.
    element(b, std::nullopt, out, 0);
    return out;
}

Message m(std::string address, std::vector<Arg> args, std::optional<std::uint64_t> time = std::nullopt) {
    return {time, std::move(address), std::move(args)};
}

TEST(OscCodec, ReadsMessages) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Message> want;
    };
    const Bytes ping = padded("/qv/ping");
    // An empty expected list means the message was dropped; one message with no arguments means it
    // was read but its tags were not usable. In the row of skipped kinds, T, N and the brackets
    // take no bytes, b takes its length and 5 bytes filled to 8, t takes 8 and c takes 4; if one
    // of these were counted wrongly, the 3 for i would be read from the wrong place.
    const Case cases[] = {
        {"no type tags at all", ping, {m("/qv/ping", {})}},
        {"empty type tags", cat({ping, padded(",")}), {m("/qv/ping", {})}},
        {"every value kind",
         cat({padded("/a"), padded(",ifsS"), be32(static_cast<std::uint32_t>(-7)), be32(0x3fc00000), padded("ab"),
              padded("")}),
         {m("/a", {Arg::Int(-7), Arg::Float(1.5f), Arg::Str("ab"), Arg::Str("")})}},
        {"h saturates, d narrows",
         cat({padded("/a"), padded(",hhd"), be64(5000000000ULL), be64(static_cast<std::uint64_t>(-5000000000LL)),
              be64(std::bit_cast<std::uint64_t>(0.1))}),
         {m("/a", {Arg::Int(2147483647), Arg::Int(-2147483648), Arg::Float(0.1f)})}},
        {"skipped kinds keep their place",
         cat({padded("/a"), padded(",bTtcNi[]"), be32(5), Bytes{1, 2, 3, 4, 5, 0, 0, 0}, be64(9), be32(65), be32(3)}),
         {m("/a", {Arg::Other(), Arg::Other(), Arg::Other(), Arg::Other(), Arg::Other(), Arg::Int(3), Arg::Other(),
                   Arg::Other()})}},
        {"a blob needs only its own bytes",
         cat({padded("/a"), padded(",b"), be32(1), Bytes{9}}),
         {m("/a", {Arg::Other()})}},
        {"tags without a comma: no arguments", cat({padded("/a"), padded("i"), be32(1)}), {m("/a", {})}},
        {"tags without a zero byte: no arguments", cat({padded("/a"), Bytes{',', 'i'}}), {m("/a", {})}},
        {"unknown tag drops the message", cat({padded("/a"), padded(",q")}), {}},
        {"an integer cut short drops the message", cat({padded("/a"), padded(",i"), Bytes{0, 0}}), {}},
        {"a text without its zero byte drops the message", cat({padded("/a"), padded(",s"), Bytes{'a', 'b'}}), {}},
        {"a text that is not UTF-8 drops the message", cat({padded("/a"), padded(",s"), padded("\xff")}), {}},
        {"a negative blob length drops the message", cat({padded("/a"), padded(",b"), be32(0xffffffff)}), {}},
        {"an address without /", padded("qv/ping"), {}},
        {"an address without a zero byte", Bytes{'/', 'a', 'b', 'c'}, {}},
        {"an address that is not UTF-8", padded("/\xc0\xaf"), {}},
        {"empty datagram", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.want) << c.what;
}

TEST(OscCodec, ReadsBundles) {
    // The high 32 bits are seconds and the low 32 a fraction, so T ends in half a second. U and
    // Early are 100 / 2^32 s away, about 23 ns, so the reader has to compare the full 64 bits.
    constexpr std::uint64_t T = 0xE000000080000000ULL, U = T + 100, Early = T - 100;
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Message> want;
    };
    // Bundles nested `levels` deep, the innermost holding one note.
    auto nested = [&](int levels) {
        Bytes b = note(1);
        // Wraps from the inside out, so nested(0) is the bare note and nested(8) has eight bundle
        // headers around it.
        for (int i = 0; i < levels; ++i) b = bundle(T, {b});
        return b;
    };
    Bytes cut = bundle(T, {note(1), note(2)});
    // The whole bundle is 16 + 16 + 16 = 48 bytes. With 47 the second note still claims 12 bytes
    // but has 11.
    cut.resize(cut.size() - 1);
    // In the last row 0xfffffff0 is -16 as a signed number; the reader takes it as an empty
    // element and goes on with the next four bytes, the size 12. In the row before it, the next
    // size starts right after the 3 bytes of "/x", with no filling.
    const Case cases[] = {
        {"timed bundle", bundle(T, {note(1), note(2)}), {m("/n", {Arg::Int(1)}, T), m("/n", {Arg::Int(2)}, T)}},
        {"time 0 at the top: no time", bundle(0, {note(1)}), {m("/n", {Arg::Int(1)})}},
        {"immediate inside a timed bundle takes the outer time",
         bundle(T, {bundle(1, {note(1)})}),
         {m("/n", {Arg::Int(1)}, T)}},
        {"a later inner bundle keeps its own time", bundle(T, {bundle(U, {note(1)})}), {m("/n", {Arg::Int(1)}, U)}},
        {"an earlier inner bundle takes the outer time",
         bundle(T, {bundle(Early, {note(1)})}),
         {m("/n", {Arg::Int(1)}, T)}},
        {"eight levels are read", nested(8), {m("/n", {Arg::Int(1)}, T)}},
        {"a ninth level gives nothing", nested(9), {}},
        {"a bundle without elements", bundle(T, {}), {}},
        {"a short bundle header", Bytes(padded("#bundle")), {}},
        {"an element running past the end stops the bundle; earlier ones stay", cut, {m("/n", {Arg::Int(1)}, T)}},
        {"a bad element drops only itself", bundle(T, {padded("nope"), note(2)}), {m("/n", {Arg::Int(2)}, T)}},
        {"element sizes need not be multiples of 4",
         cat({padded("#bundle"), be64(T), be32(3), Bytes{'/', 'x', 0}, be32(12), note(5)}),
         {m("/x", {}, T), m("/n", {Arg::Int(5)}, T)}},
        {"a negative size counts as 0",
         cat({padded("#bundle"), be64(T), be32(0xfffffff0), be32(12), note(5)}),
         {m("/n", {Arg::Int(5)}, T)}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.want) << c.what;
}

TEST(OscCodec, Writes) {
    const Bytes pong = encode("/qv/pong", std::vector<Arg>{Arg::Int(12), Arg::Str("Rhombel")});
    // 12 for the address, 4 for ",is", 4 for the integer and 8 for the name with its zero byte.
    EXPECT_EQ(pong.size(), 28u);
    EXPECT_EQ(pong, cat({padded("/qv/pong"), padded(",is"), be32(12), padded("Rhombel")}));
    // Arg::Other leaves neither a tag nor bytes behind, so the arguments around it close up.
    EXPECT_EQ(encode("/a", std::vector<Arg>{Arg::Int(1), Arg::Other(), Arg::Str("ab")}),
              cat({padded("/a"), padded(",is"), Bytes{0, 0, 0, 1, 0x61, 0x62, 0, 0}}));
    EXPECT_EQ(encode("/qv/ping", {}), cat({padded("/qv/ping"), Bytes{',', 0, 0, 0}}));
}

// The bytes liblo writes for the same message: `oscsend - ADDRESS TYPES ARGS...`.
Bytes oscsend(const std::string& arguments) {
    Bytes out;
    // The command goes through a shell, so rows must quote arguments with spaces, a leading # or
    // no characters.
    FILE* p = ::popen(("oscsend - " + arguments).c_str(), "r");
    if (p == nullptr) return out;
    // An int, because a char could not tell the byte 0xFF from EOF.
    int c;
    while ((c = std::fgetc(p)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    ::pclose(p);
    return out;
}

TEST(OscCodec, WritesWhatLibloWrites) {
    struct Case {
        const char* oscsend_args;
        const char* address;
        std::vector<Arg> args;
    };
    const Case cases[] = {
        {"/qv/pong is 12 Rhombel", "/qv/pong", {Arg::Int(12), Arg::Str("Rhombel")}},
        {"/qv/ping", "/qv/ping", {}},
        {"/abc", "/abc", {}},
        {"/qv/limiting_db fs 3.2 Rhombel", "/qv/limiting_db", {Arg::Float(3.2f), Arg::Str("Rhombel")}},
        {"/qv/rendered isss -7 done /tmp/a.wav '2.5 s, 1 layer'",
         "/qv/rendered",
         {Arg::Int(-7), Arg::Str("done"), Arg::Str("/tmp/a.wav"), Arg::Str("2.5 s, 1 layer")}},
        {"/qv/video sis started 0 ''", "/qv/video", {Arg::Str("started"), Arg::Int(0), Arg::Str("")}},
        {"/qv/picture_color ss color '#FF0080'", "/qv/picture_color", {Arg::Str("color"), Arg::Str("#FF0080")}},
        {"/x s h\xc3\xa9llo", "/x", {Arg::Str("h\xc3\xa9llo")}},
        {"/f ffi -0.5 1e-7 2147483647", "/f", {Arg::Float(-0.5f), Arg::Float(1e-7f), Arg::Int(2147483647)}},
    };
    for (const auto& c : cases) {
        const Bytes want = oscsend(c.oscsend_args);
        // A missing program shows up here as empty output, since the shell itself starts well and
        // popen gives no null.
        ASSERT_FALSE(want.empty()) << "oscsend (liblo-tools) gave nothing for " << c.oscsend_args;
        EXPECT_EQ(encode(c.address, c.args), want) << c.oscsend_args;
        // What we write reads back as it was.
        EXPECT_EQ(read(want), std::vector<Message>{m(c.address, c.args)}) << c.oscsend_args;
    }
}

}  // namespace
}  // namespace rhombel::osc
