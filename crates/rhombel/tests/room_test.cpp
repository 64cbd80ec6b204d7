// The room subcommand's body: the WAV file's header and frames against the engine's
// responses, reverb types and overrides, every refusal, and whole, repeatable files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "rhombel/jobs/room.hpp"
#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/reverb/irs.hpp"

namespace {

namespace fs = std::filesystem;
using rhombel::RoomArgs;
using rhombel::write_room;

// A scratch folder that lives as long as the object. Its name depends on the process alone, so two
// objects alive at once in one process would share the folder, and the first to go would delete it
// for both. Each test here holds just one.
class Dir {
public:
    Dir() : dir_(fs::temp_directory_path() / ("rhombel-room-test-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Dir() { fs::remove_all(dir_); }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    // Counts what lies directly in the folder, not what is inside subfolders; the tests use it to
    // find leftover temporaries.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

private:
    fs::path dir_;
};

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// which the size check in expect_file then catches.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes, since an offset into the file need not be aligned, and reads them in the
// host's order, which matches the file's on a little-endian host. The offset must leave four bytes
// in the string.
std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The channels the engine gives for a parameter set, in the file's order.
std::vector<std::vector<float>> responses(const rhombel_core::params::Params& p, double rate, std::uint64_t seed) {
    // Neither result is checked before it is dereferenced, so the parameter set must have its
    // reverb on and be one the engine accepts.
    const auto spec = rhombel_core::dsp::ReverbSpec::from_params(p.values());
    const auto irs = rhombel_core::reverb::irs(*spec, rate, seed);
    // The number of channels follows from the kind of response: four, one for each pairing of an
    // input side with an output side, or two.
    if (const auto* f = std::get_if<rhombel_core::reverb::Irs::Four>(&irs->responses))
        return {f->ll, f->lr, f->rl, f->rr};
    const auto& t = std::get<rhombel_core::reverb::Irs::Two>(irs->responses);
    return {t.left, t.right};
}

// Checks the header against the channels and rate, then every frame.
void expect_file(const std::string& b, const std::vector<std::vector<float>>& channels, std::uint32_t rate) {
    const std::uint32_t n = static_cast<std::uint32_t>(channels.size());
    // The longest channel sets the number of frames; shorter ones are expected to be filled up
    // with zeros.
    std::size_t frames = 0;
    for (const auto& c : channels) frames = std::max(frames, c.size());
    // Asserted, because the reads below need these bytes to exist. A failed assertion here leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(b.size(), 68 + frames * n * 4);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 40u);
    EXPECT_EQ(u16(b, 20), 0xFFFE);
    EXPECT_EQ(u16(b, 22), n);
    EXPECT_EQ(u32(b, 24), rate);
    EXPECT_EQ(u32(b, 28), rate * n * 4);
    EXPECT_EQ(u16(b, 32), n * 4);
    EXPECT_EQ(u16(b, 34), 32);
    EXPECT_EQ(u16(b, 36), 22);
    EXPECT_EQ(u16(b, 38), 32);
    // One bit for each speaker position: 0xF has four bits set and 0x3 has two, to match the
    // channel count.
    EXPECT_EQ(u32(b, 40), n == 4 ? 0xFu : 0x3u);
    // The explicit length keeps the zero bytes inside the literal, where a plain C string would
    // stop.
    EXPECT_EQ(b.substr(44, 16), std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16));
    EXPECT_EQ(b.substr(60, 4), "data");
    EXPECT_EQ(u32(b, 64), frames * n * 4);
    // Samples are interleaved: with four channels, frame 2 of channel 1 starts at 68 + (2 * 4 + 1)
    // * 4 = byte 104. The values must match exactly, and the first difference ends the loop, so a
    // wrong file does not print a failure for every sample.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < n; ++c) {
            float v;
            std::memcpy(&v, b.data() + 68 + (i * n + c) * 4, 4);
            const float want = i < channels[c].size() ? channels[c][i] : 0.0f;
            ASSERT_EQ(v, want) << "frame " << i << " channel " << c;
        }
}

// Only the output is set, so this pins the defaults of RoomArgs: 48000 samples per second, seed 1
// and the knobs' own values. The expected set needs its amount raised to 0.3, and the file must
// match the responses that gives.
TEST(Room, DefaultKnobsGiveAFourChannelFileAt48k) {
    Dir dir;
    RoomArgs args;
    args.output = dir / "room.wav";
    ASSERT_TRUE(write_room(args));
    rhombel_core::params::Params p;
    ASSERT_TRUE(p.set("reverb_amount", 0.3));
    const auto want = responses(p, 48000, 1);
    ASSERT_EQ(want.size(), 4u);
    expect_file(read(dir / "room.wav"), want, 48000);
    EXPECT_EQ(dir.entries(), 1u);  // no temporary left behind
}

TEST(Room, TypesAndOverridesChooseTheResponses) {
    Dir dir;
    // The type is looked up by name, so a change in the list's order does not disturb the test.
    const auto types = rhombel_core::dsp::reverb_types();
    const auto jazz = std::find_if(types.begin(), types.end(), [](const auto& t) { return t.name == "Jazz Club"; });
    ASSERT_NE(jazz, types.end());
    rhombel_core::params::Params base;
    ASSERT_TRUE(base.set("reverb_amount", 0.3));
    rhombel_core::params::Params jazz_params = base;
    // A type is six values laid over the base set, in the order of REVERB_PARAMS; the expected set
    // is built here by hand, apart from the code under test.
    for (std::size_t i = 0; i < 6; ++i)
        ASSERT_TRUE(jazz_params.set(rhombel_core::dsp::REVERB_PARAMS[i], jazz->values[i]));
    rhombel_core::params::Params generator = base;
    ASSERT_TRUE(generator.set("reverb_character", 0));

    struct Case {
        const char* name;
        std::optional<std::string> kind;
        std::vector<std::string> sets;
        std::uint64_t seed;
        rhombel_core::params::Params want;
    };
    // Each case pairs what the user asks for with the parameter set that should give the same
    // responses. In the case with two amounts, the final 0.5 must undo the 0 before it, or the run
    // would be refused as having its reverb off. The gain case also uses another seed, so the seed
    // has to reach the engine.
    const Case cases[] = {
        {"type in capitals", "JAZZ CLUB", {}, 1, jazz_params},
        {"character 0: the first generator", std::nullopt, {"reverb_character=0"}, 1, generator},
        {"character 40: the first generator", std::nullopt, {"reverb_character=40"}, 1, generator},
        {"a later --set wins", "Jazz Club", {"reverb_amount=0", "reverb_amount=0.5"}, 1, jazz_params},
        {"gain changes nothing", std::nullopt, {"gain=3"}, 7, base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases all write to one path, so each file after the first also replaces an older
        // one, perhaps of another length or channel count.
        RoomArgs args{c.kind, c.sets, dir / "r.wav", 8000, c.seed};
        const auto done = write_room(args);
        ASSERT_TRUE(done) << done.error();
        expect_file(read(dir / "r.wav"), responses(c.want, 8000, c.seed), 8000);
    }

    // 27.6 rounds to room 28: four channels.
    RoomArgs args{std::nullopt, {"reverb_character=27.6"}, dir / "r.wav", 8000, 1};
    ASSERT_TRUE(write_room(args));
    // Byte 22 of the file holds the channel count.
    EXPECT_EQ(u16(read(dir / "r.wav"), 22), 4);
}

TEST(Room, RefusalsAreOneLineAndWriteNothing) {
    Dir dir;
    // Every type's name in the list's order (Off first, then the 28 rooms).
    std::string names;
    // The refusal of an unknown type lists every name, so the expected message is built from the
    // same list with the same separator.
    for (const auto& t : rhombel_core::dsp::reverb_types()) names += (names.empty() ? "" : ", ") + std::string(t.name);
    ASSERT_TRUE(names.starts_with("Off, Ambience, Practice Room, "));
    // 28 commas separate 29 names, Off and the rooms. A name with a comma of its own would upset
    // this count.
    ASSERT_EQ(std::count(names.begin(), names.end(), ','), 28);
    struct Case {
        const char* name;
        std::optional<std::string> kind;
        std::vector<std::string> sets;
        std::uint32_t rate;
        std::string want;
    };
    // The rates 7999 and 768001 lie one step outside the range. Type names match in any case, as
    // oFF shows, but must be whole and without extra spaces. A setting is split at its first
    // equals sign: reverb_size=0.4=1 leaves the value 0.4=1, which is no number. Spaces are kept
    // on both sides of the sign, so they spoil the name or the value. NaN parses as a number and
    // must then fail the range check.
    const Case cases[] = {
        {"rate 0", std::nullopt, {}, 0, "rate 0 out of range [8000, 768000] (samples per second)"},
        {"rate 1", std::nullopt, {}, 1, "rate 1 out of range [8000, 768000] (samples per second)"},
        {"rate below the lowest", std::nullopt, {}, 7999, "rate 7999 out of range [8000, 768000] (samples per second)"},
        {"rate too high", std::nullopt, {}, 768001, "rate 768001 out of range [8000, 768000] (samples per second)"},
        {"prefix of a type", "Jazz", {}, 8000, "unknown reverb type 'Jazz' (one of: " + names + ")"},
        {"type with a space", " Studio", {}, 8000, "unknown reverb type ' Studio' (one of: " + names + ")"},
        {"type off", "oFF", {}, 8000, "the reverb is off (reverb_amount 0)"},
        {"amount 0 after a type", "Cavern", {"reverb_amount=0"}, 8000, "the reverb is off (reverb_amount 0)"},
        {"the last amount wins",
         std::nullopt,
         {"reverb_amount=1", "reverb_amount=0"},
         8000,
         "the reverb is off (reverb_amount 0)"},
        {"no equals sign", std::nullopt, {"reverb_size"}, 8000, "expected key=value, got 'reverb_size'"},
        {"space before the equals sign",
         std::nullopt,
         {"reverb_size =0.4"},
         8000,
         "unknown parameter 'reverb_size ' (see `rhombel-cli params`)"},
        {"space after the equals sign",
         std::nullopt,
         {"reverb_size= 0.4"},
         8000,
         "reverb_size= 0.4: invalid float literal"},
        {"two equals signs", std::nullopt, {"reverb_size=0.4=1"}, 8000, "reverb_size=0.4=1: invalid float literal"},
        {"empty value", std::nullopt, {"reverb_size="}, 8000, "reverb_size=: cannot parse float from empty string"},
        {"out of range", std::nullopt, {"reverb_size=2"}, 8000, "parameter 'reverb_size' = 2 out of range [0, 1]"},
        {"not a number", std::nullopt, {"reverb_size=nan"}, 8000, "parameter 'reverb_size' = NaN out of range [0, 1]"},
        {"unknown name", std::nullopt, {"size=1"}, 8000, "unknown parameter 'size' (see `rhombel-cli params`)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto done = write_room(RoomArgs{c.kind, c.sets, dir / "r.wav", c.rate, 1});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.want);
        // The folder must stay empty, so a refusal may leave neither an output nor a temporary.
        EXPECT_EQ(dir.entries(), 0u);
    }

    // A file that cannot be made, its folder missing or no folder: the system's reason; no
    // folder is made (as render writes).
    std::ofstream(dir / "plain").put('x');
    // The first path goes through a regular file as if it were a folder, the second through
    // folders that do not exist; the system gives a different reason for each.
    const std::pair<fs::path, std::string> unwritable[] = {
        {dir / "plain" / "r.wav", "Not a directory"},
        {dir / "missing" / "folder" / "r.wav", "No such file or directory"},
    };
    for (const auto& [output, reason] : unwritable) {
        const auto done = write_room(RoomArgs{std::nullopt, {}, output, 8000, 1});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), "cannot write " + output.string() + ": " + reason);
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // The one entry is the plain file made above, so the failed writes left nothing beside it.
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(Room, RunsRepeatAndReplaceTheFileWhole) {
    Dir dir;
    const fs::path out = dir / "r.wav";
    // The stream is a temporary and closes at the end of this statement, so the old text is on
    // disk before the first run.
    std::ofstream(out) << "old contents";
    RoomArgs args{"Studio", {}, out, 8000, 3};
    ASSERT_TRUE(write_room(args));
    const std::string first = read(out);
    ASSERT_TRUE(write_room(args));
    // The same arguments must give the same bytes, so nothing that varies between runs, such as
    // the time, may enter the file.
    EXPECT_EQ(read(out), first);
    EXPECT_EQ(dir.entries(), 1u);
    // Only the seed changes, so a difference in the bytes shows that it shapes the responses.
    args.seed = 4;
    ASSERT_TRUE(write_room(args));
    EXPECT_NE(read(out), first);

    // A failing run leaves the file as it was.
    args.kind = "nowhere";
    ASSERT_FALSE(write_room(args));
    // The arguments are reused, so both the type and the seed go back to their first values; only
    // then can the bytes equal those of the first run.
    args.kind = "Studio";
    args.seed = 3;
    ASSERT_TRUE(write_room(args));
    EXPECT_EQ(read(out), first);
}

}  // namespace
