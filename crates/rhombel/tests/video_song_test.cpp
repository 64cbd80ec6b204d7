// Song reading for videos: notes paired in seconds through the tempo map, the song's
// length, the channel flag, the refusals, and titles from file names.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel/video/song/song.hpp"

namespace {

using rhombel::video::song::Note;
using rhombel::video::song::Song;
using Bytes = std::vector<std::uint8_t>;

// A standard MIDI file of the given format and division with the given track bodies
// (events without the end-of-track, which is added at `end_delta`).
Bytes smf(std::initializer_list<Bytes> tracks, std::uint16_t division = 480, std::uint8_t end_delta = 0) {
    Bytes out = {'M',
                 'T',
                 'h',
                 'd',
                 0,
                 0,
                 0,
                 6,
                 0,
                 1,
                 0,
                 static_cast<std::uint8_t>(tracks.size()),
                 static_cast<std::uint8_t>(division >> 8),
                 static_cast<std::uint8_t>(division)};
    for (const Bytes& t : tracks) {
        Bytes body = t;
        body.insert(body.end(), {end_delta, 0xFF, 0x2F, 0x00});
        const auto n = static_cast<std::uint32_t>(body.size());
        out.insert(out.end(),
                   {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                    static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

struct Expect {
    double start, end;
    int key, channel, velocity;
};

void expect_notes(const Song& song, std::initializer_list<Expect> want) {
    ASSERT_EQ(song.notes.size(), want.size());
    std::size_t i = 0;
    for (const Expect& w : want) {
        const Note& n = song.notes[i++];
        EXPECT_DOUBLE_EQ(n.start, w.start) << "note " << i;
        EXPECT_DOUBLE_EQ(n.end, w.end) << "note " << i;
        EXPECT_EQ(n.key, w.key) << "note " << i;
        EXPECT_EQ(n.channel, w.channel) << "note " << i;
        EXPECT_EQ(n.velocity, w.velocity) << "note " << i;
    }
}

Song read(const Bytes& bytes) {
    auto song = Song::read(bytes);
    EXPECT_TRUE(song.has_value()) << song.error();
    return song ? *song : Song{};
}

// 480 ticks a quarter at 120 bpm: 960 ticks a second; a delta of 0x83 0x60 is 480 ticks.
TEST(SongRead, PairsNotesPerChannelAndKey) {
    // Overlap on one key: the second note-on replaces the first, the first note-off ends
    // the second. A note-off without note-on is ignored; another channel's same key and a
    // velocity-0 note-on end their own notes.
    const Song song = read(smf({{0x00, 0x90, 60,   100,      // on A (dropped by the next on)
                                 0x83, 0x60, 0x90, 60,  90,  // 0.5 s: on B
                                 0x00, 0x81, 60,   0,        // off without on, channel 1
                                 0x00, 0x91, 60,   70,       // channel 1 on
                                 0x83, 0x60, 0x80, 60,  0,   // 1.0 s: ends B
                                 0x00, 0x91, 60,   0,        // 1.0 s: velocity 0 ends channel 1
                                 0x00, 0x80, 60,   0}}));    // nothing pending: ignored
    expect_notes(song, {{0.5, 1.0, 60, 0, 90}, {0.5, 1.0, 60, 1, 70}});
    EXPECT_DOUBLE_EQ(song.length, 1.0);
    EXPECT_FALSE(song.high_channels);
    EXPECT_EQ(song.low_key, 21);
    EXPECT_EQ(song.high_key, 108);
}

TEST(SongRead, TempoChangesAffectOnlyWhatFollows) {
    // A note from 0 to 960 ticks with the tempo halved (to 250000 µs) at tick 480: the
    // first half takes 0.5 s, the second 0.25 s.
    const Song song =
        read(smf({{0x00, 0x90, 64, 80, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x83, 0x60, 0x80, 64, 0}}));
    expect_notes(song, {{0.0, 0.75, 64, 0, 80}});
}

TEST(SongRead, TracksMergeByTickThenTrackOrder) {
    // Two tracks start notes at the same tick: track order decides among equal starts. The
    // second track ends long after its last note, so the length goes beyond it; a note left
    // sounding at the end is dropped.
    const Song song = read(smf({{0x00, 0x9A, 40, 10, 0x83, 0x60, 0x8A, 40, 0},
                                {0x00, 0x9B, 50, 20, 0x83, 0x60, 0x8B, 50, 0, 0x00, 0x90, 70, 1},
                                {0x00, 0x90, 30, 30, 0x83, 0x60, 0x80, 30, 0}},
                               480, 0x7F));
    expect_notes(song, {{0.0, 0.5, 40, 10, 10}, {0.0, 0.5, 50, 11, 20}, {0.0, 0.5, 30, 0, 30}});
    EXPECT_DOUBLE_EQ(song.length, 0.5 + 127.0 / 960.0);
    EXPECT_TRUE(song.high_channels);
}

TEST(SongRead, EmptyAndRefusedFiles) {
    const Song empty = read(smf({{}}));
    EXPECT_TRUE(empty.notes.empty());
    EXPECT_DOUBLE_EQ(empty.length, 0.0);

    Bytes smpte = smf({{0x00, 0x90, 60, 100}});
    smpte[12] = 0xE7;  // -25 frames a second
    smpte[13] = 40;
    struct Case {
        Bytes bytes;
        std::string starts;
    };
    const Case cases[] = {
        {Bytes{'R', 'I', 'F', 'F'}, "This isn't a MIDI file that can be read ("},
        {Bytes{}, "This isn't a MIDI file that can be read ("},
        {smpte, "This MIDI file counts its time in film frames (SMPTE), which Make video doesn't read."},
    };
    for (const Case& c : cases) {
        const auto got = Song::read(c.bytes);
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().starts_with(c.starts)) << got.error();
    }
    EXPECT_TRUE(Song::read(Bytes{'R', 'I', 'F', 'F'}).error().ends_with(")."));
}

TEST(SongTitle, FromTheFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {"/music/my_song__take 2.mid", "my song take 2"},
        {"_intro_.mid", "intro"},
        {"/music/.hidden", ".hidden"},
        {"/music/..", ".."},
        {"/music/", ""},
        {"a.b.mid", "a.b"},
        {"/x/caf\xE9.mid", "caf\uFFFD"},
        {"  lots \t of\u3000space .mid", "lots of space"},
    };
    for (const auto& [path, title] : cases) {
        EXPECT_EQ(rhombel::video::song::title_of(path), title) << path;
    }
}

}  // namespace
