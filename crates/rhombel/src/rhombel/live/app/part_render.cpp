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

#include "rhombel/files/guarded_temporary.hpp"
#include "rhombel/files/midi_file.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/render/band_level.hpp"
#include "rhombel/render/velocities.hpp"
#include "rhombel_core/db.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::Result;

constexpr std::size_t WRITE_BUFFER = 8192;
// The seconds rendered past the last event, for the sound to ring out.
constexpr double TAIL_SECONDS = 15.0;

std::string system_error(int error) { return std::strerror(error); }

bool ends_in_wav(const std::string& text) {
    if (text.size() < 4) return false;
    std::string end = text.substr(text.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".wav";
}

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes all of `bytes`; the system's error text on failure.
std::optional<std::string> write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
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

// A fresh temporary beside `out`, created exclusively (never through a link).
std::pair<int, std::filesystem::path> temporary_beside(const std::filesystem::path& out) {
    static std::atomic<std::uint64_t> counter{0};
    const std::filesystem::path folder = out.has_parent_path() ? out.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path temp =
            folder / fmt::format(".{}.{}.{}.part", out.filename().string(), ::getpid(), counter.fetch_add(1));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return {fd, temp};
    }
    errno = EEXIST;
    return {-1, {}};
}

// Writes the file whole: a temporary beside it, then a rename over the path once the
// path is still one that may be replaced.
std::optional<std::string> write_wav(const std::filesystem::path& out, std::uint32_t rate, std::span<const float> left,
                                     std::span<const float> right) {
    const std::uint64_t frames = std::min(left.size(), right.size());
    auto [fd, temp] = temporary_beside(out);
    if (fd < 0) return fmt::format("{} could not be written: {}", out.string(), system_error(errno));
    const GuardedTemporary guarded(temp);
    auto fail = [&, fd = fd, temp = temp](std::string why) -> std::optional<std::string> {
        ::close(fd);
        ::unlink(temp.c_str());
        return why;
    };
    const std::string header = wav_header(rate, frames);
    if (auto e = write_all(fd, header.data(), header.size()))
        return fail(fmt::format("{} could not be written: {}", out.string(), *e));
    std::array<char, WRITE_BUFFER> buffer{};
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < frames; ++i) {
        std::memcpy(buffer.data() + used, &left[i], 4);
        std::memcpy(buffer.data() + used + 4, &right[i], 4);
        used += 8;
        if (used == buffer.size()) {
            if (auto e = write_all(fd, buffer.data(), used)) return fail(*e);
            used = 0;
        }
    }
    if (auto e = write_all(fd, buffer.data(), used)) return fail(*e);
    const std::string_view mark = part_mark();
    if (auto e = write_all(fd, mark.data(), mark.size())) return fail(*e);
    if (::fsync(fd) != 0) return fail(system_error(errno));
    // What is at the path now decides, not what was there when the render began; a part
    // render replaced keeps its permissions.
    const auto place = output_place(out);
    if (!place) return fail(place.error());
    if (place->mode && ::fchmod(fd, *place->mode) != 0)
        return fail(fmt::format("{} could not be written: {}", out.string(), system_error(errno)));
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return system_error(e);
    }
    if (::rename(temp.c_str(), out.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return fmt::format("{} could not be written: {}", out.string(), system_error(e));
    }
    return std::nullopt;
}

}  // namespace

Result<OutputPlace> output_place(const std::filesystem::path& out) {
    const std::string text = out.string();
    if (!ends_in_wav(text)) return rhombel_core::fail("the output {} must be a .wav file", text);
    struct stat st {};
    if (::lstat(text.c_str(), &st) != 0) return OutputPlace{};  // nothing there yet
    if (S_ISLNK(st.st_mode)) return rhombel_core::fail("the output {} is a symbolic link, which is not followed", text);
    if (!S_ISREG(st.st_mode)) return rhombel_core::fail("the output {} is not a file, so it is not replaced", text);
    const int fd = ::open(text.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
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
    const auto trailer = static_cast<std::uint32_t>(part_mark().size());
    const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames * 8, 0xFFFFFFFFull - 60 - trailer));
    std::string h;
    h.reserve(68);
    h += "RIFF";
    put32(h, data + 60 + trailer);
    h += "WAVE";
    h += "fmt ";
    put32(h, 40);
    put16(h, 0xFFFE);
    put16(h, 2);
    put32(h, rate);
    put32(h, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{rate} * 8, 0xFFFFFFFFull)));
    put16(h, 8);
    put16(h, 32);
    put16(h, 22);
    put16(h, 32);
    put32(h, 3);
    static constexpr unsigned char FLOAT_GUID[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    h.append(reinterpret_cast<const char*>(FLOAT_GUID), 16);
    h += "data";
    put32(h, data);
    return h;
}

std::string part_message(double seconds, std::size_t layers, std::optional<float> level, double reduction_db) {
    const double shown = std::round(seconds * 10.0) / 10.0;
    std::string text = fmt::format("{} s, {} layer{}", shown, layers, layers == 1 ? "" : "s");
    if (level) text += fmt::format(", band level {:+.1f} dB, limited {:.1f} dB at most", *level, reduction_db);
    return text;
}

std::pair<std::string, std::string> render_part(const PartJob& job) {
    const std::string product_name(product::current().name);
    if (const auto why = refuse_output(job.request.out)) return {"error", *why};

    auto bytes = read_midi_file(job.request.midi);
    if (!bytes) return {"error", fmt::format("the MIDI file could not be read: {}", bytes.error())};
    auto parsed = parse_midi(*bytes);
    if (!parsed) return {"error", parsed.error()};
    std::vector<rhombel_core::midi::Timed>& events = parsed->events;
    // The command line's bound, before any engine is built or anything rendered: the
    // whole render is held in memory.
    const double last = events.empty() ? 0.0 : events.back().time;
    if (auto s = rhombel_core::render::check_song_length(last, TAIL_SECONDS); !s) return {"error", s.error()};
    // The file holds at least every frame up to the last event.
    if (std::ceil(last * job.rate) * 8 > 0xFFFFFFFFull - 60 - part_mark().size())
        return {"error", fmt::format("{} s is too long for a WAV file", std::round(last))};

    if (job.curve) rhombel::render::shape_velocities(events, *job.curve);

    auto engine = rhombel::render::heard_mix(job.heard, job.seed, job.dynamics, job.rate, job.build);
    if (!engine) return {"error", engine.error()};
    const auto closing = job.closing;
    auto samples = rhombel_core::stream::render_offline_watched(
        **engine, events, job.rate, TAIL_SECONDS, nullptr,
        [closing](double) { return !(closing && closing->load(std::memory_order_relaxed)); });
    engine->reset();
    if (closing && closing->load())
        return {"error", fmt::format("{} closed before the part was rendered.", product_name)};

    const std::uint32_t rate = rhombel_core::stream::rate_u32(job.rate);
    auto packaged =
        rhombel_core::stream::package(std::move(samples), last, rhombel_core::stream::count_note_ons(events), rate);
    std::vector<float>& left = packaged.left;
    std::vector<float>& right = packaged.right;

    double reduction = 0;
    if (job.request.level) {
        const float smallest =
            rhombel::render::live_limit(packaged, rhombel::render::band_drive_rounded_once(*job.request.level));
        reduction = -rhombel_core::gain_to_db(std::max<double>(smallest, rhombel::render::LEAST_LIMITER_GAIN));
    }

    const std::uint64_t frames = std::min(left.size(), right.size());
    if (frames * 8 > 0xFFFFFFFFull - 60 - part_mark().size())
        return {"error", fmt::format("{} s is too long for a WAV file", std::round(frames / job.rate))};
    if (const auto failed = write_wav(job.request.out, rate, left, right)) return {"error", *failed};
    return {"done", part_message(static_cast<double>(frames) / job.rate, job.heard.layers.size(), job.request.level,
                                 reduction)};
}

void render_part_in_background(PartJob job) {
    auto [state, message] = render_part(job);
    if (job.busy) job.busy->store(false);
    job.request.answer(state, message);
}

}  // namespace rhombel::live
