// Fuzzes the video choices file: any text is read leniently (the defaults overlaid with
// whatever reads), never crashes the reader or the merging writer, and what the writer
// makes of it reads back as an object holding the choices kept, in a size that follows
// the text.
#include <cstdint>
#include <optional>
#include <string>

#include "rhombel/files/small_json.hpp"
#include "rhombel/video/hand/choices_file.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rhombel::video::hand;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto top = rhombel::json_object(text);
    Choices read = top ? read_choices(*top) : Choices{};
    for (const auto& [key, kept] : read.colours) {
        check(kept.position_tall >= 0 && kept.position_tall <= 1000);
        check(kept.position_wide >= 0 && kept.position_wide <= 1000);
    }
    read.second = "kept";
    const auto merged = merged_text(read, text);
    check(merged.has_value());  // every text read came from valid UTF-8
    check(merged->size() <= 200 * (size + 1024));
    const auto back = rhombel::json_object(*merged);
    check(back.has_value());
    const Choices again = read_choices(*back);
    check(again.second == "kept" && again.theme == read.theme && again.colours == read.colours);
    return 0;
}
