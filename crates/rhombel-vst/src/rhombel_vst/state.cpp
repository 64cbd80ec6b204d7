// The hosted application's build and the plug-in state the host keeps in its project.
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "rhombel/files/read_whole.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/home_folders.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"
#include "rhombel_vst/plugin.hpp"
#include "rhombel_vst/told_of.hpp"

namespace rhombel_vst {

using namespace vst3;
using rhombel::live::hosted::Hosted;
using rhombel_core::Status;

namespace {

// The most of the bundle's home.txt that is read: one folder's path.
constexpr std::size_t HOME_TXT_BYTES = 64u << 10;

// Bytes asked of the host's stream per read.
constexpr std::int32_t READ_PIECE = 4096;

}  // namespace

std::optional<std::filesystem::path> library_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&library_path), &info) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0')
        return std::nullopt;
    return std::filesystem::path(info.dli_fname);
}

std::filesystem::path home_folder() {
    std::error_code ec;
    if (const auto lib = library_path()) {
        const auto file = lib->parent_path().parent_path() / "Resources" / "home.txt";
        if (const auto content = rhombel::read_whole(file.string(), HOME_TXT_BYTES)) {
            std::filesystem::path named(std::string(rhombel_core::numtext::trim(*content)));
            if (!named.empty() && std::filesystem::is_directory(named, ec)) return named;
        }
    }
    return rhombel::home_folder();
}

Status Plugin::ensure() {
    const double stored = std::round(sample_rate.load(std::memory_order_relaxed));
    std::uint32_t rate = stored <= 0 ? 0 : stored >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(stored);
    if (rate == 0) rate = 48000;

    std::lock_guard kept_lock(kept->mutex);
    if (kept->value && kept->value->rate == rate) return {};

    std::optional<std::string> text;
    bool from_pending = false;
    {
        std::lock_guard lock(pending.mutex);
        text = std::exchange(pending.value, std::nullopt);
        from_pending = text.has_value();
    }
    if (!text && kept->value) text = kept->value->hosted->piano();

    auto made = Hosted::make(rate, text, home_folder());
    if (!made) {
        // A state the host gave before the first build is not lost to a failed build:
        // it waits for the next one, and no default sound takes its place.
        if (from_pending) {
            std::lock_guard lock(pending.mutex);
            if (!pending.value) pending.value = std::move(text);
        }
        return std::unexpected(made.error());
    }
    if (made->hosted->app().player) made->hosted->app().player->output_name = host_said(rate);
    const std::uint64_t told = told_of(made->hosted->piano());

    // The old application goes first, with its remaker (after the build it has under way).
    kept->value.reset();
    std::unique_ptr<rhombel::player::Fresh> stale;
    {
        std::lock_guard lock(spare->mutex);
        stale = std::move(spare->fresh);
    }
    stale.reset();
    const std::uint64_t number = ++sounds;
    kept->value.emplace(Kept{std::move(made->hosted), told, rate, number, std::make_unique<Remaker>(spare)});

    std::optional<Sound> fresh(Sound{std::move(made->host)});
    fresh->number = number;
    {
        std::lock_guard lock(sound.mutex);
        fresh.swap(sound.value);
        played.store(false, std::memory_order_relaxed);
        start_over.store(false, std::memory_order_relaxed);
    }
    // The sound replaced is dropped here, outside the sound lock, so that the audio
    // thread never waits while its engines are freed.
    fresh.reset();
    kept->value->keep_ready(true);
    return {};
}

void Kept::keep_ready(bool now) const {
    if (remaker && hosted) remaker->want(hosted->app().fresh_layers(), sound, now);
}

tresult faces::Component::getState(IBStream* stream) {
    try {
        if (stream == nullptr) return kInvalidArgument;
        if (!self.ensure()) return kResultFalse;
        std::string text;
        {
            std::lock_guard lock(self.kept->mutex);
            if (!self.kept->value) return kResultFalse;
            text = self.kept->value->hosted->piano();
        }
        std::size_t at = 0;
        while (at < text.size()) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 0x7FFFFFFF));
            std::int32_t written = 0;
            if (stream->write(text.data() + at, n, &written) != kResultOk || written <= 0) return kResultFalse;
            at += static_cast<std::size_t>(std::min(written, n));
        }
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult faces::Component::setState(IBStream* stream) {
    try {
        if (stream == nullptr) return kResultFalse;
        std::string bytes;
        char piece[READ_PIECE];
        for (;;) {
            std::int32_t got = 0;
            if (stream->read(piece, READ_PIECE, &got) != kResultOk || got <= 0) break;
            if (got > READ_PIECE) return kResultFalse;
            // No sound is larger than a preset file may be: a bigger state (a damaged or
            // hostile project) is refused as soon as it shows itself, not read whole.
            if (bytes.size() + static_cast<std::size_t>(got) > rhombel::MAX_PRESET_BYTES) return kResultFalse;
            bytes.append(piece, static_cast<std::size_t>(got));
        }
        if (!rhombel_core::valid_utf8(bytes)) return kResultFalse;
        if (!rhombel::preset_layers(bytes, rhombel::live::hosted::KEPT_SOURCE, "default")) return kResultFalse;

        std::lock_guard kept_lock(self.kept->mutex);
        if (!self.kept->value) {
            std::lock_guard lock(self.pending.mutex);
            self.pending.value = std::move(bytes);
            return kResultOk;
        }
        Kept& k = *self.kept->value;
        if (!k.hosted->load_piano_text(bytes)) return kResultFalse;
        k.told = told_of(k.hosted->piano());
        k.keep_ready(true);
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

}  // namespace rhombel_vst
