#pragma once
// The text forms of a number: three of the shortest digits that read back to the same
// double, one with a given number of decimals; and the reader of numbers that users type.
// No form writes a zero with a minus sign.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rhombel_core::numtext {

// Messages and keys: never an exponent, no fraction when whole.
// 12, -40, 0.25, 0.0000001, 1000000000000000000000, inf, -inf, NaN.
[[nodiscard]] std::string plain(double v);

// Messages that quote a number someone gave: the plain form while it stays short, an
// exponent from 1e21 up and below 1e-6 in magnitude (where the plain form runs to 22
// digits and more). 12, 0.25, 0.000001, 100000000000000000000, 1e21, 1e308, 1.5e-7, inf, NaN.
[[nodiscard]] std::string brief(double v);

// Text forms of pieces and rooms: at least one fractional digit, an exponent when the
// magnitude is below 1e-4 or at least 1e16. 24.0, 0.0001, 1e-5, 1.5e-7, 1e16, inf, NaN.
[[nodiscard]] std::string debug(double v);

// JSON: whole values with ".0", an exponent only below 0.00001 or from 1e16 up;
// non-finite values are null.
[[nodiscard]] std::string json(double v);

// A fixed number of decimals (0 to 17), rounded to the nearest as "%.*f" rounds: -12.5,
// 0.25, 3. A value that rounds to zero is written without a sign ("0.0", never "-0.0"),
// or with "+" when `sign` asks for a sign on every value that is not negative ("+0.0",
// "+1.5", "-1.5"). Not finite: inf (+inf with `sign`), -inf, NaN.
[[nodiscard]] std::string fixed(double v, int decimals, bool sign = false);

// A count and its noun, singular for one: "1 note", "0 notes", "2 notes".
[[nodiscard]] std::string counted(std::uint64_t n, std::string_view one, std::string_view many);

// Reads a whole text as a double: an optional sign, decimal digits with an optional
// fraction and exponent, or inf, infinity, nan in any case. No white space, nothing
// left over; nothing when the text is not a number.
[[nodiscard]] std::optional<double> parse(std::string_view text);

// Reads a whole text as an unsigned decimal: an optional "+", then digits only, at most
// `max`; no other base, no white space, nothing cut to fit.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// The text without ASCII white space at either end.
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

}  // namespace rhombel_core::numtext
