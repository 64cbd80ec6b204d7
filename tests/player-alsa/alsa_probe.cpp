// A small program the exclusive-output tests drive: what the ALSA layer makes of the
// device and mixer that a test sets up.
//
//   alsa_probe rate            the rate probe's answer or its error
//   alsa_probe mixer ID        readings of the mixer ID, 100 ms apart, and the gain each gives,
//                              until standard input closes
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "rhombel/wasapi/alsa_exclusive.hpp"
#include "rhombel/wasapi/rate.hpp"
#include "rhombel/wasapi/volume.hpp"

namespace {

std::string shown(const std::optional<double>& v) { return v ? std::to_string(*v) : "none"; }

int mixer(const std::string& id) {
    auto source = rhombel::wasapi::open_mixer(id);
    if (!source) return std::printf("error %s\n", source.error().c_str()), 1;
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        while (std::getchar() != EOF) {
        }
        closed.store(true);
    });
    float good = 1.0f;
    while (!closed.load()) {
        const auto r = (*source)->read();
        const float gain = rhombel::wasapi::gain_for(r, good);
        std::printf("muted=%s scalar=%s db=%s gain=%.4f\n", r.muted ? (*r.muted ? "1" : "0") : "none",
                    shown(r.scalar).c_str(), shown(r.db).c_str(), gain);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    reader.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "rate") {
        auto r = rhombel::wasapi::rate();
        if (!r) return std::printf("error %s\n", r.error().c_str()), 1;
        std::printf("rate %.0f\n", *r);
        return 0;
    }
    if (what == "mixer" && argc > 2) return mixer(argv[2]);
    std::fprintf(stderr, "usage: alsa_probe rate | mixer ID\n");
    return 2;
}
