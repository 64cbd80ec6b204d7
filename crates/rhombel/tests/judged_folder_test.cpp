// Every writer works in the folder its walk judged: a folder swapped for a link on the way
// after the walk (another user's trick in a shared sticky folder) is not followed, however
// the swap is timed. Each writer of the files library, with nameless temporaries and with
// named ones.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "swapped_folder.hpp"
#include "rhombel/files/destination.hpp"
#include "rhombel/files/sound_store.hpp"
#include "rhombel/files/stale_temporaries.hpp"
#include "rhombel/files/temporary.hpp"
#include "rhombel/files/write_whole.hpp"

namespace {

using namespace test_support;

// One writer of a file at a path, and one of a file in a folder, by each primitive.
struct Writer {
    const char* name;
    std::function<rhombel_core::Status(const fs::path& out)> write;
};

rhombel_core::Status fill_with(int fd, std::string_view bytes) {
    if (rhombel::write_all(fd, bytes) != 0) return rhombel_core::fail_text("not written");
    return {};
}

std::vector<Writer> writers() {
    return {
        {"write_whole", [](const fs::path& out) { return rhombel::write_whole(out, "new"); }},
        {"write_file", [](const fs::path& out) { return rhombel::write_file(out, "new"); }},
        {"write_file_by",
         [](const fs::path& out) { return rhombel::write_file_by(out, [](int fd) { return fill_with(fd, "new"); }); }},
        {"append_file", [](const fs::path& out) { return rhombel::append_file(out, "new"); }},
        {"a new name in the folder",
         [](const fs::path& out) -> rhombel_core::Status {
             auto t = rhombel::Temporary::make(out.parent_path(), 0644);
             if (!t) return std::unexpected(t.error());
             if (auto s = fill_with(t->fd(), "new"); !s) return s;
             fs::path name = out.filename();
             name += std::to_string(::getpid()) + "-" + std::to_string(std::rand());
             if (const int e = t->link_as(name.native()); e != 0) return rhombel_core::fail_text(std::strerror(e));
             return {};
         }},
        {"a store beside the file",
         [](const fs::path& out) -> rhombel_core::Status {
             auto store = rhombel::SoundStore::create(out.parent_path(), 256);
             if (!store) return std::unexpected(store.error());
             const std::vector<float> block(256, 0.5f);
             if (auto s = (*store)->append(block, block); !s) return s;
             return (*store)->finish(256);
         }},
        {"the sweep",
         [](const fs::path& out) -> rhombel_core::Status {
             (void)rhombel::remove_stale_temporaries(out.parent_path());
             return {};
         }},
    };
}

class JudgedFolder : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { rhombel::TEMPORARIES_NAMED = GetParam(); }
    void TearDown() override {
        rhombel::TEMPORARIES_NAMED = false;
        rhombel::BEFORE_PLACING = nullptr;
    }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, JudgedFolder, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Named" : "Nameless"; });

// The swap made exactly between the writer's look at its destination and its rename: the
// file goes into the folder that was judged (now under the link's old name), never
// through the link that took its place.
const Trap* swapping = nullptr;

TEST_P(JudgedFolder, ASwapBetweenTheCheckAndTheRenameIsNotFollowed) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a file" : "a new file");
        Trap trap(::geteuid());
        if (existing) write_file(trap.out, "old");
        swapping = &trap;
        rhombel::BEFORE_PLACING = [] { swapping->swap(); };
        const auto written = rhombel::write_whole(trap.out, "new");
        rhombel::BEFORE_PLACING = nullptr;
        ASSERT_TRUE(written) << written.error();
        // The judged folder is now called nlink.
        EXPECT_EQ(read_file(trap.nlink / "out.wav"), "new");
        EXPECT_EQ(leftovers(trap.nlink), std::vector<std::string>{});
        trap.expect_untouched();
    }
}

// Another user exchanges its folder with a link to the caller's folder, over and over, while
// the caller writes: every writer writes in that user's folder or is refused ("Permission
// denied", the link met on the way), and the caller's folder is never written, swept or
// left a temporary.
TEST_P(JudgedFolder, AFolderSwappedForALinkAllTheTimeIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user swaps the folder: root only";
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        Trap trap(Swapping::NOBODY);
        Swapping other(trap);
        ASSERT_TRUE(other.started()) << "the swapping child could not start";
        int written = 0;
        int refused = 0;
        for (int i = 0; i < 100; ++i) {
            const auto s = writer.write(trap.out);
            if (s) {
                ++written;
            } else {
                ++refused;
                EXPECT_EQ(s.error(), "Permission denied");
            }
        }
        EXPECT_TRUE(other.stop()) << "the swapping child stopped on its own";
        trap.expect_untouched();
        std::printf("%s: %d written, %d refused\n", writer.name, written, refused);
    }
}

}  // namespace
