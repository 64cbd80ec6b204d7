// Fuzzes the live program's settings file: any text is read as an object or refused with a
// short reason, never crashes the reader; what is kept of it is rewritten as a file that
// reads back with the key written, in a size that follows the text (nesting is bounded, so
// pretty-printing cannot blow a small file up).
#include <cstdint>
#include <string>
#include <string_view>

#include "rhombel/files/small_json.hpp"
#include "rhombel/live/app/settings.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto object = rhombel::json_object(text);
    if (!object) {
        check(!object.error().empty() && object.error().find('\n') == std::string::npos);
        object = nlohmann::json::object();  // a damaged file is set aside: the rewrite starts afresh
    }
    check(object->is_object());
    const std::string written = rhombel::live::settings_text(std::move(*object), "sliders", "2");
    // Two spaces of indentation for each of at most 64 levels, a line each element.
    check(written.size() <= 200 * (size + 64));
    const auto back = rhombel::json_object(written);
    check(back.has_value());
    check((*back)["sliders"] == "2");
    const auto version = back->find("version");
    check(version != back->end() && version->is_number_integer());
    return 0;
}
