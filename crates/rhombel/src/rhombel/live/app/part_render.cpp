#include "rhombel/live/app/part_render.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "rhombel/files/midi_file.hpp"
#include "rhombel/files/sound_store.hpp"
#include "rhombel/files/stale_temporaries.hpp"
#include "rhombel/files/write_wav.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/render/band_level.hpp"
#include "rhombel/render/heard_mix.hpp"
#include "rhombel/render/kept.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel_core/db.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::Result;
using Track = rhombel_core::loudness::LevelStore::Track;

// A 32-bit float stereo file: its header's bytes (the extensible format) and a frame's.
constexpr std::uint64_t WAV_HEADER_BYTES = 68;
constexpr std::uint64_t FRAME_BYTES = 8;
// The seconds rendered past the last event, for the sound to ring out.
constexpr double TAIL_SECONDS = 15.0;

std::string system_error(int error) { return std::strerror(error); }

// Whether a file of `frames` frames and the mark fits a WAV file's 32-bit sizes.
bool fits_a_wav(double frames) {
    return frames * FRAME_BYTES <= static_cast<double>(0xFFFFFFFFull - (WAV_HEADER_BYTES - 8) - part_mark().size());
}

bool ends_in_wav(const std::string& text) {
    if (text.size() < 4) return false;
    std::string end = text.substr(text.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".wav";
}

// Reads exactly `size` bytes at `at`; false on a short read or an error.
bool read_at(int fd, char* into, std::size_t size, std::uint64_t at) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t le32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

enum class Found : std::uint8_t { NotWav, OtherWav, PartRender };

// What the open file of `size` bytes is: no RIFF WAVE file, one without the part mark
// among its first few chunks, or a part render.
Found what_is(int fd, std::uint64_t size) {
    constexpr int MAX_CHUNKS = 64;
    std::array<char, 12> head{};
    if (!read_at(fd, head.data(), head.size(), 0) || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return Found::NotWav;
    const std::string_view mark = part_mark();
    std::uint64_t at = 12;
    for (int i = 0; i < MAX_CHUNKS && at + 8 <= size; ++i) {
        std::array<char, 8> chunk{};
        if (!read_at(fd, chunk.data(), chunk.size(), at)) return Found::OtherWav;
        const std::uint32_t length = le32(chunk.data() + 4);
        if (std::memcmp(chunk.data(), mark.data(), 8) == 0 && at + mark.size() <= size) {
            std::array<char, 64> body{};
            if (read_at(fd, body.data(), mark.size(), at) && std::string_view(body.data(), mark.size()) == mark)
                return Found::PartRender;
        }
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return Found::OtherWav;
}

// The refusal of an output that is no ".wav" file.
rhombel_core::Status wav_named(const std::string& out) {
    if (!ends_in_wav(out)) return rhombel_core::fail("the output {} must be a .wav file", rhombel_core::one_line(out));
    return {};
}

// What is at `name` in the folder open at `folder`, by output_place's rule; `out` names it
// in the refusals.
Result<OutputPlace> place_in(const OpenFolder& folder, const std::string& name, const std::string& out) {
    const std::string text = rhombel_core::one_line(out);
    struct stat st {};
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return OutputPlace{};  // nothing yet
    if (S_ISLNK(st.st_mode)) return rhombel_core::fail("the output {} is a symbolic link, which is not followed", text);
    if (!S_ISREG(st.st_mode)) return rhombel_core::fail("the output {} is not a file, so it is not replaced", text);
    const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return rhombel_core::fail("the output {} cannot be read ({}), so it is not replaced", text,
                                  system_error(errno));
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const Found found = regular ? what_is(fd, static_cast<std::uint64_t>(st.st_size)) : Found::NotWav;
    ::close(fd);
    if (!regular) return rhombel_core::fail("the output {} is not a file, so it is not replaced", text);
    if (found == Found::NotWav)
        return rhombel_core::fail("the output {} is not a WAV file, so it is not replaced", text);
    if (found == Found::OtherWav)
        return rhombel_core::fail(
            "the output {} is a WAV file that {} did not render for Lyrandel, so it is not replaced", text,
            product::current().name);
    return OutputPlace{static_cast<unsigned>(st.st_mode & 0777)};
}

// The output's folder, reached by the writers' walk (destination.hpp) once: everything
// the part render does there is done relative to it.
Result<std::shared_ptr<const OpenFolder>> output_folder(const std::filesystem::path& out) {
    auto folder = open_folder(out.parent_path());
    if (!folder)
        return rhombel_core::fail("{} could not be written: {}", rhombel_core::one_line(out.native()), folder.error());
    return folder;
}

// Writes the part render whole from its store (write_file_by: a temporary beside it,
// renamed over it): 32-bit float stereo samples and the mark after them. What is at the
// output when the samples are in decides, not what was there when the render began: the
// rename happens only while the output may still be replaced (its refusal comes back as
// it is).
rhombel_core::Status write_part(const std::shared_ptr<const OpenFolder>& folder, const std::filesystem::path& out,
                                SoundStore& part, std::uint32_t rate) {
    const std::string name = out.filename().native();
    bool refused = false;
    auto written = write_file_by(FileAt(folder, name), [&](int fd) -> rhombel_core::Status {
        if (auto s = stream_wave(fd, part.frames(), rate, Format::F32, part.reader(Track::Sound), part_mark()); !s)
            return s;
        if (auto place = place_in(*folder, name, out.native()); !place) {
            refused = true;
            return rhombel_core::fail_text(place.error());
        }
        return {};
    });
    if (!written && !refused)
        return rhombel_core::fail("{} could not be written: {}", rhombel_core::one_line(out.native()), written.error());
    return written;
}

// The steps of render_part: the answer's message, or the error's.
Result<std::string> part_steps(const PartJob& job) {
    const std::filesystem::path out = job.request.out;
    if (auto named = wav_named(job.request.out); !named) return std::unexpected(named.error());
    const auto folder = output_folder(out);
    if (!folder) return std::unexpected(folder.error());
    if (auto place = place_in(**folder, out.filename().native(), job.request.out); !place)
        return std::unexpected(place.error());
    // What killed part renders left beside the output goes before this one adds its own.
    remove_stale_temporaries(**folder);

    auto bytes = read_midi_file(job.request.midi);
    if (!bytes) return rhombel_core::fail("the MIDI file could not be read: {}", bytes.error());
    auto parsed = parse_midi(*bytes);
    if (!parsed) return std::unexpected(parsed.error());
    auto song = rhombel::render::Song::make(std::move(parsed->events), TAIL_SECONDS, job.curve);
    if (!song) return std::unexpected(song.error());
    // The file holds at least every frame up to the last event.
    if (!fits_a_wav(std::ceil(song->last() * job.rate)))
        return rhombel_core::fail("{} s is too long for a WAV file", std::round(song->last()));

    // The render is kept in a file beside the output while it is band-levelled and written:
    // a part of hours would not fit in the memory.
    auto store = SoundStore::create(*folder);
    if (!store)
        return rhombel_core::fail("{} could not be written: {}", rhombel_core::one_line(job.request.out),
                                  store.error());
    rhombel::render::Kept kept(**store);
    rhombel::render::Offline options;
    options.rate = job.rate;
    if (job.request.level) options.live_drive = rhombel::render::band_drive_rounded_once(*job.request.level);
    options.stopped = [closing = job.closing] { return closing && closing->load(); };
    options.stopped_text = fmt::format("{} closed before the part was rendered.", product::current().name);
    const auto rendered = rhombel::render::offline_into(
        *song,
        [&](double rate) { return rhombel::render::heard_mix(job.heard, job.seed, job.dynamics, rate, job.build); },
        options, kept);
    if (!rendered) return std::unexpected(rendered.error());
    const double reduction = job.request.level ? rhombel_core::reduction_db(rendered->least_gain) : 0.0;

    const std::uint64_t frames = rendered->frames;
    if (!fits_a_wav(static_cast<double>(frames)))
        return rhombel_core::fail("{} s is too long for a WAV file", std::round(frames / job.rate));
    if (auto s = write_part(*folder, out, **store, rendered->rate); !s) return std::unexpected(s.error());
    return part_message(static_cast<double>(frames) / job.rate, job.heard.layers.size(), job.request.level, reduction);
}

}  // namespace

Result<OutputPlace> output_place(const std::filesystem::path& out) {
    if (auto named = wav_named(out.string()); !named) return std::unexpected(named.error());
    const auto folder = open_folder(out.parent_path());
    if (!folder) return OutputPlace{};  // the write says why the folder cannot be had
    return place_in(**folder, out.filename().native(), out.string());
}

std::optional<std::string> refuse_output(const std::filesystem::path& out) {
    auto place = output_place(out);
    if (!place) return place.error();
    return std::nullopt;
}

std::string_view part_mark() {
    // "LIST", 32, "INFO", "ISFT", 20, "Rhombel part render" and its zero byte: 40 bytes.
    static constexpr char MARK[] = "LIST\x20\0\0\0INFOISFT\x14\0\0\0Rhombel part render";
    return std::string_view(MARK, sizeof MARK);  // the array's own zero ends the text
}

std::string wav_header(std::uint32_t rate, std::uint64_t frames) {
    const auto after = static_cast<std::uint32_t>(part_mark().size());
    // Past the most frames a file holds (refused before writing) the header gives that most.
    const std::uint64_t most = (0xFFFFFFFFull - (WAV_HEADER_BYTES - 8) - after) / FRAME_BYTES;
    auto header = wave_header(2, std::min(frames, most), rate, Format::F32, after);
    return header ? std::move(*header) : std::string();
}

std::string part_message(double seconds, std::size_t layers, std::optional<float> level, double reduction_db) {
    const double shown = std::round(seconds * 10.0) / 10.0;
    std::string text = fmt::format("{} s, {} layer{}", shown, layers, layers == 1 ? "" : "s");
    if (level)
        text += fmt::format(", band level {} dB, limited {} dB at most", rhombel_core::numtext::fixed(*level, 1, true),
                            rhombel_core::numtext::fixed(reduction_db, 1));
    return text;
}

std::pair<std::string, std::string> render_part(const PartJob& job) {
    auto message = part_steps(job);
    if (!message) return {"error", message.error()};
    return {"done", std::move(*message)};
}

std::string part_status(std::string_view name, const std::pair<std::string, std::string>& outcome) {
    std::string_view reason = outcome.second;
    while (!reason.empty() && reason.back() == '.') reason.remove_suffix(1);
    if (outcome.first == "done") return fmt::format("Rendered {} for Lyrandel: {}.", name, reason);
    return fmt::format("Couldn't render {} for Lyrandel: {}.", name, reason);
}

void render_part_in_background(const PartJob& job) {
    auto [state, message] = render_part(job);
    if (job.busy) job.busy->store(false);
    if (job.outcome) job.outcome->put({state, message});
    job.request.answer(state, message);
}

}  // namespace rhombel::live
