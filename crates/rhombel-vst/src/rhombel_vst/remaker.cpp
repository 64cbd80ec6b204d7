#include "rhombel_vst/remaker.hpp"

#include <utility>

namespace rhombel_vst {

namespace {

// A start over of the layers; none when a build fails (the host's reset then changes
// nothing).
std::unique_ptr<rhombel::player::Fresh> made(const rhombel::live::FreshLayers& layers) {
    auto mix = rhombel::live::build_fresh(layers, true);
    if (!mix) return nullptr;
    return std::make_unique<rhombel::player::Fresh>(rhombel::player::Renderer::fresh(std::move(*mix), layers.rate));
}

}  // namespace

Remaker::Remaker(std::shared_ptr<Spare> spare)
    : spare_(std::move(spare)), thread_([this](const std::stop_token& stop) { run(stop); }) {}

Remaker::~Remaker() {
    thread_.request_stop();
    spare_->ask();
    thread_.join();
}

void Remaker::want(const rhombel::live::FreshLayers& layers, std::uint64_t sound, bool now) {
    {
        std::lock_guard lock(mutex_);
        if (wanted_ && sound_ == sound && wanted_->same(layers)) return;
        wanted_ = layers;
        sound_ = sound;
    }
    std::unique_ptr<rhombel::player::Fresh> stale;
    {
        std::lock_guard lock(spare_->mutex);
        stale = std::move(spare_->fresh);
    }
    stale.reset();
    if (!now) {
        spare_->ask();
        return;
    }
    // Asked and answered here: the thread leaves this ask alone and drops what it builds
    // for an earlier one.
    const std::uint64_t ask = spare_->asked.fetch_add(1, std::memory_order_acq_rel) + 1;
    answered_.store(ask, std::memory_order_release);
    put(made(layers), ask, sound);
}

void Remaker::put(std::unique_ptr<rhombel::player::Fresh> fresh, std::uint64_t ask, std::uint64_t sound) {
    if (!fresh) return;
    std::lock_guard lock(spare_->mutex);
    if (spare_->asked.load(std::memory_order_acquire) != ask) return;
    std::swap(spare_->fresh, fresh);
    spare_->sound = sound;
}

void Remaker::run(const std::stop_token& stop) {
    std::uint64_t built = 0;
    for (;;) {
        if (stop.stop_requested()) return;
        const std::uint64_t asked = spare_->asked.load(std::memory_order_acquire);
        if (asked == built) {
            spare_->asked.wait(asked, std::memory_order_acquire);
            continue;
        }
        built = asked;
        // What played before the last start over is freed here, off the audio thread.
        std::unique_ptr<rhombel::player::Fresh> spent;
        {
            std::lock_guard lock(spare_->mutex);
            spent = std::move(spare_->spent);
        }
        spent.reset();
        if (asked == answered_.load(std::memory_order_acquire)) continue;
        std::optional<rhombel::live::FreshLayers> layers;
        std::uint64_t sound = 0;
        {
            std::lock_guard lock(mutex_);
            layers = wanted_;
            sound = sound_;
        }
        if (layers) put(made(*layers), asked, sound);
    }
}

}  // namespace rhombel_vst
