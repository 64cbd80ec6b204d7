#include "rhombel/jobs/loudness_files.hpp"

#include <cerrno>
#include <new>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "rhombel/files/json_text.hpp"
#include "rhombel/files/os_text.hpp"
#include "rhombel_core/audio/decode.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

using nlohmann::json;

// The most limiting and release the trial is allowed here.
constexpr double MOST_LIMITING_DB = 12.0;
constexpr double RELEASE_SECONDS = 0.2;

// A number with `decimals` decimals, right-aligned in `width`; inf, -inf and NaN as words.
std::string number(double v, int width, int decimals, bool sign) {
    return fmt::format("{:>{}}", rhombel_core::numtext::fixed(v, decimals, sign), width);
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Left-aligned in `width` characters, never cut.
std::string left(const std::string& s, std::size_t width) {
    const std::size_t n = code_points(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

}  // namespace

std::string shown_file_name(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::string_view rest = s;
    // Trailing separators and "." parts are no components of their own.
    for (;;) {
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        const std::size_t slash = rest.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (last == "." && slash != std::string_view::npos) {
            rest = rest.substr(0, slash);
            continue;
        }
        if (last.empty() || last == "." || last == "..") return {};
        return rhombel_core::one_line(last);
    }
}

std::expected<void, LoudnessFailure> measure_loudness(std::span<const std::filesystem::path> files,
                                                      std::optional<double> to, bool as_json, std::ostream& out,
                                                      std::ostream& err) {
    json list = json::array();
    // Writes `text` to `out` and flushes it; a failure is the system's text, code 2.
    const auto sent = [&out](const std::string& text) -> std::expected<void, LoudnessFailure> {
        errno = 0;
        out << text;
        out.flush();
        if (out.good()) return {};
        return std::unexpected(LoudnessFailure{
            2, "cannot write to standard output: " + std::generic_category().message(errno != 0 ? errno : EIO)});
    };
    // The first file that cannot be read or measured ends the run; what was printed for
    // the files before it stays, and the JSON array, printed only at the end, is not.
    const auto unread = [](const std::string& problem) {
        return std::unexpected(LoudnessFailure{1, display_text(problem)});
    };
    for (const auto& path : files) {
        std::optional<rhombel_core::audio::Decoded> decoded;
        try {
            auto read = rhombel_core::audio::decode(path);
            if (!read) return unread(read.error());
            decoded = std::move(*read);
        } catch (const std::bad_alloc&) {
            return unread(fmt::format("{}: not enough memory to read the file", rhombel_core::one_line(path.native())));
        }

        std::vector<float> left_channel, right_channel;
        double lufs = 0, peak = 0;
        std::optional<rhombel_core::loudness::Levelled> levelled;
        const double rate = decoded->rate;
        try {
            {
                std::vector<float> samples = std::move(decoded->samples);
                left_channel.reserve(samples.size() / 2);
                right_channel.reserve(samples.size() / 2);
                for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
                    left_channel.push_back(samples[i]);
                    right_channel.push_back(samples[i + 1]);
                }
            }  // the interleaved samples are freed here
            lufs = rhombel_core::loudness::integrated(left_channel, right_channel, rate);
            peak = rhombel_core::loudness::fine_true_peak_db(left_channel, right_channel);
            if (to)
                levelled = rhombel_core::loudness::level_to_trial(left_channel, right_channel, rate, *to,
                                                                  MOST_LIMITING_DB, RELEASE_SECONDS);
        } catch (const std::bad_alloc&) {
            return unread(
                fmt::format("{}: not enough memory to measure the file", rhombel_core::one_line(path.native())));
        }
        const double seconds = static_cast<double>(left_channel.size()) / rate;
        std::string warning;
        if (!decoded->stopped.empty())
            warning = fmt::format("{}: read only the first {:.2f} s: {}", rhombel_core::one_line(path.native()),
                                  seconds, decoded->stopped);

        if (as_json) {
            json entry = json::object();
            entry["file"] = display_text(path.native());
            if (levelled) {
                json l = json::object();
                l["gain"] = levelled->gain;
                l["limited"] = levelled->reduction;
                l["limited_share"] = levelled->limited;
                l["lufs"] = levelled->after;
                l["true_peak"] = levelled->peak;
                entry["levelled"] = std::move(l);
            } else {
                entry["levelled"] = nullptr;
            }
            entry["lufs"] = lufs;
            entry["seconds"] = seconds;
            entry["true_peak"] = peak;
            if (!warning.empty()) entry["warning"] = display_text(warning);
            list.push_back(std::move(entry));
        } else {
            // One layout whatever was measured: a file without a loudness (too short, too
            // quiet, silent) shows -inf LUFS, and its peak over loudness inf (NaN for
            // digital silence, whose true peak is -inf too).
            std::string lines = left(shown_file_name(path), 44) + ' ' + number(lufs, 6, 1, false) +
                                " LUFS   true peak " + number(peak, 5, 1, true) + " dB   peak over loudness " +
                                number(peak - lufs, 4, 1, false) + " dB\n";
            if (levelled) lines += std::string(44, ' ') + ' ' + levelled->says() + '\n';
            if (auto s = sent(lines); !s) return s;
        }
        if (!warning.empty()) {
            err << "warning: " << warning << '\n';
            err.flush();
        }
    }
    if (as_json) return sent(pretty_json(list) + '\n');
    return {};
}

}  // namespace rhombel
