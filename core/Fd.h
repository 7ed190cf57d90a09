#pragma once
// A file descriptor that closes itself: the one owner of an open descriptor, moved but never
// copied. Closing ignores the result (callers that must know whether a write reached the disk
// close by hand with `release`). Any thread; one object is not shared between threads.
#include <unistd.h>

#include <utility>

namespace vantrel {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // Closes the descriptor held (if any) and holds `fd`.
    void reset(int fd = -1) {
        close();
        fd_ = fd;
    }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace vantrel
