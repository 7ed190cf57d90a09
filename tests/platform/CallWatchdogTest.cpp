// The watch over a blocking call: a read that nothing will ever answer is ended by each of the
// three limits (silence, the whole time, a stop), with the reason kept; a call that finishes
// in time is left alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <stop_token>
#include <thread>
#include <unistd.h>

#include "platform/CallWatchdog.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

TEST(CallWatchdog, EndsABlockedReadForEachLimitAndSaysWhich) {
    struct Case {
        const char* name;
        CallWatchdog::Duration stall, whole;
        bool stopFirst;      // the stop token is already asked to stop
        bool keepMoving;     // another thread reports progress until the read ends
        CallWatchdog::Reason expected;
    };
    const Case cases[] = {
        {"silent for longer than the stall limit", 200ms, 1h, false, false, CallWatchdog::Reason::Stalled},
        // Progress keeps the stall limit away; the whole limit still ends it.
        {"moving but past the whole limit", 1h, 300ms, false, true, CallWatchdog::Reason::TooLong},
        {"a stop asked (the application quits)", 1h, 1h, true, false, CallWatchdog::Reason::Stopped},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        std::stop_source stop;
        if (c.stopFirst) stop.request_stop();
        char byte = 0;
        ssize_t got = 0;
        int error = 0;
        CallWatchdog::Reason reason;
        {
            CallWatchdog watch(c.stall, c.whole, stop.get_token());
            std::jthread mover;
            if (c.keepMoving)
                mover = std::jthread([&watch](std::stop_token own) {
                    while (!own.stop_requested()) {
                        watch.progress();
                        std::this_thread::sleep_for(20ms);
                    }
                });
            // Nobody writes: only the watch can end this read.
            got = ::read(pipe.fds[0], &byte, 1);
            error = errno;
            mover = {};
            reason = watch.reason();
        }
        EXPECT_EQ(got, -1) << c.name;
        EXPECT_EQ(error, EINTR) << c.name;
        EXPECT_EQ(reason, c.expected) << c.name;
    }
}

TEST(CallWatchdog, ACallThatFinishesInTimeIsLeftAlone) {
    Pipe pipe;
    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
    char byte = 0;
    CallWatchdog watch(1h, 1h, std::stop_token());
    EXPECT_EQ(::read(pipe.fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_FALSE(watch.ended());
}

}  // namespace
