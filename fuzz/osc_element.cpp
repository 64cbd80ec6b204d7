// Fuzzes the OSC reader with whole datagrams: it must never read out of bounds or
// recurse without limit, and every message it reads must write and read back the same.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "rhombel/osc/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<rhombel::osc::Message> got;
    rhombel::osc::element(std::span(data, size), std::nullopt, got, 0);
    for (auto& m : got) {
        const auto bytes = rhombel::osc::encode(m.address, m.args);
        std::vector<rhombel::osc::Message> again;
        rhombel::osc::element(bytes, std::nullopt, again, 0);
        std::erase_if(m.args, [](const rhombel::osc::Arg& a) { return a.tag == rhombel::osc::Arg::Tag::Other; });
        m.time.reset();
        if (again.size() != 1 || again[0].address != m.address || again[0].args.size() != m.args.size()) std::abort();
        for (std::size_t i = 0; i < m.args.size(); ++i) {
            const auto& a = m.args[i];
            const auto& b = again[0].args[i];
            // Floats compare by their bits, so a NaN reads back as itself.
            const bool same = a.tag == b.tag && a.i == b.i && a.s == b.s &&
                              std::bit_cast<std::uint32_t>(a.f) == std::bit_cast<std::uint32_t>(b.f);
            if (!same) std::abort();
        }
    }
    return 0;
}
