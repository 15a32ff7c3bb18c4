/*
 * Repeats write(2) on the unsent tail until nothing is left or an error ends the loop; bytes sent
 * before an error are not reported.
 */
#include "platform/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace kobri::platform {

int WriteAll(int fd, std::string_view bytes, WhenFull when_full) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && when_full == WhenFull::Retry))) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace kobri::platform
