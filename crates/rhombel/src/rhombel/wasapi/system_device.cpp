#include <exception>
#include <optional>
#include <thread>

#include "rhombel/wasapi/alsa_exclusive.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"
#include "rhombel/wasapi/exclusive.hpp"
#include "rhombel/wasapi/rate.hpp"

namespace rhombel::wasapi {

Device system_device() {
    Device d;
    d.open = [](std::uint32_t rate) { return wasapi::open_exclusive(rate); };
    d.open_volume = [](const std::string& id) { return wasapi::open_mixer(id); };
    d.raise_priority = [] { return sys::linux::raise_time_critical(); };
    return d;
}

rhombel_core::Result<double> rate() {
    std::optional<rhombel_core::Result<double>> answer;
    std::thread probe([&answer] {
        try {
            answer.emplace(wasapi::exclusive_rate());
        } catch (const std::exception&) {
        }
    });
    probe.join();
    if (!answer) return rhombel_core::fail("the sound output could not be asked");
    return *answer;
}

}  // namespace rhombel::wasapi
