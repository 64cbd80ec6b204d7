/*
 * Runs a full-screen ncurses terminal: it paints styled frames, turns keys and mouse reports into
 * Input values and puts the terminal back afterwards. `open` stores the terminal's settings in the
 * global `saved` before changing anything, then arms the emergency path. From then on either
 * `restore` or the signal and terminate hooks undo the changes, and `saved.armed` keeps them from
 * both doing it. In between, `paint` draws and `next` reads, sharing the colour pairs and the
 * held-button flag in State. `saved` and the curses screen belong to the whole process, so one
 * instance may be open at a time.
 */
#include "rhombel/compare/curses_terminal.hpp"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <langinfo.h>
#include <map>
#include <string>
#include <system_error>
#include <termios.h>
#include <unistd.h>

#include "rhombel_core/utf8.hpp"

#ifndef NCURSES_WIDECHAR
// Must come before the curses header, which otherwise may not declare get_wch, setcchar and
// mvadd_wch.
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

namespace rhombel::compare {

namespace {

using compare::Button;
using compare::Colour;
using compare::Input;
using compare::KeyCode;
using compare::MouseKind;

constexpr const char MOUSE_OFF[] = "\033[?1002l\033[?1006l\033[?1000l";
// Mode 1002 adds reports of moves while a button is held; mousemask alone asks for presses and
// releases.
constexpr const char MOUSE_ON[] = "\033[?1002h";

// What the signal and terminate paths need, kept where a handler can reach it without
// allocating: the terminal's settings before raw mode and the bytes that leave the
// alternate screen and show the cursor.
struct Saved {
    // True only while `before` and `leave` are filled in and the terminal still has to be given
    // back.
    std::atomic<bool> armed{false};
    termios before{};
    char leave[128] = {};
};
Saved saved;
std::terminate_handler previous_terminate = nullptr;

// Uses plain write, as stdio is not allowed in a signal handler. A short write goes on from where
// it stopped and an interrupted one is retried; on other errors the rest is dropped, since nobody
// is left to tell.
void write_all(const char* text) noexcept {
    std::size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, text, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Async-signal-safe: only write and tcsetattr.
void emergency_restore() noexcept {
    // The exchange lets one caller through: a signal landing during the restore, or the SIGABRT
    // that ends on_terminate, finds the flag false and writes nothing.
    if (!saved.armed.exchange(false)) return;
    (void)::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved.before);
    write_all(MOUSE_OFF);
    write_all(saved.leave);
}

void on_fatal_signal(int signal) {
    // The signal stays blocked while its handler runs, so the raise at the end takes effect on
    // return, with the default action already in place.
    const int kept = errno;
    emergency_restore();
    ::signal(signal, SIG_DFL);
    errno = kept;
    ::raise(signal);
}

void on_terminate() {
    emergency_restore();
    if (previous_terminate) previous_terminate();
    // Reached when there was no previous handler, or if it returned; a terminate handler must not
    // return.
    std::abort();
}

// Appends a terminfo string, and nothing when the terminal lacks it (null) or the name is no
// string capability (-1). Needs newterm to have loaded the description.
void copy_cap(const char* name, std::string& into) {
    const char* cap = tigetstr(const_cast<char*>(name));
    if (cap != nullptr && cap != reinterpret_cast<const char*>(-1)) into += cap;
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length. For E2 96 81 that is 3: v starts at 2,
        // becomes 0x96 and ends as 0x2581, the lowest bar of the timeline.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xC0) == 0x80;
            v = (v << 6) | (d & 0x3F);
        }
        // A cut-off sequence, a bad continuation byte or a stray high byte yields one U+FFFD and
        // skips a single byte, so decoding picks up again at the next valid lead byte.
        if (!ok || (n == 1 && c >= 0x80)) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(v);
        i += n;
    }
    return out;
}

// The nearest colour of the 256-colour palette's 6×6×6 cube or grey ramp.
short nearest_256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The cube's levels are 0, 95, 135, 175, 215 and 255; 48 and 115 are the midpoints between the
    // first three, and from there the steps are 40 wide.
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    auto value = [](int l) { return l == 0 ? 0 : 55 + 40 * l; };
    const int lr = level(r), lg = level(g), lb = level(b);
    const int cube = 16 + 36 * lr + 6 * lg + lb;
    const int cr = value(lr), cg = value(lg), cb = value(lb);
    const int avg = (r + g + b) / 3;
    const int gi = avg > 238 ? 23 : avg < 8 ? 0 : (avg - 8) / 10;
    const int gv = 8 + 10 * gi;
    auto dist = [&](int x, int y, int z) { return (x - r) * (x - r) + (y - g) * (y - g) + (z - b) * (z - b); };
    // For rgb(50, 54, 66) the cube offers 95, 95, 95 at squared distance 4547 and the ramp offers
    // grey 48 at 364, so the result is 232 + 4 = 236. A tie goes to the cube.
    return static_cast<short>(dist(gv, gv, gv) < dist(cr, cg, cb) ? 232 + gi : cube);
}

}  // namespace

struct CursesTerminal::State {
    SCREEN* screen = nullptr;
    bool restored = false;
    bool left_down = false;
    std::map<std::pair<short, short>, short> pairs;

    short colour(const Colour& c) const {
        switch (c.kind) {
            case Colour::Kind::Default: return -1;
            case Colour::Kind::Named:
                if (COLORS >= 16) return c.index;
                // With fewer than 16 colours the bright ones fold onto the basic eight, 12
                // becoming 4. Index 8 would fold to 0, black, so it goes to 7 instead.
                return static_cast<short>(c.index == 8 || c.index == 15 ? 7 : c.index % 8);
            case Colour::Kind::Rgb: return COLORS >= 256 ? nearest_256(c.r, c.g, c.b) : 0;
        }
        return -1;
    }

    short pair(const compare::Style& s) {
        if (!has_colors()) return 0;
        const std::pair<short, short> key{colour(s.fg), colour(s.bg)};
        if (key.first == -1 && key.second == -1) return 0;
        if (auto it = pairs.find(key); it != pairs.end()) return it->second;
        // Pair 0 is the terminal's default and pairs are never removed, so size + 1 is the next
        // unused number. Once the terminal has no more pairs, new combinations fall back to the
        // default colours.
        const auto next = static_cast<short>(pairs.size() + 1);
        if (next >= COLOR_PAIRS) return 0;
        init_pair(next, key.first, key.second);
        pairs.emplace(key, next);
        return next;
    }
};

// Call it once: a second call would save on_terminate as its own predecessor. It may run before
// `open`, as the hooks skip the restoring while nothing is armed.
void install_restoring_hooks() {
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction act {};
        act.sa_handler = on_fatal_signal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESETHAND;
        sigaction(s, &act, nullptr);
    }
    previous_terminate = std::set_terminate(on_terminate);
}

rhombel_core::Result<std::unique_ptr<CursesTerminal>> CursesTerminal::open() {
    if (::tcgetattr(STDIN_FILENO, &saved.before) != 0) return rhombel_core::fail_text(std::strerror(errno));
    // Wide characters need a UTF-8 character type; the user's own first.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    std::unique_ptr<CursesTerminal> t(new CursesTerminal());
    t->state_ = std::make_unique<State>();
    std::fflush(stdout);
    // newterm reports a failure by returning null, where initscr would end the process.
    t->state_->screen = newterm(nullptr, stdout, stdin);
    if (t->state_->screen == nullptr) {
        const char* term = std::getenv("TERM");
        return rhombel_core::fail("cannot use the terminal '{}'", rhombel_core::one_line(term ? term : ""));
    }
    // Looked up now because a signal handler cannot query terminfo: leave the alternate screen,
    // show the cursor, reset the attributes.
    std::string leave;
    copy_cap("rmcup", leave);
    copy_cap("cnorm", leave);
    copy_cap("sgr0", leave);
    // Text that does not fit is left out whole, since half an escape sequence would garble the
    // terminal.
    std::snprintf(saved.leave, sizeof saved.leave, "%s", leave.size() < sizeof saved.leave ? leave.c_str() : "");
    // Armed only after `before` and `leave` are complete, so a handler never reads them half
    // filled.
    saved.armed.store(true);
    if (raw() == ERR) {
        // Kept before `restore`, which overwrites errno.
        const int e = errno;
        (void)t->restore();
        return rhombel_core::fail_text(std::strerror(e != 0 ? e : ENOTTY));
    }
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // Milliseconds curses waits after an Esc byte for the rest of a key sequence; its usual delay
    // would make the Esc key feel slow.
    set_escdelay(25);
    curs_set(0);
    if (has_colors()) {
        start_color();
        // Makes -1 a valid colour, which State::colour returns for the terminal's own.
        use_default_colors();
    }
    // Turns off click detection, so that a press is reported at once instead of being held back to
    // see whether a release follows.
    mouseinterval(0);
    mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
    refresh();
    std::fputs(MOUSE_ON, stdout);
    if (std::fflush(stdout) != 0) {
        const int e = errno;
        (void)t->restore();
        return rhombel_core::fail_text(std::strerror(e));
    }
    return t;
}

CursesTerminal::~CursesTerminal() {
    if (state_) (void)restore();
}

rhombel_core::Status CursesTerminal::restore() {
    if (!state_ || state_->restored) return {};
    state_->restored = true;
    // From here the hooks leave the terminal to this function.
    saved.armed.store(false);
    mousemask(0, nullptr);
    endwin();
    // Cleared so that the error reported below comes from writing and flushing, not from an
    // earlier call.
    errno = 0;
    std::fputs(MOUSE_OFF, stdout);
    const int flushed = std::fflush(stdout);
    const int e = errno;
    delscreen(state_->screen);
    state_->screen = nullptr;
    (void)::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved.before);
    if (flushed != 0) return rhombel_core::fail_text(std::strerror(e != 0 ? e : EIO));
    return {};
}

compare::Frame CursesTerminal::area() {
    compare::Frame f;
    f.width = static_cast<std::uint16_t>(std::max(COLS, 0));
    f.height = static_cast<std::uint16_t>(std::max(LINES, 0));
    return f;
}

rhombel_core::Status CursesTerminal::paint(const compare::Frame& frame) {
    // Clears only curses' copy of the screen; refresh then sends just the cells that differ from
    // what is shown.
    erase();
    for (std::size_t i = 0; i < frame.lines.size(); ++i) {
        const int row = static_cast<int>(frame.top + i);
        if (row >= LINES) break;
        int column = frame.left;
        for (const auto& span : frame.lines[i]) {
            if (column >= COLS) break;
            const std::u32string text = decode_utf8(span.text);
            attr_t attrs = span.style.bold ? A_BOLD : A_NORMAL;
            attr_set(attrs, state_->pair(span.style), nullptr);
            // Each code point takes one column, the same count char_count uses for the hit areas,
            // so clicks land on the label drawn there.
            for (char32_t ch : text) {
                if (column >= COLS) break;
                wchar_t w[2] = {static_cast<wchar_t>(ch), 0};
                cchar_t cell;
                setcchar(&cell, w, attrs, state_->pair(span.style), nullptr);
                mvadd_wch(row, column, &cell);
                ++column;
            }
        }
    }
    attr_set(A_NORMAL, 0, nullptr);
    errno = 0;
    if (refresh() == ERR) return rhombel_core::fail_text(errno != 0 ? std::strerror(errno) : "cannot draw the screen");
    return {};
}

Input CursesTerminal::escape() {
    // Esc alone, or the start of a sequence the terminal description does not know (a key
    // of another terminal type, Alt with a key): that is no Esc and does nothing.
    timeout(0);
    wint_t c = 0;
    // Nothing waiting right behind the Esc byte means the key itself was pressed.
    if (get_wch(&c) == ERR) return Input::named(KeyCode::Esc);
    if (c == '[' || c == 'O') {
        const bool csi = c == '[';
        // Swallows the rest of the sequence so that its bytes are not taken for keys: after `[` up
        // to the final byte, as the `~` in `[25~`, and after `O` a single byte. The limit of 32
        // ends a sequence that never closes.
        for (int i = 0; i < 32 && get_wch(&c) != ERR; ++i)
            if (!csi || (c >= 0x40 && c <= 0x7E)) break;
    }
    return Input::named(KeyCode::Other);
}

rhombel_core::Result<std::optional<Input>> CursesTerminal::next(std::chrono::milliseconds wait) {
    // Set on each call, because `escape` leaves the timeout at 0.
    timeout(static_cast<int>(wait.count()));
    wint_t ch = 0;
    errno = 0;
    const int got = get_wch(&ch);
    if (got == ERR) {
        // get_wch returns ERR both for a timeout and for a failure; errno, cleared above, tells
        // them apart. A timeout or an interrupted wait gives an empty optional.
        if (errno == 0 || errno == EINTR || errno == EAGAIN) return std::optional<Input>{};
        return rhombel_core::fail_text(std::strerror(errno));
    }
    if (got == OK) {
        // These codes are also Ctrl-I, J, M and H, so they must be settled before the letter rule
        // below; Ctrl-C, code 3, goes on to it and becomes 'c'.
        switch (ch) {
            case 27: return std::optional(escape());
            case 9: return std::optional(Input::named(KeyCode::Tab));
            case 10:
            case 13: return std::optional(Input::named(KeyCode::Enter));
            case 8:
            case 127: return std::optional(Input::named(KeyCode::Other));
            default: break;
        }
        // Raw mode delivers Ctrl with a letter as its control code: the letter is what counts.
        if (ch >= 1 && ch <= 26) return std::optional(Input::character(U'a' + (ch - 1)));
        if (ch < 32) return std::optional(Input::named(KeyCode::Other));
        return std::optional(Input::character(static_cast<char32_t>(ch)));
    }
    switch (ch) {
        case KEY_LEFT: return std::optional(Input::named(KeyCode::Left));
        case KEY_RIGHT: return std::optional(Input::named(KeyCode::Right));
        case KEY_UP: return std::optional(Input::named(KeyCode::Up));
        case KEY_DOWN: return std::optional(Input::named(KeyCode::Down));
        case KEY_PPAGE: return std::optional(Input::named(KeyCode::PageUp));
        case KEY_NPAGE: return std::optional(Input::named(KeyCode::PageDown));
        case KEY_HOME: return std::optional(Input::named(KeyCode::Home));
        case KEY_END: return std::optional(Input::named(KeyCode::End));
        case KEY_ENTER: return std::optional(Input::named(KeyCode::Enter));
        case KEY_BTAB: return std::optional(Input::named(KeyCode::BackTab));
        case KEY_MOUSE: {
            MEVENT ev{};
            // The report could not be fetched; an empty Input stands for an event without meaning.
            if (getmouse(&ev) != OK) return std::optional(Input{});
            const auto column = static_cast<std::uint16_t>(std::max(ev.x, 0));
            const auto row = static_cast<std::uint16_t>(std::max(ev.y, 0));
            const mmask_t b = ev.bstate;
            if (b & (BUTTON1_PRESSED | BUTTON1_CLICKED)) {
                // A move with the button held comes as another press.
                if (state_->left_down) return std::optional(Input::pointer(MouseKind::Drag, Button::Left, column, row));
                state_->left_down = true;
                return std::optional(Input::pointer(MouseKind::Down, Button::Left, column, row));
            }
            if (b & (BUTTON2_PRESSED | BUTTON3_PRESSED))
                return std::optional(
                    Input::pointer(MouseKind::Down, b & BUTTON2_PRESSED ? Button::Middle : Button::Right, column, row));
            // The release of any button ends a drag, and the event does not say which one it was.
            if (b & (BUTTON1_RELEASED | BUTTON2_RELEASED | BUTTON3_RELEASED)) {
                state_->left_down = false;
                return std::optional(Input::pointer(MouseKind::Up, Button::None, column, row));
            }
            // Wheel up and wheel down give the same event.
            if (b & (BUTTON4_PRESSED | BUTTON5_PRESSED))
                return std::optional(Input::pointer(MouseKind::Scroll, Button::None, column, row));
            if (b & REPORT_MOUSE_POSITION)
                return std::optional(Input::pointer(state_->left_down ? MouseKind::Drag : MouseKind::Moved,
                                                    state_->left_down ? Button::Left : Button::None, column, row));
            return std::optional(Input{});
        }
        // Includes KEY_RESIZE, so a changed window size also ends the wait and hands the caller an
        // event.
        default: return std::optional(Input::named(KeyCode::Other));
    }
}

}  // namespace rhombel::compare
