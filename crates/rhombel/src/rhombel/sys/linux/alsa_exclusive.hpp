#pragma once
// Exclusive output on Linux: an ALSA playback device held alone (a `hw:` device, or the
// PCM named by RHOMBEL_ALSA_DEVICE), its mixer for the endpoint volume, and the rate
// probe. Every call blocks briefly on the device; none is for a real-time thread except
// the stream's own period calls.
#include <cstdint>
#include <memory>
#include <string>

#include "rhombel/wasapi/stream.hpp"
#include "rhombel/wasapi/volume.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::sys::linux {

// The device exclusive output uses: the ALSA PCM named by RHOMBEL_ALSA_DEVICE when that
// is set and not empty, else the first playback device of the first sound card that has
// one, as "hw:CARD,DEVICE". "no audio output device" when there is none.
struct ExclusiveDevice {
    std::string pcm;   // the ALSA name to open
    std::string name;  // the friendly name: "{device} ({card})" for a card, else the PCM name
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

}  // namespace rhombel::sys::linux
