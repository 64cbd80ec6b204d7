/*
 * Converts doubles to text in several styles and reads typed numbers back. The shortest-digit
 * forms share one path: non-finite values and zero are answered first, then the number is split
 * into its digits and a decimal exponent, and a layout step puts them together with or without an
 * exponent. These forms differ in the exponents at which they switch layout and in whether a whole
 * number gets a fraction. The form with a set number of decimals goes through fmt instead, and the
 * readers return an empty optional for text they refuse.
 */
#include "rhombel_core/numtext.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace rhombel_core::numtext {
namespace {

// The shortest round-trip digits of |v| (finite, non-zero) and the decimal
// exponent of the first digit: |v| = d.ddd x 10^exp.
struct Digits {
    std::string digits;
    int exp = 0;
};

// Needs a finite, non-zero value: "inf" has no exponent to find, and zero has no first significant
// digit. The sign is dropped here and put back by the layout functions. 1.5e-7 is printed as
// "1.5e-07" and becomes the digits "15" with exponent -7.
Digits shortest(double v) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific);
    (void)ec;
    std::string_view s(buf.data(), static_cast<std::size_t>(end - buf.data()));
    const auto e = s.find('e');
    Digits d;
    for (char c : s.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    // The copy into a string gives atoi the terminating null that a view lacks; atoi accepts the
    // sign and leading zeros of "+01" or "-07".
    d.exp = std::atoi(std::string(s.substr(e + 1)).c_str());
    return d;
}

// Positional layout; `whole_suffix` is appended when there is no fraction.
std::string positional(const Digits& d, bool negative, const char* whole_suffix) {
    std::string out = negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // 12.5 has the digits "125" and exponent 1, so point is 2 and the text "12.5". 0.25 has "25"
    // and exponent -1, so point is 0 and the digits follow "0." directly. 1000 has "1" and
    // exponent 3, so point is 4 and three zeros are added.
    const int point = d.exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += d.digits;
    } else if (point >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += whole_suffix;
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string exponential(const Digits& d, bool negative) {
    std::string out = negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    // Written without a plus sign or padding zeros, so 1e21 and 1.5e-7 rather than 1e+21 and
    // 1.5e-07.
    out += std::to_string(d.exp);
    return out;
}

std::string non_finite(double v) {
    // Tested first because NaN compares false with 0 and would otherwise come out as "inf".
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-inf" : "inf";
}

}  // namespace

std::string plain(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    // Negative zero equals 0 too, so it also ends here and loses its sign.
    if (v == 0) return "0";
    return positional(shortest(v), std::signbit(v), "");
}

std::string brief(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    if (v == 0) return "0";
    const Digits d = shortest(v);
    // The exponent is that of the first digit, so 0.000001 (exponent -6) is still written out and
    // 1e21 is the first power of ten that is not.
    if (d.exp >= 21 || d.exp < -6) return exponential(d, std::signbit(v));
    return positional(d, std::signbit(v), "");
}

std::string debug(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    if (v == 0) return "0.0";
    const double a = std::fabs(v);
    const Digits d = shortest(v);
    if (a < 1e-4 || a >= 1e16) return exponential(d, std::signbit(v));
    return positional(d, std::signbit(v), ".0");
}

std::string json(double v) {
    if (!std::isfinite(v)) return "null";
    if (v == 0) return "0.0";
    const Digits d = shortest(v);
    const int point = d.exp + 1;
    // point is one more than the exponent: 0.00001 has point -4 and is written out, while 1e16 has
    // point 17 and gets an exponent.
    if (point > -5 && point <= 16) return positional(d, std::signbit(v), ".0");
    return exponential(d, std::signbit(v));
}

std::string fixed(double v, int decimals, bool sign) {
    // NaN is not above 0, so it takes no plus sign even when a sign is asked for.
    if (!std::isfinite(v)) return sign && v > 0 ? "+inf" : non_finite(v);
    std::string text = fmt::format("{:.{}f}", v, std::clamp(decimals, 0, 17));
    // "-0.00" and the like: a value that rounds to zero has no sign.
    if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
    if (sign && text.front() != '-') text.insert(0, 1, '+');
    return text;
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::optional<double> parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // from_chars takes a leading minus itself, so without this test "+-1" and "--1" would be
        // read as numbers.
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    }
    double v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // Catches trailing characters and also text that is no number at all, for which ptr stays at
    // the start. An out-of-range number still has ptr after its last character, so it passes on to
    // the test below.
    if (ptr != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero, as strtod rounds them.
        v = std::strtod(std::string(text).c_str(), nullptr);
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    // The sign was cut off before reading, so it is applied here to infinity and zero as well;
    // "-0" gives negative zero.
    return negative ? -v : v;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view t, std::uint64_t max) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // Tested after the plus is removed, so a lone "+" is refused like an empty text.
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string_view trim(std::string_view s) noexcept {
    const auto ws = " \t\n\r\f\v";
    // If this finds a character, the search from the end finds one too, so the length below is at
    // least 1. The result is a view into the caller's text and lives no longer than that text.
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace rhombel_core::numtext
