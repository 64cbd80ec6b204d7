/*
 * Lowers the calling thread's priority a step below whatever nice value it has now.
 */
#include "rhombel/sys/linux/below_normal.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rhombel::sys::linux {

void lower_below_normal() noexcept {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so errno tells a failure apart.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) {
        return;
    }
    (void)::setpriority(PRIO_PROCESS, tid, std::min(now + 5, 19));
}

}  // namespace rhombel::sys::linux
