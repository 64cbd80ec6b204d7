// FFmpeg's libraries opened on first use: the process's table loads, and a library that is
// not there, is no library, or lacks a function is named in one line with the reason.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/sys/linux/av_library.hpp"
#include "rhombel/sys/linux/av_writer.hpp"

namespace {

using rhombel::sys::linux::AvNames;

TEST(AvLibrary, LoadsOnceFromTheHeadersVersions) {
    const auto& library = rhombel::sys::linux::av_library();
    ASSERT_TRUE(library.has_value()) << library.error();
    EXPECT_EQ(&library, &rhombel::sys::linux::av_library());
    const auto present = rhombel::sys::linux::av_encoders_present();
    ASSERT_TRUE(present.has_value()) << present.error();
    EXPECT_TRUE(*present);
}

TEST(AvLibrary, AMissingLibraryOrFunctionIsNamed) {
    const std::filesystem::path empty = test_support::fresh_dir("av_library") / "libavformat.so.59";
    test_support::write_file(empty, "");
    const AvNames names = rhombel::sys::linux::av_names();
    struct Case {
        AvNames names;
        std::string error;
    };
    const Case cases[] = {
        {{"libavutil-not-here.so.57", names.codec, names.format},
         "cannot load libavutil-not-here.so.57: cannot open shared object file: No such file or directory"},
        {{names.util, names.codec, empty.string()}, "cannot load " + empty.string() + ": file too short"},
        // A real library, but not FFmpeg's: the first function looked for in it is missing.
        {{names.util, "libm.so.6", names.format}, "cannot load libm.so.6: it has no avcodec_find_encoder"},
    };
    for (const auto& c : cases) {
        const auto got = rhombel::sys::linux::av_load(c.names);
        ASSERT_FALSE(got.has_value()) << c.error;
        EXPECT_EQ(got.error(), c.error);
    }
}

}  // namespace
