#pragma once
// A slider's value as the screen writes it. Any thread.
#include <string>

namespace rhombel::live {

// The value with as many decimals as the slider's unit needs: none from 100 up (or
// whole from 10 up), one from 10 up, else two; never fewer than the unit's own
// decimals (24 on a range of 42 reads "24.0").
[[nodiscard]] std::string fmt_knob(double value, double minimum, double maximum);

// The unit a slider moves by: the power of ten at or below a hundredth of its range.
[[nodiscard]] double knob_unit(double range);

}  // namespace rhombel::live
