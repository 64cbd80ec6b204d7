#pragma once
// Exclusive output on Linux: an ALSA playback device held alone (a `hw:` device, or the
// PCM named by RHOMBEL_ALSA_DEVICE), its mixer for the endpoint volume, and the rate
// probe. Every call blocks briefly on the device; none is for a real-time thread except
// the stream's own period calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rhombel/wasapi/stream.hpp"
#include "rhombel/wasapi/volume.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::wasapi {

// Where ALSA names its default playback card and device, as text: a card by number or
// by id name ("1", "PCH"), a device by number. Each empty when not set.
struct AlsaDefaults {
    std::string env_card;       // ALSA_PCM_CARD, else ALSA_CARD
    std::string env_device;     // ALSA_PCM_DEVICE
    std::string config_card;    // defaults.pcm.card of ALSA's configuration
    std::string config_device;  // defaults.pcm.device
};
// Reads them from the environment and ALSA's configuration (the files alsa-lib reads:
// ALSA_CONFIG_PATH, else its own files with /etc/asound.conf and ~/.asoundrc); a
// configuration that cannot be read names nothing. Reads files; any thread.
[[nodiscard]] AlsaDefaults alsa_defaults();

// The card and device ALSA would call its default, from `named`: the environment's card,
// else the configuration's; the environment's device, else the configuration's, else 0.
// `card_index` gives the index of the card a text names, negative when no card has it. A
// card named but not there, or a device that is not a number, is passed over for the next
// source, and `why` says so.
struct DefaultCard {
    int card = -1;  // -1: none named that is there
    int device = 0;
    std::string why;  // "; "-separated reasons, empty when nothing was passed over
};
[[nodiscard]] DefaultCard default_card(const AlsaDefaults& named,
                                       const std::function<int(const std::string&)>& card_index);

// The device exclusive output uses: the ALSA PCM named by RHOMBEL_ALSA_DEVICE when that
// is set and not empty; else ALSA's default card and device (default_card over
// alsa_defaults) when that card has that playback device; else the first playback device
// of the first sound card that has one. A card's device is "hw:CARD,DEVICE". "no audio
// output device" when there is none. Reads files and opens the cards' controls.
struct ExclusiveDevice {
    std::string pcm;   // the ALSA name to open
    std::string name;  // the friendly name: "{device} ({card})" for a card, else the PCM name
    std::string why;   // why ALSA's default card was passed over for the first one, or empty
};
[[nodiscard]] rhombel_core::Result<ExclusiveDevice> exclusive_device();

// The first format of the table the device takes in stereo at exactly `rate`, or -1.
// `pcm` is an open ALSA PCM handle (snd_pcm_t*).
[[nodiscard]] int finest(void* pcm, std::uint32_t rate) noexcept;

// Opens the exclusive device at `rate` in its finest format with its smallest period
// (not below 128 frames) and two periods of buffer. Texts: "no audio output device",
// "{}: does not take {} Hz in exclusive mode", "{}: in use by another program in
// exclusive mode", "{}: Linux does not let programs take this device for themselves (its
// permissions)", "{}: exclusive mode failed ({})".
[[nodiscard]] rhombel_core::Result<std::unique_ptr<wasapi::Stream>> open_exclusive(std::uint32_t rate);

// The rate exclusive output plays at: the device's own rate when it has only one, else
// the first of 48000, 44100 and 96000 it takes a format at; "{}: no stereo format taken
// in exclusive mode" when none, or the texts of open_exclusive.
[[nodiscard]] rhombel_core::Result<double> exclusive_rate();

// The mixer of the device with the given id (a control name such as "hw:0" or "pulse"):
// its "Master" element, else "PCM", else the first with a playback volume or switch.
[[nodiscard]] rhombel_core::Result<std::unique_ptr<wasapi::VolumeSource>> open_mixer(const std::string& device_id);

}  // namespace rhombel::wasapi
