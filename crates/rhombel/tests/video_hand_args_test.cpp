// The window program's --make-video options: the request they make (choices, words and
// their messages, title, folder, reply address, the composing program's preset), and
// what the parser refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "file_test_support.hpp"
#include "rhombel/cli/window_cli.hpp"
#include "rhombel/video/hand/make_video_args.hpp"
#include "rhombel/video/song/song.hpp"

namespace rhombel::video::hand {
namespace {

using live::LiveArgs;

// The parser is given the whole command line, program path first, so that path goes in front of
// the options. The list is taken by value, so the insert leaves the caller's table untouched.
std::variant<LiveArgs, CliExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/bin/rhombel");
    return parse_window_command_line(words);
}

// For command lines that should be accepted. A refusal is recorded as a failure with the parser's
// own text, and default arguments come back so the caller still has a value to look at. Tests that
// expect a refusal call parse instead.
LiveArgs parsed(const std::vector<std::string>& words) {
    auto r = parse(words);
    if (auto* e = std::get_if<CliExit>(&r)) ADD_FAILURE() << e->err;
    return std::holds_alternative<LiveArgs>(r) ? std::get<LiveArgs>(r) : LiveArgs{};
}

// Builds an expected value from the defaults, so a case names only the fields its words should
// change and also checks that the others keep their defaults.
Choices with(const std::function<void(Choices&)>& change) {
    Choices c;
    change(c);
    return c;
}

// The shared form of the messages about a bad word: quoted("colors must be Vantle, Warm or Light",
// "Red") gives The video's colors must be Vantle, Warm or Light, not “Red”.
std::string quoted(const std::string& what, const std::string& text) {
    return "The video's " + what + ", not \u201c" + text + "\u201d.";
}

// A bad word for a choice doesn't stop the parse: the request is still made and carries the
// message in place of the choices. So every case here goes through parsed, and the wanted side is
// either choices or a text.
TEST(MakeVideoArgs, ChoicesFromTheWords) {
    test_support::ScratchDir dir;
    const std::string pic = (dir.path() / "flower.png").string();
    // The picture only has to exist at this stage. Its bytes are no image, yet the cases that name
    // it expect plain choices.
    test_support::write_file(pic, "not read here");
    // Never created. The expected message gives only the file name, without the folder.
    const std::string missing = (dir.path() / "gone.png").string();
    // The three switches share one message, so only the quoted word shows which of them was
    // refused first.
    const std::string switches = "--tag, --end-card and --progress-bar take on or off";
    const std::string note = "note color must be colors or #RRGGBB";
    struct Case {
        std::vector<std::string> words;
        // The order of the alternatives matters: the index check in the loop counts on choices
        // being 0 and a message being 1.
        std::variant<Choices, std::string> want;
    };
    // Matching ignores case, but the quoted word differs by option: a bad colors word comes back
    // as typed ("Red"), a bad shape word in lower case ("square").
    const std::vector<Case> cases = {
        {{}, Choices{}},
        {{"--tag", "YES", "--end-card", "1", "--progress-bar", "True"}, Choices{}},
        {{"--tag", "off", "--end-card", "No", "--progress-bar", "0"},
         with([](Choices& c) { c.tag = c.card = c.bar = false; })},
        {{"--tag", ""}, quoted(switches, "")},
        {{"--end-card", "maybe"}, quoted(switches, "maybe")},
        // The switches are checked before the picture, and in their order.
        {{"--tag", "maybe", "--picture", missing}, quoted(switches, "maybe")},
        {{"--progress-bar", "x", "--end-card", "y"}, quoted(switches, "y")},
        {{"--picture", missing}, "The background picture gone.png isn't there any more."},
        {{"--note-color", "#ff8000", "--picture", pic}, with([&](Choices& c) {
             c.picture = pic;
             // Two hex digits a channel: ff is 255, 80 is 128, 00 is 0.
             c.note = draw::Rgb{255, 128, 0};
         })},
        {{"--note-color", "COLORS", "--picture", pic}, with([&](Choices& c) { c.picture = pic; })},
        // Without a picture there is no note colour, whatever the word; a bad word fails.
        {{"--note-color", "#ff8000"}, Choices{}},
        {{"--note-color", "#FF800"}, quoted(note, "#FF800")},
        {{"--note-color", "FF8000"}, quoted(note, "FF8000")},
        {{"--note-color", "#+F8000"}, quoted(note, "#+F8000")},
        {{"--colors", "DARK"}, Choices{}},
        {{"--colors", "warm"}, with([](Choices& c) { c.theme = draw::ThemeName::Warm; })},
        {{"--colors", "Light"}, with([](Choices& c) { c.theme = draw::ThemeName::Light; })},
        {{"--colors", "Red"}, quoted("colors must be Vantle, Warm or Light", "Red")},
        {{"--shape", "Square"}, quoted("shape must be vertical or landscape", "square")},
        {{"--shape", "LANDSCAPE"}, with([](Choices& c) { c.landscape = true; })},
        {{"--picture-position", "-40", "--shape", "landscape"}, with([](Choices& c) {
             // The shape decides which position field is set, wide for landscape and tall
             // otherwise, even when --shape comes after --picture-position.
             c.landscape = true;
             // Positions outside 0 to 1000 are moved to the nearer end, not refused: -40 becomes
             // 0, and 5000 in the next case becomes 1000.
             c.position_wide = 0;
         })},
        {{"--picture-position", "5000"}, with([](Choices& c) { c.position_tall = 1000; })},
        {{"--picture-position=-9223372036854775808"}, with([](Choices& c) { c.position_tall = 0; })},
        {{"--second-line", "  live at home  "}, with([](Choices& c) { c.second = "  live at home  "; })},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"--make-video", "/music/song.mid"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto request = parsed(words).video.request();
        ASSERT_TRUE(request) << words[2];
        // The request's variant has one more alternative ahead of these two, hence the + 1. A
        // mismatch doesn't end the test, so the comparisons below check both sides before they
        // read a value.
        EXPECT_EQ(request->choices.index(), c.want.index() + 1) << words.back();
        if (const auto* got = std::get_if<Choices>(&request->choices); got && std::holds_alternative<Choices>(c.want)) {
            EXPECT_EQ(*got, std::get<Choices>(c.want)) << words.back();
        }
        if (const auto* got = std::get_if<std::string>(&request->choices); got && c.want.index() == 1) {
            EXPECT_EQ(*got, std::get<std::string>(c.want));
        }
    }
}

TEST(MakeVideoArgs, TitleFolderReplyAndPreset) {
    // Only the file: the title from its name, the own folder, no news, no preset.
    const auto plain = parsed({"--make-video", "/music/My_Song.mid"}).video.request();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->path, "/music/My_Song.mid");
    EXPECT_EQ(plain->title, song::title_of("/music/My_Song.mid"));
    // The literal pins the result itself, which the comparison with title_of can't: the folder and
    // extension go, and the underscore becomes a space.
    EXPECT_EQ(plain->title, "My Song");
    EXPECT_EQ(plain->folder_choice, (std::variant<bool, std::string>(false)));
    EXPECT_FALSE(plain->reply.asked());
    EXPECT_FALSE(plain->preset_text);

    std::string long_title;
    // 300 characters of two UTF-8 bytes make 600 bytes. The limit counts characters, so 200 of
    // them, 400 bytes, are kept.
    for (int i = 0; i < 300; ++i) long_title += "\u00e9";
    const struct {
        std::vector<std::string> words;
        std::string title;
        // True is lyrandel, false is rhombel or an empty word, and a string is the message for any
        // other word. A string literal selects the string here, since variant's converting
        // constructor doesn't turn a pointer into a bool.
        std::variant<bool, std::string> folder;
    } cases[] = {
        {{"--title", ""}, "", false},  // given, so kept even when empty
        {{"--title", "  Groove "}, "  Groove ", false},
        {{"--title", long_title}, long_title.substr(0, 400), false},  // 200 characters of two bytes
        {{"--folder", "LYRANDEL"}, "s", true},
        {{"--folder", "rhombel"}, "s", false},
        {{"--folder", ""}, "s", false},
        {{"--folder", "Desktop"}, "s", "The video's folder must be lyrandel or rhombel, not \u201cdesktop\u201d."},
    };
    for (const auto& c : cases) {
        // The name /s.mid gives the title "s", which the folder cases expect.
        std::vector<std::string> words = {"--make-video", "/s.mid"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto r = parsed(words).video.request();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->title, c.title) << c.words[1];
        EXPECT_EQ(r->folder_choice, c.folder) << c.words[1];
    }

    // The news goes to the port; a request let go unanswered tells it "cancelled" (the
    // program closed before it began).
    auto asker = sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(asker.has_value());
    ASSERT_TRUE(asker->set_receive_timeout(5000).has_value());
    const std::uint16_t port = *asker->local_port();
    {
        // The request must die at the end of this block, because its end is what sends the news.
        // The socket is already bound, so the datagram waits there until it is received below.
        const auto r = parsed({"--make-video", "/s.mid", "--reply-port", std::to_string(port)}).video.request();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reply.to(), sys::linux::SocketAddress::loopback(port));
    }
    std::vector<std::uint8_t> buf(512);
    sys::linux::SocketAddress from;
    const auto n = asker->receive(buf, from);
    // Must hold before the cast below, where a negative count would turn into a huge length.
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n)).find("cancelled"),
              std::string::npos);
    // Both ends of the port range are accepted; the refusals further down try 70000 and -1.
    for (std::uint16_t any : {0, 65535}) EXPECT_EQ(parsed({"--reply-port", std::to_string(any)}).video.reply_port, any);
    // A reply port alone is taken and asks for nothing.
    const LiveArgs alone = parsed({"--reply-port", "9400"});
    EXPECT_EQ(alone.video.reply_port, 9400);
    EXPECT_FALSE(alone.video.request());

    // A preset typed with --make-video is the composing program's; the sound stays default.
    const struct {
        // The second case shows that the preset may come before --make-video, and the third that
        // without --make-video it goes to the sound.
        std::vector<std::string> words;
        std::optional<std::string> preset_text;
        std::string sound;
    } presets[] = {
        {{"--make-video", "/s.mid", "--preset", "Jazz"}, "Jazz", "default"},
        {{"-p", "Jazz", "--make-video", "/s.mid"}, "Jazz", "default"},
        {{"--preset", "Jazz"}, std::nullopt, "Jazz"},
        {{"--make-video", "/s.mid"}, std::nullopt, "default"},
    };
    for (const auto& c : presets) {
        const LiveArgs a = parsed(c.words);
        EXPECT_EQ(a.sound.preset, c.sound) << c.words[0];
        EXPECT_EQ(a.video.preset_text, c.preset_text) << c.words[0];
        // The case without --make-video makes no request, so it has nothing to compare here.
        if (const auto r = a.video.request()) {
            EXPECT_EQ(r->preset_text, c.preset_text);
        }
    }
}

TEST(MakeVideoArgs, ParserRefusalsAndHelp) {
    // These fail in the parser itself, with exit code 2 and no request. 9223372036854775808 is one
    // more than a signed 64-bit number holds, while the lowest such number is accepted above and
    // moved to 0.
    const struct {
        std::vector<std::string> words;
        std::string first_line;
    } cases[] = {
        {{"--make-video", "/s.mid", "--picture-position", "x"}, "error: --picture-position: 'x' is not a whole number"},
        {{"--make-video", "/s.mid", "--picture-position", "9223372036854775808"},
         "error: --picture-position: '9223372036854775808' is not a whole number"},
        {{"--make-video", "/s.mid", "--picture-position", "1.5"},
         "error: --picture-position: '1.5' is not a whole number"},
        {{"--reply-port", "70000"}, "error: --reply-port: '70000' is not a whole number from 0 to 65535"},
        {{"--reply-port=-1"}, "error: --reply-port: '-1' is not a whole number from 0 to 65535"},
        {{"--title", "Groove"}, "error: --title requires --make-video"},
        {{"--note-color", "#ff8000"}, "error: --note-color requires --make-video"},
        {{"--make-video"}, "error: --make-video: 1 required FILE missing"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(r)) << c.first_line;
        const auto& e = std::get<CliExit>(r);
        EXPECT_EQ(e.code, 2);
        // Only the first line is pinned. With no line break, find gives npos and the whole text is
        // compared.
        EXPECT_EQ(e.err.substr(0, e.err.find('\n')), c.first_line);
    }

    // The help lists the thirteen options after --settings, in their order.
    const std::string help = std::get<CliExit>(parse({"--help"})).out;
    std::size_t at = help.find("--settings");
    ASSERT_NE(at, std::string::npos);
    // Each search starts where the last option was found, so an option out of order isn't found.
    // Other text between them would go unnoticed.
    for (const char* o :
         {"--make-video FILE", "--title TITLE", "--second-line SECOND_LINE", "--colors COLORS", "--shape SHAPE",
          "--folder FOLDER", "--tag TAG", "--end-card END_CARD", "--progress-bar PROGRESS_BAR", "--picture FILE",
          "--picture-position 0..1000", "--note-color #RRGGBB", "--reply-port REPLY_PORT"}) {
        const std::size_t next = help.find(o, at);
        ASSERT_NE(next, std::string::npos) << o << "\n" << help;
        at = next;
    }
    // The description must stand in the help as one unbroken piece, so a line wrap inside it would
    // fail here.
    EXPECT_NE(help.find("The \"Made with\" line along the bottom: on or off (with --make-video)"), std::string::npos);
}

}  // namespace
}  // namespace rhombel::video::hand
