#pragma once
// A watch over a blocking call that a library makes on the calling thread and offers no way to
// cancel from outside: libgit2 (1.5) reads and writes its network sockets with no time-out, so a
// remote that completes the TLS handshake and then says nothing holds the calling thread for ever.
//
// While a `CallWatchdog` lives, a thread of its own watches three things: how long since the
// guarded code last reported `progress()`, how long since the watch began, and the stop token.
// When the first passes `stall`, the second passes `whole`, or a stop is requested, the watch
// ends the call: `reason()` turns non-None (the guarded code's callbacks should then return an
// error, which cancels the library at its next callback), and the guarded thread's blocking
// system calls are interrupted. The interruption is a signal whose handler does nothing,
// installed without SA_RESTART and unblocked on the guarded thread for the watch's lifetime: a
// blocked read, write or connect returns EINTR, which libgit2's socket stream treats as an error.
// The signal is sent again every 20 ms until the watch is destroyed, since one that arrives just
// before the thread blocks would be lost.
//
// Made and destroyed on the guarded thread; `progress()` and `reason()` from any thread. The
// destructor stops and joins the watching thread, so no signal reaches the thread afterwards.
// Code under the watch must take EINTR as a failure or retry it (both are fine: a retried call
// is interrupted again); it must not be code that ignores a short read as success.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <stop_token>
#include <thread>

namespace vantrel {

class CallWatchdog {
public:
    enum class Reason { None, Stalled, TooLong, Stopped };
    using Duration = std::chrono::milliseconds;

    CallWatchdog(Duration stall, Duration whole, std::stop_token stop);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // The guarded call moved on (bytes arrived or went out, a step began).
    void progress();
    Reason reason() const { return reason_.load(); }
    bool ended() const { return reason() != Reason::None; }

    // The signal that interrupts the guarded thread (a real-time one, unused elsewhere).
    static int interruptSignal();

private:
    using Clock = std::chrono::steady_clock;
    void watch(std::stop_token own);

    const Duration stall_, whole_;
    std::stop_token stop_;
    const pthread_t guarded_;
    sigset_t previousMask_{};
    std::atomic<Clock::rep> lastProgress_;
    std::atomic<Reason> reason_{Reason::None};
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread watcher_;  // last: started once every member above is set
};

}  // namespace vantrel
