#pragma once
// FFmpeg's libraries (libavformat, libavcodec, libavutil), opened with dlopen when a video
// is first made, so that the programs and the plug-in start without them and the hundred
// libraries they bring. Every function is typed from the headers this is built with: a
// changed signature is a compile error, and the libraries' file names carry the headers'
// major versions.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "rhombel_core/result.hpp"

// The functions taken from each library, as F(name); the table below and the loader are
// made from these lists.
#define RHOMBEL_AVUTIL_FUNCTIONS(F) \
    F(av_strerror)                  \
    F(av_log_set_level)             \
    F(av_dict_set)                  \
    F(av_dict_free)                 \
    F(av_opt_set)                   \
    F(av_channel_layout_default)    \
    F(av_frame_alloc)               \
    F(av_frame_free)                \
    F(av_frame_get_buffer)          \
    F(av_frame_make_writable)
#define RHOMBEL_AVCODEC_FUNCTIONS(F)   \
    F(avcodec_find_encoder)            \
    F(avcodec_find_encoder_by_name)    \
    F(avcodec_alloc_context3)          \
    F(avcodec_free_context)            \
    F(avcodec_open2)                   \
    F(avcodec_parameters_from_context) \
    F(avcodec_send_frame)              \
    F(avcodec_receive_packet)          \
    F(av_packet_alloc)                 \
    F(av_packet_free)                  \
    F(av_packet_rescale_ts)
#define RHOMBEL_AVFORMAT_FUNCTIONS(F) \
    F(avformat_alloc_output_context2) \
    F(avformat_free_context)          \
    F(avformat_new_stream)            \
    F(avformat_write_header)          \
    F(av_interleaved_write_frame)     \
    F(av_write_trailer)               \
    F(avio_open)                      \
    F(avio_closep)

namespace rhombel::sys::linux {

// The file names the libraries are opened by.
struct AvNames {
    std::string util;
    std::string codec;
    std::string format;
};

// libavutil.so.57, libavcodec.so.59 and libavformat.so.59 with the headers of Debian 12:
// the major versions of the headers this is built with.
[[nodiscard]] AvNames av_names();

// The functions of the three libraries, each with its own name and type.
struct AvLibrary {
#define RHOMBEL_AV_MEMBER(name) decltype(&::name) name = nullptr;
    RHOMBEL_AVUTIL_FUNCTIONS(RHOMBEL_AV_MEMBER)
    RHOMBEL_AVCODEC_FUNCTIONS(RHOMBEL_AV_MEMBER)
    RHOMBEL_AVFORMAT_FUNCTIONS(RHOMBEL_AV_MEMBER)
#undef RHOMBEL_AV_MEMBER
};

// Opens the libraries named in `names` (util, codec, format) and takes every function of
// the table from them; they stay loaded for the rest of the process. The error is
// "cannot load {file}: {why}", with the loader's reason or the function the file lacks.
// Any thread; blocks on the dynamic loader.
[[nodiscard]] rhombel_core::Result<AvLibrary> av_load(const AvNames& names);

// The process's one table, loaded from av_names() by the first call (which also quiets
// FFmpeg's log); later calls return the same table or the same error. Any thread.
[[nodiscard]] const rhombel_core::Result<AvLibrary>& av_library();

}  // namespace rhombel::sys::linux
