// Song videos from the live program: requests checked and started, the running job's
// progress and result taken by the tick.
#include "rhombel/live/app/video_hand.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "rhombel/desktop/known_folder.hpp"
#include "rhombel/files/midi_file.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/part_render.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/hand/choices_file.hpp"
#include "rhombel/video/song/song.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

using osc::Arg;
namespace hand = video::hand;

// Make video's answer while the composing program's video is made: it stays until the
// video ends, as the composing program shows the progress itself.
constexpr std::string_view MAKE_VIDEO_ANSWER = "A video is being made for Lyrandel; Lyrandel shows how far it is.";

// A missing argument and one of another type both count as not sent, so a short or odd message
// falls back to defaults.
std::optional<std::string> text_at(const std::vector<Arg>& args, std::size_t i) {
    if (i < args.size() && args[i].is_str()) return args[i].s;
    return std::nullopt;
}

// Whole numbers and floats both serve as switches: 0 is off, anything else on. Text gives none,
// which is different from off.
std::optional<bool> switch_at(const std::vector<Arg>& args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    if (args[i].is_int()) return args[i].i != 0;
    if (args[i].is_float()) return args[i].f != 0.0f;
    return std::nullopt;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

// White space trimmed from both ends (ASCII and the common Unicode spaces).
std::string trim(std::string text) {
    // How many bytes to cut at one end, 0 when there is no space there, which ends the loops
    // below. The wide spaces take two or three bytes in UTF-8, so they are compared as whole
    // strings, not as single chars.
    auto space_at_end = [&](bool front) -> std::size_t {
        static constexpr std::string_view WIDE[] = {"\u00A0", "\u2002", "\u2003", "\u2009", "\u200A",
                                                    "\u202F", "\u205F", "\u3000", "\u2028", "\u2029"};
        if (text.empty()) return 0;
        const char c = front ? text.front() : text.back();
        // The range from tab to carriage return also holds line feed, vertical tab and form feed.
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        for (std::string_view w : WIDE)
            if (front ? text.starts_with(w) : text.ends_with(w)) return w.size();
        return 0;
    };
    while (const std::size_t n = space_at_end(true)) text.erase(0, n);
    while (const std::size_t n = space_at_end(false)) text.erase(text.size() - n);
    return text;
}

std::string lossy_path(const std::filesystem::path& p) { return p.string(); }

// The open Make video box, and its making stage.
hand::VideoBox* video_box_of(OpenBox& dialog) {
    if (!dialog) return nullptr;
    // The pointer handed out is borrowed: it holds only while the dialog keeps its box.
    auto* open = std::get_if<Dialog::Video>(&dialog->kind);
    return open != nullptr ? open->box.get() : nullptr;
}

hand::Making* making_stage(OpenBox& dialog) {
    auto* box = video_box_of(dialog);
    return box != nullptr ? std::get_if<hand::Making>(&box->stage) : nullptr;
}

}  // namespace

// Reads the arguments by position: 0 path, 1 title, 2 preset text, 8 folder, the rest the choices,
// with 12 the picture's position. Nothing is refused here; what can't be used travels inside the
// request until open_video looks at it.
hand::Request video_request_of(const osc::VideoAsk& ask) {
    const std::vector<Arg>& a = ask.args;
    hand::Request r;
    r.path = text_at(a, 0).value_or("");
    const auto title = text_at(a, 1);
    // A missing or blank title is replaced by one made from the path. The cut to 200 characters
    // comes after, so it holds for both.
    r.title = title && !blank(*title) ? *title : video::song::title_of(r.path.string());
    r.title = hand::first_characters(r.title, 200);
    // Empty text counts as not sent, because start_video words the tag line by whether a preset
    // text is there at all.
    if (const auto third = text_at(a, 2); third && !third->empty()) r.preset_text = *third;
    std::optional<std::int64_t> position;
    if (a.size() > 12) {
        if (a[12].is_int()) position = a[12].i;
        if (a[12].is_float()) {
            // Capped to the 64-bit range first: a larger value has no whole-number form.
            constexpr double lowest = -9223372036854775808.0, highest = 9223372036854774784.0;
            // NaN has no order, so clamp can't catch it and it becomes 0. The upper bound is the
            // largest double below 2^63; 2^63 itself would overflow the cast. A sent 512.5 becomes
            // 513.
            position = std::isnan(a[12].f)
                           ? 0
                           : static_cast<std::int64_t>(std::clamp(std::round(double{a[12].f}), lowest, highest));
        }
    }
    // Gives either the choices or an error text, and both are stored in the request. Neither is
    // the empty state, by which open_video knows the window's own requests.
    auto choices = hand::choices_sent(text_at(a, 3), text_at(a, 4), text_at(a, 5), switch_at(a, 6), switch_at(a, 7),
                                      switch_at(a, 11), text_at(a, 9), text_at(a, 10), position);
    if (auto* c = std::get_if<hand::Choices>(&choices)) {
        r.choices = std::move(*c);
    } else {
        r.choices = std::get<std::string>(choices);
    }
    r.folder_choice = hand::folder_sent(text_at(a, 8));
    r.reply = hand::Answer(ask.from);
    return r;
}

// The job's own estimate is used when there is one, otherwise the time is worked out from the
// progress so far. Empty text means it is too early to say.
std::string time_left(std::uint32_t permille, std::uint32_t estimate, double seconds_since_start) {
    std::uint64_t seconds = estimate;
    if (permille >= 1000) {
        seconds = 0;
    } else if (estimate == video::make::Progress::NO_ESTIMATE) {
        // Below 2% the guess would jump about, and at 0 it would divide by zero.
        if (permille < 20) return "";
        // Time spent, scaled by what is left over what is done: 30 s at 250 permille gives 30 *
        // 750 / 250 = 90, shown as "1:30 left". Rounding up keeps a last half second from showing
        // as 0:00.
        const double left =
            std::ceil(std::max(seconds_since_start, 0.0) * (1000.0 - permille) / static_cast<double>(permille));
        seconds = left < 4294967295.0 ? static_cast<std::uint64_t>(left) : 4294967295u;
    }
    // Minutes aren't folded into hours: 3725 s reads "62:05 left".
    return fmt::format("{}:{:02} left", seconds / 60, seconds % 60);
}

std::string saved_message(const video::make::Made& made) {
    const double rounded = std::round(made.length);
    // The test also turns a negative or NaN length into 0, which the unsigned cast couldn't take.
    // A length of 125.6 s shows as 2:06.
    const auto whole = rounded > 0 ? static_cast<std::uint64_t>(rounded) : 0;
    return fmt::format(
        "Saved the video {} ({}:{:02}, made in {:.0f} s).{}", rhombel_core::one_line(made.path.native()), whole / 60,
        whole % 60, made.took,
        made.software ? " The graphics hardware's encoder failed, so FFmpeg's own encoder made it." : "");
}

// One video at a time: while one runs, the button brings back the box closed during the making, or
// says that the video belongs to the composing program. Only when none runs does it begin a new
// request.
void App::make_video() {
    if (video) {
        if (kept_video_box) {
            dialog = Dialog{Dialog::Video{std::move(kept_video_box)}};
        } else if (video->answer.asked()) {
            status = MAKE_VIDEO_ANSWER;
        }
        return;
    }
    if (!file) {
        status = "Open a MIDI file first. Make video then makes a video of it with the sound as it is.";
        return;
    }
    hand::Request request;
    std::error_code ec;
    // The error-code form doesn't throw; when it fails, the path is used as the file was opened.
    request.path = std::filesystem::absolute(file->path, ec);
    if (ec) request.path = file->path;
    // The choices and the reply stay empty, which marks the request as the window's own:
    // open_video then shows a box instead of starting at once.
    request.title = hand::first_characters(video::song::title_of(request.path.string()), 200);
    open_video(std::move(request));
}

namespace {

bool video_box_open(const OpenBox& dialog) { return dialog && std::holds_alternative<Dialog::Video>(dialog->kind); }

// The song's length in seconds, none when the file or the song cannot be read.
std::optional<double> song_length(const std::filesystem::path& path) {
    // Reads and parses the whole file on the calling thread; open_video does it once for a box,
    // not on each tick.
    auto bytes = read_midi_file(path.string());
    if (!bytes) return std::nullopt;
    auto song = video::song::Song::read(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!song) return std::nullopt;
    return song->length;
}

}  // namespace

void App::open_video(hand::Request request) {
    // No choices sent means that the window asked. Requests from outside carry choices or an error
    // text.
    const bool own = std::holds_alternative<std::monostate>(request.choices);
    // An open video box blocks only the window's own request. One from outside may start behind a
    // box that is still choosing, and video_box checks for that when Make is pressed.
    if (video || (own && video_box_open(dialog))) {
        // An outside asker gets "busy" as its answer and the status line is left alone; without an
        // asker the line has to say it.
        if (!request.reply.asked()) status = "A video is already being made. Make video shows how far it is.";
        request.reply.end("busy", 0, "");
        return;
    }
    if (const auto error = hand::refusal(request)) {
        request.reply.end("failed", 0, *error);
        status = *error;
        return;
    }
    auto box = std::make_shared<hand::VideoBox>();
    if (const auto* given = std::get_if<hand::Choices>(&request.choices)) {
        box->choices = *given;
        if (box->choices.picture) {
            // A picture that isn't allowed doesn't stop the video: it is made without one. The
            // note colour goes with the picture, and the reason is kept in the box.
            if (auto allowed = video::backdrop::allowed(*box->choices.picture); !allowed) {
                box->choices.picture.reset();
                box->choices.note.reset();
                box->picture_error = allowed.error();
            }
        }
    } else {
        // The window's own request: the kept choices; the song's length for the box.
        box->choices = hand::load_choices(hand::choices_file(), &box->picture_error);
        box->song_length = song_length(request.path);
    }
    box->title = request.title;
    // Must come before the request is moved into the box, as the folder is chosen from it.
    box->folder = videos_folder(request);
    box->request = std::move(request);
    if (own) {
        dialog = Dialog{Dialog::Video{std::move(box)}};
        return;
    }
    // On success both strings are set alike, so tick_video knows the line as its own and may write
    // progress over it. On failure start_video has already answered and set the status.
    if (start_video(*box)) video_said = status = "Making a video for Lyrandel.";
}

std::filesystem::path App::videos_folder(const hand::Request& request) const {
    const bool* lyrandel = std::get_if<bool>(&request.folder_choice);
    // Only a sent "true" picks the other program's folder. No choice, or one of another kind,
    // gives "videos" beside the recordings folder: for /music/recordings that is /music/videos.
    if (lyrandel == nullptr || !*lyrandel)
        return (recordings.has_filename() ? recordings.parent_path() : recordings) / "videos";
    std::filesystem::path folder;
    if (const auto documents = desktop::known_folder(true)) {
        folder = *documents / "Lyrandel";
    } else {
        // Without a documents folder the local data folder serves, and when that variable is unset
        // or empty, the temporary one.
        const char* local = std::getenv("LOCALAPPDATA");
        folder = (local != nullptr && *local != '\0' ? std::filesystem::path(local)
                                                     : std::filesystem::temp_directory_path()) /
                 "Ferrowick" / "Lyrandel";
    }
    return folder / "videos";
}

// Expects that no video is running, since `video` is replaced at the end; both callers check
// first. False means nothing was started, and the asker and the status line have been told why.
bool App::start_video(hand::VideoBox& box) {
    hand::Request& request = box.request;
    const hand::Choices& choices = box.choices;
    const std::string product_name(product::current().name);
    HeardLayers heard = heard_layers();
    // Checked before the job is put together, while the reply is still in the request and can be
    // ended here.
    if (heard.layers.empty()) {
        const std::string text = "Nothing is heard: every layer is muted, so there's no sound for a video.";
        request.reply.end("failed", 0, text);
        status = text;
        return false;
    }
    video::make::Job job;
    job.midi = request.path;
    job.folder = box.folder;
    job.touch = touch;
    job.hardware = true;
    video::draw::Look& look = job.look;
    look.title = trim(box.title);
    look.second_line = trim(choices.second);
    look.tag = request.preset_text ? fmt::format("Made with Lyrandel + {}", product_name)
                                   : fmt::format("Made with {}", product_name);
    look.picture = choices.picture;
    if (choices.picture) {
        // Wide and tall videos keep separate positions. They count in thousandths and are held to
        // 0 to 1000, so 350 becomes 0.35 and 1200 becomes 1.
        const std::int64_t p = choices.landscape ? choices.position_wide : choices.position_tall;
        look.position = static_cast<double>(std::clamp<std::int64_t>(p, 0, 1000)) / 1000.0;
        // The chosen note colour applies only together with a picture, and not when the notes
        // follow the theme.
        if (choices.note_way != hand::Way::Theme) look.note_colour = choices.note;
    }
    look.picture_look = video::draw::PictureLook::AsIs;
    look.tag_line = choices.tag;
    look.end_card = choices.card;
    look.progress_bar = choices.bar;
    look.landscape = choices.landscape;
    look.theme = choices.theme;
    // The job gets its own layers, seed and settings, taken now. Muting a layer or changing the
    // seed while the video is made doesn't alter its sound, and the job doesn't reach into App.
    job.engine = [heard = std::move(heard), seed = seed, dynamics = build_dynamics, build = hooks_.build](double rate) {
        return rhombel::render::heard_mix(heard, seed, dynamics, rate, build);
    };
    // The reply moves into the running video, which answers from now on; the request's own is
    // spent.
    video = hand::Running::start(std::move(job), std::move(request.reply));
    return true;
}

void App::video_box(std::uint8_t code) {
    if (!dialog) return;
    auto* open = std::get_if<Dialog::Video>(&dialog->kind);
    if (open == nullptr || !open->box) return;
    // The box is taken out and the dialog closed first, so a step below may open a dialog of its
    // own. What becomes of the box is settled at the end.
    std::shared_ptr<hand::VideoBox> box = std::move(open->box);
    dialog.reset();
    bool stays = true;
    if (std::holds_alternative<hand::Choosing>(box->stage)) {
        // Cancel keeps the choices too, so the next box opens with them. Other codes leave them
        // unsaved at this point.
        if (code == hand::BOX_MAKE || code == hand::BOX_CANCEL) keep_video_choices(box->choices);
        if (code == hand::BOX_MAKE && video) {
            // The composing program's video started while the box was open: starting
            // this one would cancel that one.
            status = "A video is already being made. Make video shows how far it is.";
        } else if (code == hand::BOX_MAKE) {
            if (start_video(*box)) {
                box->stage = hand::Making{};
                status = "Making the video.";
            } else {
                // start_video has put its reason in the status line, and the box closes.
                stays = false;
            }
        } else if (code == hand::BOX_CANCEL) {
            stays = false;
        }
    } else if (std::holds_alternative<hand::Making>(box->stage)) {
        if (code == hand::BOX_CANCEL_VIDEO && video) {
            // Only asks the job to stop. The box stays in its making stage until tick_video gets
            // the job's result.
            video->progress->cancel.store(1);
        } else if (code == hand::BOX_CLOSE) {
            // Closing doesn't stop the video: the box waits in `kept_video_box` for make_video to
            // show it again. The move leaves `box` empty, hence the test of `box` at the end.
            kept_video_box = std::move(box);
            stays = false;
        }
    } else if (const auto* saved = std::get_if<hand::Saved>(&box->stage)) {
        if (code == hand::BOX_CLOSE) {
            stays = false;
        } else if (code == hand::BOX_OPEN || (code >= hand::BOX_SHOW && code != hand::BOX_NONE)) {
            // Open passes false for the second argument; Show and the codes above it pass true,
            // save BOX_NONE, which does nothing. `saved` points into the box, so the box must
            // still be held here.
            open_saved(saved->path, code != hand::BOX_OPEN, true);
        }
    } else if (code == hand::BOX_CLOSE) {  // failed
        stays = false;
    }
    // A box that stays is shown again, over any box its step opened.
    if (stays && box) dialog = Dialog{Dialog::Video{std::move(box)}};
}

void App::keep_video_choices(const hand::Choices& choices) {
    const std::string news = hand::keep_choices(choices);
    // Added after news that is already waiting, with a space between, so that neither message is
    // lost.
    if (!news.empty()) file_news += file_news.empty() ? news : " " + news;
}

// For a box that another dialog pushes aside: choices not yet used are saved, and a box in the
// making is kept for make_video. A saved or failed one has nothing left to do and is let go.
void App::video_gave_way(std::shared_ptr<hand::VideoBox> box) {
    if (!box) return;
    if (std::holds_alternative<hand::Choosing>(box->stage))
        keep_video_choices(box->choices);
    else if (std::holds_alternative<hand::Making>(box->stage))
        kept_video_box = std::move(box);
}

// Requests come first, then the running video's progress, then its result. A video started in this
// tick therefore shows its first progress in the same tick.
void App::tick_video() {
    if (video_request) {
        hand::Request r = std::move(*video_request);
        // Emptied before open_video runs, so the request is handled once.
        video_request.reset();
        open_video(std::move(r));
    }
    if (osc) {
        // One message a tick; a cancel with no video running does nothing.
        if (auto ask = osc->videos->take()) {
            if (ask->cancel) {
                if (video) video->progress->cancel.store(1);
            } else {
                open_video(video_request_of(*ask));
            }
        }
    }
    if (!video) return;
    const auto t = Clock::now();
    const video::make::Progress& p = *video->progress;
    // Relaxed is enough: the numbers are only shown, and no other data is read on the strength of
    // them.
    const std::uint32_t permille = p.permille.load(std::memory_order_relaxed);
    const std::uint32_t percent = permille / 10;
    const std::string left = time_left(permille, p.seconds_left.load(std::memory_order_relaxed),
                                       std::chrono::duration<double>(t - p.start).count());
    if (video->answer.asked()) {
        // The progress takes the line back from another message once that has been shown
        // as long as a passing message is, never from Make video's answer.
        bool progress = status.empty() || status == video_said;
        if (!progress && status != MAKE_VIDEO_ANSWER) {
            const Clock::time_point at = now();
            if (status != video_covered.first) {
                // First sight of this message: its time starts now. A different message later
                // starts the time again.
                video_covered = {status, at};
            } else {
                progress = at >= video_covered.second && at - video_covered.second >= hand::MESSAGE_SHOWN;
            }
        }
        if (progress) {
            // A message covers the progress afresh each time it is set, even with the same words.
            video_covered = {};
            video_said = status =
                fmt::format("Making a video for Lyrandel: {}%{}.", percent, left.empty() ? std::string() : ", " + left);
        }
    } else if (auto* making = making_stage(dialog)) {
        // Progress of the window's own video goes into its box, not the status line. While the box
        // is closed nothing is written; once shown again it is filled by the next tick.
        making->percent = percent;
        making->left = left;
    }
    // At most one progress message a second, however often the tick runs.
    if (t >= video->last_news && t - video->last_news >= std::chrono::seconds(1)) {
        video->last_news = t;
        video->answer.tell("progress", static_cast<std::int32_t>(percent), left);
    }
    // The job's news ends with its result.
    auto outcome = video->poll();
    if (!outcome) return;
    // Read before the reset, which destroys the answer along with the running video.
    const bool own = !video->answer.asked();
    video.reset();
    std::string message;
    if (*outcome) {
        message = saved_message(**outcome);
        saved_video = std::make_pair((*outcome)->path, message);
        status = message;
    } else {
        // A failure reaches the status line whoever asked for the video; for the window's own it
        // is also put in the box below.
        status = outcome->error();
    }
    if (own) {
        // If the box was closed during the making, it isn't opened again: the status line alone
        // tells the result. A box still open changes to its saved or failed stage.
        kept_video_box.reset();
        if (auto* open = video_box_of(dialog); open && std::holds_alternative<hand::Making>(open->stage)) {
            if (*outcome)
                open->stage = hand::Saved{lossy_path((*outcome)->path), message};
            else
                open->stage = hand::Failed{outcome->error()};
        }
    }
}

}  // namespace rhombel::live
