#include "platform/CallWatchdog.h"

#include <algorithm>

namespace vantrel {
namespace {

void doNothing(int) {}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = &doNothing;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the blocked call must return EINTR
        ::sigaction(CallWatchdog::interruptSignal(), &action, nullptr);
    });
}

constexpr std::chrono::milliseconds kResend{20};
// How often the watcher looks at the clock and the stop token while nothing else wakes it.
constexpr std::chrono::milliseconds kLook{100};

}  // namespace

int CallWatchdog::interruptSignal() { return SIGRTMIN + 3; }

CallWatchdog::CallWatchdog(Duration stall, Duration whole, std::stop_token stop)
    : stall_(stall), whole_(whole), stop_(std::move(stop)), guarded_(::pthread_self()),
      lastProgress_(Clock::now().time_since_epoch().count()) {
    installHandler();
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, interruptSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &interrupt, &previousMask_);
    watcher_ = std::jthread([this](std::stop_token own) { watch(own); });
}

CallWatchdog::~CallWatchdog() {
    watcher_.request_stop();
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void CallWatchdog::progress() { lastProgress_.store(Clock::now().time_since_epoch().count()); }

void CallWatchdog::watch(std::stop_token own) {
    const auto began = Clock::now();
    std::unique_lock lock(mutex_);
    while (!own.stop_requested()) {
        const auto now = Clock::now();
        const auto last = Clock::time_point(Clock::duration(lastProgress_.load()));
        if (stop_.stop_requested()) reason_ = Reason::Stopped;
        else if (now - began >= whole_) reason_ = Reason::TooLong;
        else if (now - last >= stall_) reason_ = Reason::Stalled;
        if (reason_ != Reason::None) break;
        const auto next = std::min({last + stall_, began + whole_, now + kLook});
        wake_.wait_until(lock, own, next, [] { return false; });
    }
    // Ended: interrupt the guarded thread until the watch is destroyed (the destructor joins this
    // thread before the guarded scope is left, so the thread is alive for every signal).
    while (!own.stop_requested()) {
        ::pthread_kill(guarded_, interruptSignal());
        wake_.wait_for(lock, own, kResend, [] { return false; });
    }
}

}  // namespace vantrel
