#pragma once
// Writing a whole text to a file descriptor (standard output, standard error, a pipe), for the
// log and the command line's own lines.
#include <string_view>

namespace vantrel {

// Writes every byte of `text` to `fd`, in order: a short write goes on with the rest, and a write
// interrupted by a signal (EINTR) is tried again. Stops at the first other failure or at a write
// that takes nothing; true when the whole text was written. Does not lock: callers that share a
// descriptor between threads and want whole lines hold their own lock.
bool writeAll(int fd, std::string_view text);

}  // namespace vantrel
