/*
 * Plays stereo sound through ALSA on a device opened directly, and reads the volume of its card.
 * exclusive_device() chooses the device from the environment, the ALSA configuration or a scan of
 * the cards. open_exclusive() opens it, lets finest() pick the sample format, has set_up() fix the
 * period and buffer, and hands the PCM to an AlsaStream. The stream must then be started before
 * the cycle of wait and write, and it restarts itself after an underrun. open_mixer() works
 * separately on a control name such as the stream's device_id.
 */
#include "rhombel/wasapi/alsa_exclusive.hpp"

#include <alsa/asoundlib.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rhombel/wasapi/format.hpp"

namespace rhombel::wasapi {

using rhombel_core::fail;
using rhombel_core::Result;

namespace {

// The smallest period we ask for: shorter periods only multiply the wake-ups.
constexpr snd_pcm_uframes_t MIN_PERIOD = 128;

// ALSA's own diagnostics would go to stderr; the errors reach the user as our texts.
void quiet(const char*, int, const char*, int, const char*, ...) {}
// The handler applies to the whole process, so it is installed once, however many threads come
// through here. Entry points call this before their first ALSA call.
void silence_alsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet); });
}

// The ALSA format of each entry of the format table. S32_LE serves two entries: all 32
// bits, or 24 valid bits at the top (told apart by the device's significant bits);
// S24_LE is 24 bits in the low part of 32.
constexpr std::array<snd_pcm_format_t, 6> ALSA_FORMATS{SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE,
                                                       SND_PCM_FORMAT_S32_LE,   SND_PCM_FORMAT_S24_LE,
                                                       SND_PCM_FORMAT_S24_3LE,  SND_PCM_FORMAT_S16_LE};
// narrow() uses one index for both tables, so the entries must also stand in the same order, which
// this check of the lengths cannot see.
static_assert(ALSA_FORMATS.size() == wasapi::FORMATS.size());

// The text for a failed ALSA call on the device called `name`.
std::unexpected<std::string> failure(const std::string& name, int err, std::uint32_t rate) {
    // ALSA returns negated errno values. `rate` only matters for the EINVAL text.
    switch (-err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return fail("no audio output device");
        case EBUSY: return fail("{}: in use by another program in exclusive mode", name);
        case EACCES:
        case EPERM:
            return fail("{}: Linux does not let programs take this device for themselves (its permissions)", name);
        case EINVAL: return fail("{}: does not take {} Hz in exclusive mode", name, rate);
        default: return fail("{}: exclusive mode failed ({})", name, snd_strerror(err));
    }
}

// Opens `pcm` for playback without waiting for a device that another program holds,
// then makes its calls blocking.
int open_pcm(snd_pcm_t** pcm, const std::string& name) {
    silence_alsa();
    int err = snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return err;
    err = snd_pcm_nonblock(*pcm, 0);
    // Closed here so that after a negative result the caller has no handle to close.
    if (err < 0) snd_pcm_close(*pcm);
    return err;
}

// Frees the parameter container on every way out of a scope. `p` stays null when the allocation
// fails, which finest() checks before use.
struct HwParams {
    snd_pcm_hw_params_t* p = nullptr;
    HwParams() { snd_pcm_hw_params_malloc(&p); }
    ~HwParams() { snd_pcm_hw_params_free(p); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
};

// Narrows `hw` to stereo, interleaved, exactly `rate` and the format of table entry `i`.
bool narrow(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, std::uint32_t rate, int i) {
    // Starts again from everything the device can do, so one container can be narrowed for one
    // format after another without traces of a failed try.
    if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
    (void)snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
    if (snd_pcm_hw_params_set_channels(pcm, hw, 2) < 0) return false;
    // The direction 0 asks for exactly this rate; a device that only comes near it is refused.
    if (snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) < 0) return false;
    if (snd_pcm_hw_params_set_format(pcm, hw, ALSA_FORMATS[static_cast<std::size_t>(i)]) < 0) return false;
    // 32-bit samples: all 32 bits, or 24 valid bits at the top.
    if (i == wasapi::INT32 || i == wasapi::INT24_IN_32) {
        // With 24 significant bits the INT32 entry is refused and INT24_IN_32 accepted; with 32 it
        // is the other way round. A result of 0 or less says nothing about the bits and counts as
        // full 32.
        const int sbits = snd_pcm_hw_params_get_sbits(hw);
        const bool only24 = sbits > 0 && sbits <= 24;
        if ((i == wasapi::INT24_IN_32) != only24) return false;
    }
    return true;
}

// Owns the open PCM: the destructor drops what is still queued and closes the handle. `name`,
// `frames`, `format` and the other inherited fields are filled in by open_exclusive() after
// construction.
class AlsaStream final : public wasapi::Stream {
public:
    AlsaStream(snd_pcm_t* pcm, snd_pcm_uframes_t buffer) : pcm_(pcm), buffer_(buffer) {}
    ~AlsaStream() override {
        (void)snd_pcm_drop(pcm_);
        (void)snd_pcm_close(pcm_);
    }

    // Needs `frames` and `format` to be set already. The period of silence is kept for the life of
    // the stream because recover() queues it again after each underrun.
    bool start() noexcept override {
        silence_.assign(static_cast<std::size_t>(frames) * wasapi::FORMATS[format].block, std::byte{0});
        return prime();
    }

    // Returns true when there is room to write, false on a timeout or a lost stream. After a
    // successful recovery it waits again with the full `ms`, at most three times in all, so a
    // device that keeps failing cannot hold the caller here for good.
    bool wait(int ms) noexcept override {
        for (int tries = 0; tries < 3; ++tries) {
            const int r = snd_pcm_wait(pcm_, ms);
            if (r > 0) return true;
            if (r == 0) return false;
            if (!recover(r)) return false;
        }
        return false;
    }

    bool write(std::span<const std::byte> period) noexcept override {
        // `block` is the size of one frame in bytes, both channels together: with a block of 4,
        // 1920 bytes are 480 frames.
        const auto n = static_cast<snd_pcm_uframes_t>(period.size() / wasapi::FORMATS[format].block);
        for (int tries = 0; tries < 3; ++tries) {
            const snd_pcm_sframes_t r = snd_pcm_writei(pcm_, period.data(), n);
            if (r >= 0) return true;
            // After an underrun, recover() has already queued silence and restarted the device, so
            // the next try puts the same period behind that silence.
            if (!recover(static_cast<int>(r))) return false;
        }
        return false;
    }

private:
    // One period of silence ahead, then the device runs.
    bool prime() noexcept {
        if (snd_pcm_writei(pcm_, silence_.data(), frames) < 0) return false;
        // The explicit start is needed because set_up() puts the start threshold out of reach of
        // any write.
        return snd_pcm_start(pcm_) >= 0;
    }
    // A period that came too late (the device ran dry) or a suspended device: ALSA stops
    // the stream, so it is prepared and started again; anything else loses the stream.
    bool recover(int err) noexcept {
        // An interrupted call leaves the stream running, so it is simply tried again. Priming here
        // would add a needless period of silence.
        if (err == -EINTR) return true;
        if (err != -EPIPE && err != -ESTRPIPE) return false;
        if (snd_pcm_recover(pcm_, err, 1) < 0) return false;
        return prime();
    }

    snd_pcm_t* pcm_;
    snd_pcm_uframes_t buffer_;
    std::vector<std::byte> silence_;
};

// Fixes the format, the period and the buffer, then the rules for waking, starting and stopping.
// Returns the period and stores the buffer size in `buffer`, both in frames as the device granted
// them. It does not close `pcm` on failure; that stays with the caller.
Result<snd_pcm_uframes_t> set_up(snd_pcm_t* pcm, const std::string& name, std::uint32_t rate, int format,
                                 snd_pcm_uframes_t& buffer) {
    HwParams hw;
    if (!narrow(pcm, hw.p, rate, format)) return failure(name, -EINVAL, rate);
    int dir = 0;
    snd_pcm_uframes_t period = 0;
    // Asks for the shortest period the device has, but not below MIN_PERIOD. A minimum of 32
    // becomes a request for 128, and the device may settle on a nearby value such as 144, which is
    // written back to `period`.
    if (snd_pcm_hw_params_get_period_size_min(hw.p, &period, &dir) < 0) period = MIN_PERIOD;
    if (period < MIN_PERIOD) period = MIN_PERIOD;
    dir = 0;
    if (int err = snd_pcm_hw_params_set_period_size_near(pcm, hw.p, &period, &dir); err < 0)
        return failure(name, err, rate);
    // Two periods keep the delay short: one plays while the next is filled. If the count cannot be
    // set, the same size is asked for as a buffer length, 288 frames for a period of 144.
    unsigned periods = 2;
    dir = 0;
    if (snd_pcm_hw_params_set_periods_near(pcm, hw.p, &periods, &dir) < 0) {
        snd_pcm_uframes_t want = 2 * period;
        if (int err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw.p, &want); err < 0)
            return failure(name, err, rate);
    }
    // The rate was already accepted in narrow(), so an EINVAL here has another cause. It is
    // changed to EIO to keep failure() from blaming the rate.
    if (int err = snd_pcm_hw_params(pcm, hw.p); err < 0) return failure(name, err == -EINVAL ? -EIO : err, rate);
    if (int err = snd_pcm_get_params(pcm, &buffer, &period); err < 0) return failure(name, err, rate);

    snd_pcm_sw_params_t* sw = nullptr;
    if (snd_pcm_sw_params_malloc(&sw) < 0) return failure(name, -ENOMEM, rate);
    // The boundary is the point where ALSA's frame counters wrap, far beyond the buffer size. As a
    // start threshold it can never be reached, which leaves starting to prime().
    snd_pcm_uframes_t boundary = 0;
    int err = snd_pcm_sw_params_current(pcm, sw);
    if (err >= 0) err = snd_pcm_sw_params_get_boundary(sw, &boundary);
    // A wait ends once a whole period is free, so the write that follows has room for it.
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    // Started by hand after the silent period; stopped when it runs dry.
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary);
    // When the free space equals the whole buffer, nothing is left to play. ALSA then stops the
    // stream and reports EPIPE, which recover() handles.
    if (err >= 0) err = snd_pcm_sw_params_set_stop_threshold(pcm, sw, buffer);
    if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
    snd_pcm_sw_params_free(sw);
    if (err < 0) return failure(name, err == -EINVAL ? -EIO : err, rate);
    return period;
}

// The card's number in a "hw:C,D" style name of ours, or -1.
int card_of(snd_pcm_t* pcm) {
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) return -1;
    const int card = snd_pcm_info(pcm, info) >= 0 ? snd_pcm_info_get_card(info) : -1;
    snd_pcm_info_free(info);
    return card;
}

// Whether a card's mixer has a playback volume of its own.
bool card_has_volume(int card);

}  // namespace

namespace {

// `text` as a device number, or nothing.
std::optional<int> device_number(const std::string& text) {
    int n = -1;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, n);
    // The whole text must be a number of 0 or more: "3" passes, while "3a", "-1" and an empty text
    // give nothing.
    if (ec != std::errc{} || at != end || n < 0) return std::nullopt;
    return n;
}

void add_reason(std::string& why, const std::string& reason) {
    if (!why.empty()) why += "; ";
    why += reason;
}

// The environment variable's value, empty when not set.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The configuration node's value as text, empty when it has none.
std::string config_text(snd_config_t* top, const char* key) {
    snd_config_t* node = nullptr;
    if (snd_config_search(top, key, &node) < 0) return "";
    char* ascii = nullptr;
    if (snd_config_get_ascii(node, &ascii) < 0 || ascii == nullptr) return "";
    std::string text = ascii;
    // The text was copied into a string first, so the buffer can go; it came from malloc and needs
    // free, not delete.
    std::free(ascii);  // alsa-lib allocated it
    return text;
}

// Card `card`'s playback device `device` (-1: its first), as ours to open, or nothing.
std::optional<ExclusiveDevice> on_card(int card, int device) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, fmt::format("hw:{}", card).c_str(), 0) < 0) return std::nullopt;
    snd_ctl_card_info_t* card_info = nullptr;
    snd_pcm_info_t* pcm_info = nullptr;
    snd_ctl_card_info_malloc(&card_info);
    snd_pcm_info_malloc(&pcm_info);
    std::optional<ExclusiveDevice> found;
    const std::string card_name = snd_ctl_card_info(ctl, card_info) >= 0 ? snd_ctl_card_info_get_name(card_info) : "";
    // Fills `found` only if the card has this device for playback; a device that only records
    // fails the query and leaves it empty.
    auto take = [&](int d) {
        snd_pcm_info_set_device(pcm_info, static_cast<unsigned>(d));
        snd_pcm_info_set_subdevice(pcm_info, 0);
        snd_pcm_info_set_stream(pcm_info, SND_PCM_STREAM_PLAYBACK);
        if (snd_ctl_pcm_info(ctl, pcm_info) < 0) return;
        const std::string pcm_name = snd_pcm_info_get_name(pcm_info);
        found = ExclusiveDevice{fmt::format("hw:{},{}", card, d),
                                card_name.empty() ? pcm_name : fmt::format("{} ({})", pcm_name, card_name), ""};
    };
    if (device >= 0) {
        take(device);
    } else {
        // Starting at -1 asks for the card's first device. ALSA sets d back to -1 after the last
        // one, which ends the loop.
        int d = -1;
        while (!found && snd_ctl_pcm_next_device(ctl, &d) >= 0 && d >= 0) take(d);
    }
    snd_pcm_info_free(pcm_info);
    snd_ctl_card_info_free(card_info);
    snd_ctl_close(ctl);
    return found;
}

}  // namespace

AlsaDefaults alsa_defaults() {
    silence_alsa();
    AlsaDefaults named;
    named.env_card = env("ALSA_PCM_CARD");
    // ALSA_PCM_CARD wins over ALSA_CARD, which is read only when the first is unset or empty.
    if (named.env_card.empty()) named.env_card = env("ALSA_CARD");
    named.env_device = env("ALSA_PCM_DEVICE");
    snd_config_t* top = nullptr;
    // Takes a reference to the global configuration tree, so the tree stays valid during both
    // lookups even if it is reloaded meanwhile. The reference must be given back below.
    if (snd_config_update_ref(&top) >= 0 && top != nullptr) {
        named.config_card = config_text(top, "defaults.pcm.card");
        named.config_device = config_text(top, "defaults.pcm.device");
        snd_config_unref(top);
    }
    return named;
}

// Picks card and device separately, with the environment before the configuration for each. An
// empty entry is skipped silently; one that cannot be used adds a reason to `why` and the next is
// tried. If env_card is "Foo" and unknown while config_card is "1" and known, card 1 is chosen and
// `why` mentions "Foo". The lookup comes in as `card_index`, so this function touches no sound
// hardware itself.
DefaultCard default_card(const AlsaDefaults& named, const std::function<int(const std::string&)>& card_index) {
    DefaultCard chosen;
    const std::array<std::pair<const std::string*, const char*>, 2> cards{
        {{&named.env_card, "ALSA_PCM_CARD or ALSA_CARD"}, {&named.config_card, "defaults.pcm.card"}}};
    for (const auto& [text, source] : cards) {
        if (text->empty()) continue;
        if (const int index = card_index(*text); index >= 0) {
            chosen.card = index;
            break;
        }
        add_reason(chosen.why, fmt::format("no sound card \"{}\" ({})", *text, source));
    }
    const std::array<std::pair<const std::string*, const char*>, 2> devices{
        {{&named.env_device, "ALSA_PCM_DEVICE"}, {&named.config_device, "defaults.pcm.device"}}};
    for (const auto& [text, source] : devices) {
        if (text->empty()) continue;
        if (const auto n = device_number(*text)) {
            chosen.device = *n;
            break;
        }
        add_reason(chosen.why, fmt::format("device \"{}\" is not a number ({})", *text, source));
    }
    return chosen;
}

// RHOMBEL_ALSA_DEVICE overrides everything and is taken as it stands, as both PCM name and display
// name, without a check that it exists. Otherwise the named default is tried, then each card in
// turn. Reasons for passing over a named choice travel in `why` even when another device is found.
Result<ExclusiveDevice> exclusive_device() {
    silence_alsa();
    if (const char* v = std::getenv("RHOMBEL_ALSA_DEVICE"); v != nullptr && *v != '\0')
        return ExclusiveDevice{v, v, ""};
    const DefaultCard chosen =
        default_card(alsa_defaults(), [](const std::string& text) { return snd_card_get_index(text.c_str()); });
    std::string why = chosen.why;
    if (chosen.card >= 0) {
        if (auto found = on_card(chosen.card, chosen.device)) {
            found->why = why;
            return *found;
        }
        add_reason(why, fmt::format("card {} has no playback device {}", chosen.card, chosen.device));
    }
    // The scan takes the first playback device of any card. It may return to the card that was
    // just passed over, this time without asking for a particular device number.
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        if (auto found = on_card(card, -1)) {
            found->why = why;
            return *found;
        }
    }
    return fail("no audio output device");
}

// `pcm` must be an open snd_pcm_t. Tries the format table from its first entry and returns the
// index of the first one the device takes at `rate`, so the table's order is the order of
// preference. Returns -1 if none fits. Nothing is applied to the device, which lets
// exclusive_rate() probe several rates on one handle.
int finest(void* pcm, std::uint32_t rate) noexcept {
    HwParams hw;
    if (hw.p == nullptr) return -1;
    for (int i = 0; i < static_cast<int>(wasapi::FORMATS.size()); ++i)
        if (narrow(static_cast<snd_pcm_t*>(pcm), hw.p, rate, i)) return i;
    return -1;
}

Result<std::unique_ptr<wasapi::Stream>> open_exclusive(std::uint32_t rate) {
    auto device = exclusive_device();
    if (!device) return std::unexpected(device.error());
    snd_pcm_t* pcm = nullptr;
    if (int err = open_pcm(&pcm, device->pcm); err < 0) return failure(device->name, err, rate);
    const int format = finest(pcm, rate);
    if (format < 0) {
        snd_pcm_close(pcm);
        return fail("{}: does not take {} Hz in exclusive mode", device->name, rate);
    }
    snd_pcm_uframes_t buffer = 0;
    auto period = set_up(pcm, device->name, rate, format, buffer);
    if (!period) {
        snd_pcm_close(pcm);
        return std::unexpected(period.error());
    }
    const int card = card_of(pcm);
    // From here the stream owns `pcm` and closes it; before this point each failure has to close
    // it by hand.
    auto stream = std::make_unique<AlsaStream>(pcm, buffer);
    stream->name = device->name;
    stream->frames = static_cast<std::uint32_t>(*period);
    stream->format = static_cast<std::uint8_t>(format);
    // A card's own mixer volume acts on what it plays; for anything else (a plug-in PCM,
    // a card without a volume control) the thread applies the mixer's level itself.
    stream->device_id = card >= 0 ? fmt::format("hw:{}", card) : device->pcm;
    stream->soft_volume = !(card >= 0 && card_has_volume(card));
    return stream;
}

Result<double> exclusive_rate() {
    auto device = exclusive_device();
    if (!device) return std::unexpected(device.error());
    snd_pcm_t* pcm = nullptr;
    // The 48000 only fills in the rate for an error text, as no rate has been chosen yet.
    if (int err = open_pcm(&pcm, device->pcm); err < 0) return failure(device->name, err, 48000);
    std::vector<std::uint32_t> rates;
    {
        HwParams hw;
        unsigned lo = 0, hi = 0;
        int dir = 0;
        // A device with a single rate, such as 44100 to 44100, has that rate tried first. A device
        // with a range starts with 48000.
        if (snd_pcm_hw_params_any(pcm, hw.p) >= 0 && snd_pcm_hw_params_get_rate_min(hw.p, &lo, &dir) >= 0 &&
            snd_pcm_hw_params_get_rate_max(hw.p, &hi, &dir) >= 0 && lo == hi)
            rates.push_back(lo);
    }
    rates.insert(rates.end(), {48000, 44100, 96000});
    for (std::uint32_t r : rates) {
        if (finest(pcm, r) >= 0) {
            snd_pcm_close(pcm);
            return static_cast<double>(r);
        }
    }
    snd_pcm_close(pcm);
    return fail("{}: no stereo format taken in exclusive mode", device->name);
}

namespace {

// Owns the mixer, and with it the element, which stays valid only while the mixer is open.
class AlsaMixer final : public wasapi::VolumeSource {
public:
    AlsaMixer(snd_mixer_t* mixer, snd_mixer_elem_t* elem) : mixer_(mixer), elem_(elem) {}
    ~AlsaMixer() override { snd_mixer_close(mixer_); }

    // Pending events are handled first because alsa-lib answers from cached values, which would
    // miss changes made by other programs. Only the front left channel is read. A value the
    // element cannot give keeps its default in the reading.
    wasapi::VolumeReading read() override {
        (void)snd_mixer_handle_events(mixer_);
        wasapi::VolumeReading r;
        const auto ch = SND_MIXER_SCHN_FRONT_LEFT;
        if (snd_mixer_selem_has_playback_switch(elem_)) {
            int on = 1;
            if (snd_mixer_selem_get_playback_switch(elem_, ch, &on) >= 0) r.muted = on == 0;
        }
        if (snd_mixer_selem_has_playback_volume(elem_)) {
            long lo = 0, hi = 0, v = 0;
            // The range must not be empty, or the division below would be by zero. With a range of
            // 0 to 80, a raw value of 60 gives 0.75.
            if (snd_mixer_selem_get_playback_volume_range(elem_, &lo, &hi) >= 0 && hi > lo &&
                snd_mixer_selem_get_playback_volume(elem_, ch, &v) >= 0)
                r.scalar = static_cast<double>(v - lo) / static_cast<double>(hi - lo);
            long db = 0;
            // ALSA counts in hundredths of a decibel: -1250 becomes -12.5.
            if (snd_mixer_selem_get_playback_dB(elem_, ch, &db) >= 0) r.db = static_cast<double>(db) / 100.0;
        }
        return r;
    }

private:
    snd_mixer_t* mixer_;
    snd_mixer_elem_t* elem_;
};

// Opens the mixer of control `name` and picks its volume element, or nothing.
snd_mixer_t* mixer_for(const std::string& name, snd_mixer_elem_t** chosen) {
    silence_alsa();
    snd_hctl_t* hctl = nullptr;
    if (snd_hctl_open(&hctl, name.c_str(), SND_CTL_NONBLOCK) < 0) return nullptr;
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) {
        // Until the attach below, the control handle is still ours and must be closed separately.
        snd_hctl_close(hctl);
        return nullptr;
    }
    if (snd_mixer_attach_hctl(mixer, hctl) < 0) {  // the mixer owns hctl from here, even on failure
        snd_mixer_close(mixer);
        return nullptr;
    }
    if (snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    snd_mixer_elem_t* first = nullptr;
    snd_mixer_elem_t* named = nullptr;
    // "Master" ends the search at once. "PCM" is only remembered, since "Master" may still follow,
    // and the first usable element serves when neither exists. Elements without a playback volume
    // or switch are passed over.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e != nullptr; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_has_playback_volume(e) && !snd_mixer_selem_has_playback_switch(e)) continue;
        const std::string elem_name = snd_mixer_selem_get_name(e);
        if (first == nullptr) first = e;
        if (elem_name == "Master") {
            named = e;
            break;
        }
        if (elem_name == "PCM" && named == nullptr) named = e;
    }
    *chosen = named != nullptr ? named : first;
    if (*chosen == nullptr) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return mixer;
}

bool card_has_volume(int card) {
    snd_mixer_elem_t* elem = nullptr;
    snd_mixer_t* mixer = mixer_for(fmt::format("hw:{}", card), &elem);
    if (mixer == nullptr) return false;
    // The chosen element may have only a mute switch. That does not count as a volume, so
    // open_exclusive() then sets soft_volume.
    const bool volume = snd_mixer_selem_has_playback_volume(elem) != 0;
    snd_mixer_close(mixer);
    return volume;
}

}  // namespace

// On success the returned object takes over the mixer and closes it when destroyed.
Result<std::unique_ptr<wasapi::VolumeSource>> open_mixer(const std::string& device_id) {
    snd_mixer_elem_t* elem = nullptr;
    snd_mixer_t* mixer = mixer_for(device_id, &elem);
    if (mixer == nullptr) return fail("{}: no mixer", device_id);
    return std::make_unique<AlsaMixer>(mixer, elem);
}

}  // namespace rhombel::wasapi
