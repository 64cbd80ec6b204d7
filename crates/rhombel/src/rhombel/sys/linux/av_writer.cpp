#include "rhombel/sys/linux/av_writer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rhombel/sys/linux/av_library.hpp"

namespace rhombel::sys::linux {

namespace {

std::string av_text(const AvLibrary& av, int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, buf, sizeof buf);
    return buf;
}

std::unexpected<std::string> failed(const AvLibrary& av, const char* context, int code) {
    return rhombel_core::fail("{}: {}", context, av_text(av, code));
}

}  // namespace

rhombel_core::Result<bool> av_encoders_present() noexcept {
    const auto& library = av_library();
    if (!library) {
        return std::unexpected(library.error());
    }
    const AvLibrary& av = *library;
    const bool h264 =
        av.avcodec_find_encoder_by_name("libx264") != nullptr || av.avcodec_find_encoder(AV_CODEC_ID_H264) != nullptr;
    return h264 && av.avcodec_find_encoder(AV_CODEC_ID_AAC) != nullptr;
}

struct AvWriter::Impl {
    explicit Impl(const AvLibrary& library) : av(library) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const AvLibrary& av;  // the process's table, loaded for good
    AVFormatContext* format = nullptr;
    AVCodecContext* picture = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* picture_stream = nullptr;
    AVStream* sound_stream = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* block = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> left;  // sound waiting for a whole encoder block
    std::vector<float> right;
    std::int64_t sound_pts = 0;
    std::uint64_t pictures_out = 0;  // video packets written
    bool header_written = false;
    bool finished = false;
    int width = 0;
    int height = 0;

    ~Impl() {
        if (format != nullptr && format->pb != nullptr) {
            av.avio_closep(&format->pb);
        }
        av.avformat_free_context(format);
        av.avcodec_free_context(&picture);
        av.avcodec_free_context(&sound);
        av.av_frame_free(&frame);
        av.av_frame_free(&block);
        av.av_packet_free(&packet);
    }

    // Sends a frame (or the end, with nullptr) and writes every packet that comes out.
    rhombel_core::Status send(AVCodecContext* codec, AVStream* stream, const AVFrame* f, const char* context) {
        int rc = av.avcodec_send_frame(codec, f);
        if (rc < 0) {
            return failed(av, context, rc);
        }
        while (true) {
            rc = av.avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return {};
            }
            if (rc < 0) {
                return failed(av, context, rc);
            }
            if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO) {
                packet->duration = 1;  // one frame: the track's length counts the last frame whole
            }
            if (codec->codec_type == AVMEDIA_TYPE_AUDIO && codec->initial_padding > 0) {
                // The encoder's priming samples come out before time 0; without an edit list
                // the muxer would move every track later to make room. Keep the pictures at
                // 0 and let the sound start with its priming (about 21 ms of lag).
                packet->pts += codec->initial_padding;
                packet->dts += codec->initial_padding;
            }
            av.av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av.av_interleaved_write_frame(format, packet);
            if (rc < 0) {
                return failed(av, context, rc);
            }
            if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++pictures_out;
            }
        }
    }

    rhombel_core::Status sound_block(std::size_t n, const char* context) {
        int rc = av.av_frame_make_writable(block);
        if (rc < 0) {
            return failed(av, "memory for the encoder", rc);
        }
        block->nb_samples = static_cast<int>(n);
        std::memcpy(block->data[0], left.data(), n * sizeof(float));
        std::memcpy(block->data[1], right.data(), n * sizeof(float));
        block->pts = sound_pts;
        sound_pts += static_cast<std::int64_t>(n);
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
        right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(n));
        return send(sound, sound_stream, block, context);
    }
};

AvWriter::AvWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AvWriter::~AvWriter() = default;

rhombel_core::Result<std::unique_ptr<AvWriter>> AvWriter::open(const std::string& path, const AvVideo& video) {
    const auto& library = av_library();
    if (!library) {
        return std::unexpected(library.error());
    }
    const AvLibrary& av = *library;
    auto w = std::make_unique<Impl>(av);
    w->width = video.width;
    w->height = video.height;
    int rc = av.avformat_alloc_output_context2(&w->format, nullptr, "mp4", path.c_str());
    if (rc < 0 || w->format == nullptr) {
        return failed(av, "the writer's settings", rc < 0 ? rc : AVERROR(ENOMEM));
    }
    w->packet = av.av_packet_alloc();
    w->frame = av.av_frame_alloc();
    w->block = av.av_frame_alloc();
    if (w->packet == nullptr || w->frame == nullptr || w->block == nullptr) {
        return failed(av, "memory for the encoder", AVERROR(ENOMEM));
    }

    // Video: a hardware encoder where one opens, else libx264, else any H.264 encoder.
    std::vector<const AVCodec*> candidates;
    if (video.hardware) {
        for (const char* name : {"h264_nvenc", "h264_qsv"}) {
            if (const AVCodec* c = av.avcodec_find_encoder_by_name(name)) {
                candidates.push_back(c);
            }
        }
    }
    if (const AVCodec* c = av.avcodec_find_encoder_by_name("libx264")) {
        candidates.push_back(c);
    } else if (const AVCodec* any = av.avcodec_find_encoder(AV_CODEC_ID_H264)) {
        candidates.push_back(any);
    }
    if (candidates.empty()) {
        return failed(av, "the picture's encoder", AVERROR_ENCODER_NOT_FOUND);
    }
    rc = AVERROR_ENCODER_NOT_FOUND;
    for (const AVCodec* codec : candidates) {
        av.avcodec_free_context(&w->picture);
        w->picture = av.avcodec_alloc_context3(codec);
        if (w->picture == nullptr) {
            return failed(av, "the picture's format", AVERROR(ENOMEM));
        }
        AVCodecContext* c = w->picture;
        c->width = video.width;
        c->height = video.height;
        c->time_base = AVRational{1, video.fps};
        c->framerate = AVRational{video.fps, 1};
        c->pix_fmt = AV_PIX_FMT_NV12;
        c->bit_rate = video.bit_rate;
        c->profile = FF_PROFILE_H264_HIGH;
        c->gop_size = video.gop;
        c->max_b_frames = 0;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        c->sample_aspect_ratio = AVRational{1, 1};
        c->field_order = AV_FIELD_PROGRESSIVE;
        if (w->format->oformat->flags & AVFMT_GLOBALHEADER) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (std::strcmp(codec->name, "libx264") == 0) {
            av.av_opt_set(c->priv_data, "profile", "high", 0);
            av.av_opt_set(c->priv_data, "preset", "fast", 0);
        }
        rc = av.avcodec_open2(c, codec, nullptr);
        if (rc >= 0) {
            break;
        }
    }
    if (rc < 0) {
        return failed(av, "the picture's encoder takes no such pictures", rc);
    }
    w->picture_stream = av.avformat_new_stream(w->format, nullptr);
    if (w->picture_stream == nullptr) {
        return failed(av, "the picture's encoder", AVERROR(ENOMEM));
    }
    rc = av.avcodec_parameters_from_context(w->picture_stream->codecpar, w->picture);
    if (rc < 0) {
        return failed(av, "the picture's encoder", rc);
    }
    w->picture_stream->time_base = w->picture->time_base;
    w->picture_stream->sample_aspect_ratio = AVRational{1, 1};
    w->frame->format = AV_PIX_FMT_NV12;
    w->frame->width = video.width;
    w->frame->height = video.height;
    rc = av.av_frame_get_buffer(w->frame, 0);
    if (rc < 0) {
        return failed(av, "memory for the encoder", rc);
    }

    // Sound: FFmpeg's own AAC encoder, 48 kHz stereo, 192 kbit/s, planar float input.
    const AVCodec* aac = av.avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) {
        return failed(av, "the sound's encoder", AVERROR_ENCODER_NOT_FOUND);
    }
    w->sound = av.avcodec_alloc_context3(aac);
    if (w->sound == nullptr) {
        return failed(av, "the sound's format", AVERROR(ENOMEM));
    }
    w->sound->sample_rate = 48000;
    w->sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
    w->sound->bit_rate = 192000;
    w->sound->time_base = AVRational{1, 48000};
    av.av_channel_layout_default(&w->sound->ch_layout, 2);
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) {
        w->sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    rc = av.avcodec_open2(w->sound, aac, nullptr);
    if (rc < 0) {
        return failed(av, "the sound's encoder takes no such sound", rc);
    }
    w->sound_stream = av.avformat_new_stream(w->format, nullptr);
    if (w->sound_stream == nullptr) {
        return failed(av, "the sound's encoder", AVERROR(ENOMEM));
    }
    rc = av.avcodec_parameters_from_context(w->sound_stream->codecpar, w->sound);
    if (rc < 0) {
        return failed(av, "the sound's encoder", rc);
    }
    w->sound_stream->time_base = AVRational{1, 48000};
    w->block->format = AV_SAMPLE_FMT_FLTP;
    w->block->sample_rate = 48000;
    av.av_channel_layout_default(&w->block->ch_layout, 2);
    w->block->nb_samples = w->sound->frame_size > 0 ? w->sound->frame_size : 1024;
    rc = av.av_frame_get_buffer(w->block, 0);
    if (rc < 0) {
        return failed(av, "memory for the encoder", rc);
    }

    rc = av.avio_open(&w->format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        return failed(av, "the video file could not be made", rc);
    }
    AVDictionary* options = nullptr;
    av.av_dict_set(&options, "use_editlist", "0", 0);
    rc = av.avformat_write_header(w->format, &options);
    av.av_dict_free(&options);
    if (rc < 0) {
        return failed(av, "the encoders did not start", rc);
    }
    w->header_written = true;
    return std::unique_ptr<AvWriter>(new AvWriter(std::move(w)));
}

rhombel_core::Status AvWriter::video(const std::uint8_t* nv12, std::int64_t index) {
    Impl& w = *impl_;
    const AvLibrary& av = w.av;
    int rc = av.av_frame_make_writable(w.frame);
    if (rc < 0) {
        return failed(av, "memory for the encoder", rc);
    }
    const auto width = static_cast<std::size_t>(w.width);
    for (int y = 0; y < w.height; ++y) {
        std::memcpy(w.frame->data[0] + static_cast<std::ptrdiff_t>(y) * w.frame->linesize[0],
                    nv12 + width * static_cast<std::size_t>(y), width);
    }
    const std::uint8_t* uv = nv12 + width * static_cast<std::size_t>(w.height);
    for (int y = 0; y < w.height / 2; ++y) {
        std::memcpy(w.frame->data[1] + static_cast<std::ptrdiff_t>(y) * w.frame->linesize[1],
                    uv + width * static_cast<std::size_t>(y), width);
    }
    w.frame->pts = index;
    return w.send(w.picture, w.picture_stream, w.frame, "the encoder failed");
}

std::uint64_t AvWriter::pictures_written() const noexcept { return impl_->pictures_out; }

rhombel_core::Status AvWriter::audio(const std::int16_t* samples, std::size_t frames) {
    Impl& w = *impl_;
    for (std::size_t i = 0; i < frames; ++i) {
        w.left.push_back(static_cast<float>(samples[2 * i]) / 32768.0f);
        w.right.push_back(static_cast<float>(samples[2 * i + 1]) / 32768.0f);
    }
    const auto size = static_cast<std::size_t>(w.block->nb_samples);
    while (w.left.size() >= size) {
        if (auto ok = w.sound_block(size, "the encoder failed"); !ok) {
            return ok;
        }
    }
    return {};
}

rhombel_core::Status AvWriter::finish() {
    Impl& w = *impl_;
    const AvLibrary& av = w.av;
    constexpr const char* context = "the video could not be finished";
    if (!w.left.empty()) {
        if (auto ok = w.sound_block(w.left.size(), context); !ok) {
            return ok;
        }
    }
    if (auto ok = w.send(w.picture, w.picture_stream, nullptr, context); !ok) {
        return ok;
    }
    if (auto ok = w.send(w.sound, w.sound_stream, nullptr, context); !ok) {
        return ok;
    }
    int rc = av.av_write_trailer(w.format);
    if (rc < 0) {
        return failed(av, context, rc);
    }
    rc = av.avio_closep(&w.format->pb);
    if (rc < 0) {
        return failed(av, context, rc);
    }
    w.finished = true;
    return {};
}

}  // namespace rhombel::sys::linux
