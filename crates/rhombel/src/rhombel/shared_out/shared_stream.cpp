#include "rhombel/shared_out/shared_stream.hpp"

#include <RtAudio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "rhombel/shared_out/sound_server.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"

namespace rhombel::shared_out {

namespace {

using rhombel_core::fail;
using rhombel_core::fail_text;

// RtAudio's error callback carries no user data, but stream errors are raised on the
// stream's own thread, the one that runs the data callback: that thread notes here
// whose `failed` flag an error belongs to. The keeper's thread does the same around
// opening, so errors raised while a stream starts are found too.
thread_local std::atomic<bool>* t_failed = nullptr;
// While a stream is being opened, its errors are the open's result, not a stream error.
thread_local std::string* t_open_error = nullptr;

void on_error(RtAudioError::Type type, const std::string& text) {
    const bool warning = type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING;
    if (t_open_error != nullptr) {
        if (!warning && t_open_error->empty()) *t_open_error = text;
        return;
    }
    // On the stream's thread the library reports a failed write to the server (the
    // device gone) only as a warning, and goes on calling: every report there is a
    // stream error.
    if (t_failed == nullptr) return;
    if (!t_failed->exchange(true, std::memory_order_acq_rel)) std::fprintf(stderr, "audio error: %s\n", text.c_str());
}

// Notes the opening thread's flags for as long as an open runs.
struct Opening {
    Opening(std::atomic<bool>* failed, std::string* error) {
        t_failed = failed;
        t_open_error = error;
    }
    ~Opening() {
        t_failed = nullptr;
        t_open_error = nullptr;
    }
};

class RtStream final : public shared_out::Stream {
public:
    RtStream(shared_out::DataCallback callback, std::shared_ptr<std::atomic<bool>> failed)
        : audio_(RtAudio::LINUX_PULSE), callback_(std::move(callback)), failed_(std::move(failed)) {
        audio_.showWarnings(false);
    }
    ~RtStream() override {
        try {
            if (audio_.isStreamRunning()) audio_.abortStream();
            if (audio_.isStreamOpen()) audio_.closeStream();
        } catch (const std::exception&) {
        }
    }

    static int data(void* out, void*, unsigned int frames, double, RtAudioStreamStatus, void* user) {
        auto* self = static_cast<RtStream*>(user);
        t_failed = self->failed_.get();
        self->callback_({static_cast<float*>(out), static_cast<std::size_t>(frames) * self->channels_},
                        self->channels_);
        return 0;
    }

    RtAudio audio_;
    shared_out::DataCallback callback_;
    std::shared_ptr<std::atomic<bool>> failed_;
    unsigned int channels_ = 2;
};

std::string format_name(RtAudioFormat formats) {
    if (formats & RTAUDIO_SINT16) return "i16";
    if (formats & RTAUDIO_SINT32) return "i32";
    if (formats & RTAUDIO_SINT24) return "i24";
    if (formats & RTAUDIO_FLOAT64) return "f64";
    if (formats & RTAUDIO_SINT8) return "i8";
    return "unknown";
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

rhombel_core::Result<double> shared_rate() {
    auto out = default_output();
    if (!out) return std::unexpected(out.error());
    return static_cast<double>(out->rate);
}

rhombel_core::Result<shared_out::Opened> open_shared(double rate, shared_out::DataCallback callback,
                                                     std::shared_ptr<std::atomic<bool>> failed) {
    auto out = default_output();
    if (!out) return std::unexpected(out.error());
    const auto wanted = static_cast<unsigned int>(std::clamp(rate, 0.0, 4294967295.0));
    try {
        auto stream = std::make_unique<RtStream>(std::move(callback), failed);
        RtAudio& audio = stream->audio_;
        if (audio.getDeviceCount() == 0) return fail_text("no audio output device");
        const unsigned int device = audio.getDefaultOutputDevice();
        const RtAudio::DeviceInfo info = audio.getDeviceInfo(device);
        if (!info.probed || info.outputChannels == 0) return fail_text("no audio output device");
        // The server takes float32 from its clients whatever the device itself runs at.
        if ((info.nativeFormats & RTAUDIO_FLOAT32) == 0)
            return fail("unsupported output sample format {}", format_name(info.nativeFormats));
        if (static_cast<double>(out->rate) != rate)
            return fail("{} plays at {} Hz, not {}", out->name, out->rate, wanted);

        RtAudio::StreamParameters params;
        params.deviceId = device;
        params.nChannels = std::clamp<unsigned int>(out->channels, 1, info.outputChannels);
        stream->channels_ = params.nChannels;
        RtAudio::StreamOptions options;
        options.streamName = "Rhombel";
        // Caps the server's buffer for the stream at a few blocks: without it the server
        // asks for its whole default (about 2 s) in bursts, far beyond the render-ahead.
        options.numberOfBuffers = 4;
        unsigned int buffer = std::max(1u, wanted / 100);  // 10 ms: the server's blocks stay short
        std::string open_error;
        const Opening opening(failed.get(), &open_error);
        auto refused = [&](std::string text) -> rhombel_core::Result<shared_out::Opened> {
            if (upper(text).find("8889000A") != std::string::npos)
                return fail("{}: in use by another program in exclusive mode", out->name);
            return fail_text(std::move(text));
        };
        // The client library's event loop, started by the open, inherits the real-time
        // priority where permitted: the data callback waits on it for room at the server.
        const sys::linux::TimeCriticalScope inherited;
        try {
            audio.openStream(&params, nullptr, RTAUDIO_FLOAT32, wanted, &buffer, &RtStream::data, stream.get(),
                             &options, &on_error);
        } catch (const RtAudioError& e) {
            return refused(e.getMessage());
        }
        if (!open_error.empty()) return refused(open_error);
        if (!audio.isStreamOpen()) return fail_text("the sound output could not be opened");
        audio.startStream();
        if (!open_error.empty()) return fail_text(open_error);
        return shared_out::Opened{std::move(stream), out->name};
    } catch (const RtAudioError& e) {
        return fail_text(e.getMessage());
    }
}

}  // namespace rhombel::shared_out
