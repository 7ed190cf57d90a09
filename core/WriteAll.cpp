/*
 * Implements the loop declared in WriteAll.h, moving a pointer and a remaining count forward by
 * each write's return value until the count reaches zero.
 */
#include "core/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace vantrel {

bool writeAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vantrel
