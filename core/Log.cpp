#include "core/Log.h"

#include <mutex>
#include <string>
#include <unistd.h>

namespace vantrel {

void logLine(std::string_view line) {
    static std::mutex guard;
    std::string text(line);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    std::lock_guard lock(guard);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace vantrel
