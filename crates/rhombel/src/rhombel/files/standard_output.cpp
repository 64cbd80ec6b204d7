#include "rhombel/files/standard_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace rhombel {
namespace {

// The error of the first write to the standard output that failed, 0 while none has.
int lost_output = 0;

}  // namespace

void put_standard_output(std::string_view text) {
    if (lost_output != 0) return;
    errno = 0;
    std::cout << text;
    std::cout.flush();
    if (!std::cout.good()) lost_output = errno != 0 ? errno : EIO;
}

std::uint8_t flush_standard_output() {
    if (lost_output == 0) {
        errno = 0;
        std::cout.flush();
        if (!std::cout.good()) lost_output = errno != 0 ? errno : EIO;
    }
    if (lost_output == 0 && std::fflush(stdout) != 0) lost_output = errno != 0 ? errno : EIO;
    if (lost_output == 0 && std::ferror(stdout) != 0) lost_output = EIO;
    // The close tells what a file system kept back until then (NFS, a quota); a standard
    // output that was never open has nothing to lose. Its descriptor is then taken by
    // /dev/null, so that no file opened later becomes the standard output.
    if (::close(STDOUT_FILENO) != 0 && lost_output == 0 && errno != EBADF && errno != EINTR) lost_output = errno;
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0 && null != STDOUT_FILENO) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    if (lost_output == 0) return 0;
    std::cerr << "error: cannot write to standard output: " << std::generic_category().message(lost_output) << '\n';
    std::cerr.flush();
    return 2;
}

}  // namespace rhombel
