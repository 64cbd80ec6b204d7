#include "rhombel/sys/linux/av_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace rhombel::sys::linux {

namespace {

// A library opened for the table. It stays open for the process's life even when the
// table is not taken: FFmpeg's libraries set up state as they load that closing them would
// strand, and a later load finds them mapped already.
class Opened {
public:
    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    // The error names the file and the loader's reason, less the file name that the
    // reason starts with when the file is not there.
    [[nodiscard]] rhombel_core::Status open(const std::string& file) {
        file_ = file;
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            return {};
        }
        const char* text = ::dlerror();
        std::string why = text != nullptr ? text : "unknown error";
        if (const std::string lead = file + ": "; why.starts_with(lead)) {
            why.erase(0, lead.size());
        }
        return rhombel_core::fail("cannot load {}: {}", file, why);
    }

    template <class Function>
    [[nodiscard]] rhombel_core::Status take(const char* name, Function& function) const {
        function = reinterpret_cast<Function>(::dlsym(handle_, name));
        if (function == nullptr) {
            return rhombel_core::fail("cannot load {}: it has no {}", file_, name);
        }
        return {};
    }

private:
    std::string file_;
    void* handle_ = nullptr;
};

}  // namespace

AvNames av_names() {
    return AvNames{fmt::format("libavutil.so.{}", LIBAVUTIL_VERSION_MAJOR),
                   fmt::format("libavcodec.so.{}", LIBAVCODEC_VERSION_MAJOR),
                   fmt::format("libavformat.so.{}", LIBAVFORMAT_VERSION_MAJOR)};
}

rhombel_core::Result<AvLibrary> av_load(const AvNames& names) {
    // Each library's functions are taken before the next library is opened, so that a
    // library of the wrong kind is named as itself, not as a missing symbol of the next.
    Opened util;
    Opened codec;
    Opened format;
    AvLibrary av;
#define RHOMBEL_AV_TAKE(library, name)         \
    if (step) {                                \
        step = (library).take(#name, av.name); \
    }
#define RHOMBEL_AV_TAKE_UTIL(name) RHOMBEL_AV_TAKE(util, name)
#define RHOMBEL_AV_TAKE_CODEC(name) RHOMBEL_AV_TAKE(codec, name)
#define RHOMBEL_AV_TAKE_FORMAT(name) RHOMBEL_AV_TAKE(format, name)
    rhombel_core::Status step = util.open(names.util);
    RHOMBEL_AVUTIL_FUNCTIONS(RHOMBEL_AV_TAKE_UTIL)
    if (step) {
        step = codec.open(names.codec);
    }
    RHOMBEL_AVCODEC_FUNCTIONS(RHOMBEL_AV_TAKE_CODEC)
    if (step) {
        step = format.open(names.format);
    }
    RHOMBEL_AVFORMAT_FUNCTIONS(RHOMBEL_AV_TAKE_FORMAT)
#undef RHOMBEL_AV_TAKE_FORMAT
#undef RHOMBEL_AV_TAKE_CODEC
#undef RHOMBEL_AV_TAKE_UTIL
#undef RHOMBEL_AV_TAKE
    if (!step) {
        return std::unexpected(step.error());
    }
    return av;
}

const rhombel_core::Result<AvLibrary>& av_library() {
    // A function's static is made once, by the first caller, while any others wait.
    static const rhombel_core::Result<AvLibrary> library = [] {
        auto loaded = av_load(av_names());
        if (loaded) {
            loaded->av_log_set_level(AV_LOG_QUIET);
        }
        return loaded;
    }();
    return library;
}

}  // namespace rhombel::sys::linux
