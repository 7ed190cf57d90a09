#pragma once
// In-process named notifications. An observer registers for one name, optionally only for one
// sender, and is called on the main thread with the notification (name, sender, user info).
//
// Contract:
// - `post` on the main thread delivers synchronously before it returns. From any other thread it
//   hands the delivery to the main thread (MainQueue::sync) and waits for it; it returns false
//   when the main queue is closed and nothing was delivered.
// - A notification may carry a `payload` beside its user info: a value handed to the observers as
//   it is, for readers that know its type (`std::any_cast`). A list of thousands of records goes
//   this way as one immutable snapshot, where user info would build and read it back as JSON at
//   every post.
// - `postQueued` never waits: the delivery runs later on the main thread, even when posted there.
// - Observers are called in the order they were added. The set of observers is taken when the
//   delivery starts: one added during a delivery is not called for it, and one removed during a
//   delivery (by itself or by another observer) is not called after that.
// - `addObserver` returns an `Observation` that removes the observer when reset or destroyed;
//   adding and removing is allowed from any thread and during a delivery. Removed on the main
//   thread, the observer is never called again; removed on another thread, a call that has
//   already begun on the main thread runs to its end. The observer's callable stays alive until
//   any delivery that is running it has returned.
// - A sender is an opaque address compared for identity, never dereferenced. An observer with no
//   sender filter receives notifications from every sender and those without one.
// - An observer that throws: on a synchronous `post` the exception reaches the poster (later
//   observers are not called); on a queued delivery it is logged.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Json.h"

namespace vantrel {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    ordered_json userInfo;  // null when the poster gave none
    std::any payload;       // empty when the poster gave none
};

class NotificationCenter;
namespace detail {
struct ObserverRegistry;
}

// Keeps one observer registered; move-only.
class [[nodiscard]] Observation {
public:
    Observation() = default;
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation();

    void reset();  // removes the observer; safe to call twice and during a delivery
    bool active() const;

private:
    friend class NotificationCenter;
    Observation(std::weak_ptr<detail::ObserverRegistry> registry, std::uint64_t id);
    std::weak_ptr<detail::ObserverRegistry> registry_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The one instance that the program's components share.
    static NotificationCenter& defaultCenter();

    Observation addObserver(std::string name, Observer observer, const void* sender = nullptr);

    bool post(std::string name, ordered_json userInfo = nullptr, const void* sender = nullptr);
    bool post(Notification note);
    void postQueued(std::string name, ordered_json userInfo = nullptr,
                    const void* sender = nullptr);

    // Observers currently registered for `name` (any sender); for tests and diagnostics.
    std::size_t observerCount(const std::string& name) const;

private:
    std::shared_ptr<detail::ObserverRegistry> registry_;
};

}  // namespace vantrel
