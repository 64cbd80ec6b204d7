// Reading a whole file of outside bytes: regular files only, unless a command line's input
// may be a pipe; nothing else is waited on or read.
#include "support/threaded.hpp"
#include "rhombel/files/read_whole.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "file_test_support.hpp"

namespace {

using namespace test_support;
using rhombel::read_whole;
using rhombel_core::Takes;

THREADED_TEST(ReadWhole, TakesRegularFilesOnlyUnlessAskedForAnything) {
    ScratchDir dir;
    const auto& d = dir.path();
    write_file(d / "song.mid", "MThd and more");
    fs::create_directory(d / "folder");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (d / "socket").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

    const struct {
        std::string path, got;
    } cases[] = {
        {(d / "song.mid").string(), "MThd and more"},
        {(d / "missing.mid").string(), "No such file or directory"},
        {(d / "folder").string(), "Is a directory"},
        {(d / "pipe").string(), "a pipe, not a regular file"},  // no writer: never waited on
        {(d / "socket").string(), "a socket, not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
    };
    for (const auto& c : cases) {
        const auto r = read_whole(c.path, 1 << 20);
        EXPECT_EQ(r ? *r : r.error(), c.got) << c.path;
    }
    ::close(sock);

    // A command line's input may be a pipe or a device: read until it ends, or refused on
    // its first bytes.
    std::thread writer([&] { write_file(d / "pipe", "MThd from a pipe"); });
    const auto piped = read_whole((d / "pipe").string(), 1 << 20, "MThd", Takes::anything);
    writer.join();
    EXPECT_EQ(piped.value_or(piped.error()), "MThd from a pipe");
    EXPECT_EQ(read_whole("/dev/zero", 1 << 20, "MThd", Takes::anything).value_or("?"), std::string(4, '\0'));
}

}  // namespace
