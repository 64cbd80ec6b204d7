// Fuzzes the compare tool's load step: any bytes, as the file of two versions, are loaded
// (decoded, brought to the output rate, matched in loudness) or refused with a one-line
// message naming the file or piece, never crash it or make it hold memory out of
// proportion to the file, whatever sample rate the file states.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "rhombel/compare/load.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A FLAC frame of silence takes a dozen bytes and decodes to 65535 samples a channel:
    // FLAC input is cut to keep each run's sound within a few tens of MB.
    const bool flac = size >= 4 && data[0] == 'f' && data[1] == 'L' && data[2] == 'a' && data[3] == 'C';
    const std::size_t kept = flac ? std::min<std::size_t>(size, 512) : size;
    const int fd = ::memfd_create("compare-load", MFD_CLOEXEC);
    check(fd >= 0);
    check(::write(fd, data, kept) == static_cast<ssize_t>(kept));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const rhombel::compare::Set set{"piece", {{"1 a", path}, {"2 b", path}}, std::nullopt};
    auto loaded = rhombel::compare::load(set, 8000.0, true);
    ::close(fd);
    if (!loaded) {
        check(loaded.error().find('\n') == std::string::npos);
        check(loaded.error().starts_with(path + ": ") || loaded.error().starts_with("piece: "));
        return 0;
    }
    check(loaded->overviews.size() == 2 && loaded->gains_db.size() == 2 && loaded->engine != nullptr);
    check(loaded->control.len > 0);
    for (const auto& o : loaded->overviews) check(o.size() == rhombel::compare::OVERVIEW_POINTS);
    return 0;
}
