// Fuzzes the preset-file reader: any text is read or refused with a one-line message, never
// crashes it, and what it reads keeps its ranges (at least one layer, slots A..D, levels,
// delays and octaves within bounds, every parameter within its row's range).
#include <cstdint>
#include <string_view>

#include "rhombel/presets/presets.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = rhombel::preset_layers(text, "preset file fuzz.json", "default");
    if (!read) {
        check(!read.error().empty() && read.error().find('\n') == std::string::npos);
        return 0;
    }
    check(!read->layers.empty());
    if (!read->layered) check(read->layers.size() == 1);
    for (const rhombel::LayerPreset& l : read->layers) {
        check(l.slot <= 3);
        check(l.level >= -40.0f && l.level <= 12.0f);
        check(l.delay >= 0.0f && l.delay <= 250.0f);
        check(l.octave >= -3 && l.octave <= 3);
        for (const auto& [spec, v] : l.params.iter()) check(v >= spec->min && v <= spec->max);
    }
    return 0;
}
