#pragma once
// The dynamic span calibration of a kit piece: the range_db for which a velocity-127
// hit measures the wanted span louder than a velocity-1 hit, found in the process-wide
// memo, the disk cache or by test renders.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rhombel_core/drums/kind.hpp"
#include "rhombel_core/drums/piece.hpp"
#include "rhombel_core/drums/piece_settings.hpp"
#include "rhombel_core/stream/drums/sounding.hpp"
#include "rhombel_core/stream/drums/span_file.hpp"

namespace rhombel_core::stream::drums {

// The calibration memo: key text -> span in dB. Entries are only added, never removed
// or changed, and live until the process ends; `lock` guards `entries` and is held only
// for one lookup or one insertion.
struct KeptSpans {
    std::mutex lock;
    std::unordered_map<std::string, double> entries;
};

// The process-wide memo, created empty on first use.
[[nodiscard]] KeptSpans& KEPT_SPANS();

// The memo and cache key: the piece's text form, "|", the wanted span, "|", the rate
// (both in their shortest plain form: 24, 24.5, 48000).
[[nodiscard]] std::string span_key(const rhombel_core::drums::Piece& piece, double wanted, double rate);

// The loudness in dB (K-weighted, no -0.691 offset) of one test hit at `velocity` in
// zone 0: the loudest 0.4 s window of a 0.6 s render of a fresh voice. Any thread;
// allocates its buffers; flushes denormals while it runs.
[[nodiscard]] double loudness_of(const rhombel_core::drums::Piece& piece, std::uint8_t velocity, double rate);

// The secant search for the span: `error(s)` is the measured span with range_db = s
// minus the wanted one. Measures error at most five times; the result lies in 3..90.
template <class Error>
[[nodiscard]] double search_span(double wanted, Error&& error) {
    const auto clamp = [](double s) { return std::clamp(s, SPAN_LOW, SPAN_HIGH); };
    double s_prev = wanted;
    double e_prev = error(s_prev);
    double s = clamp(wanted * wanted / std::max(wanted + e_prev, 1.0));
    double e = error(s);
    for (int k = 1; k <= 4; ++k) {
        if (std::abs(e) < 0.1 || std::abs(e - e_prev) < 1e-6) return s;
        const double s_next = clamp(s - (s - s_prev) * e / (e - e_prev));
        if (k == 4) return s_next;
        s_prev = s;
        e_prev = e;
        s = s_next;
        e = error(s);
    }
    return s;  // not reached
}

// The span of a designed piece for the wanted span `wanted` (dB) at `rate`: from the
// memo, else from the disk cache (when SPANS_ON_DISK is set), else measured with at
// most six test hits and then stored in both. Any thread (a piece build); takes the
// memo lock only briefly; never fails.
[[nodiscard]] double speed_span(const rhombel_core::drums::Piece& piece, double wanted, double rate);

// One piece build: design the piece of `kind`, calibrate its span, make its voice
// (seeded seed + 7919 x kind number). Runs on the kind's build thread.
[[nodiscard]] Sounding build_piece(const rhombel_core::drums::PieceSettings& settings, double rate, std::uint64_t seed,
                                   rhombel_core::drums::Kind kind);

}  // namespace rhombel_core::stream::drums
