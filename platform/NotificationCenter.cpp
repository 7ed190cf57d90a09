/*
 * Keeps a registry of observers that the center shares through a shared_ptr, while Observations
 * and queued deliveries hold it only weakly, so either can outlive the center and then does
 * nothing. Ids start at 1, and 0 marks an empty Observation. A delivery takes the matching entries
 * under the lock, then calls them with the lock released. Each entry's atomic flag is checked
 * before its call, so a removal made during a delivery takes effect for the observers still to be
 * called.
 */
#include "platform/NotificationCenter.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/MainQueue.h"

namespace vantrel {

namespace {
struct Entry {
    std::string name;
    const void* sender = nullptr;
    NotificationCenter::Observer observer;
    std::atomic<bool> active{true};
};
}  // namespace

struct detail::ObserverRegistry {
    mutable std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries;  // ids grow: map order is add order

    void remove(std::uint64_t id) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(mutex);
            auto it = entries.find(id);
            if (it == entries.end()) return;
            entry = std::move(it->second);
            entries.erase(it);
        }
        // A delivery may still hold this entry in its snapshot; clearing the flag makes it skip
        // the observer from now on.
        entry->active = false;
        // `entry` may be the last owner: the callable is destroyed here, outside the lock,
        // unless a delivery still holds it.
    }

    std::vector<std::shared_ptr<Entry>> matching(const Notification& note) const {
        std::vector<std::shared_ptr<Entry>> found;
        std::lock_guard lock(mutex);
        for (const auto& [id, entry] : entries) {
            // A null sender filter matches every notification, including those posted with no
            // sender.
            if (entry->name == note.name && (!entry->sender || entry->sender == note.sender)) {
                found.push_back(entry);
            }
        }
        return found;
    }
};

// ---- Observation ----

Observation::Observation(std::weak_ptr<detail::ObserverRegistry> registry, std::uint64_t id)
    : registry_(std::move(registry)), id_(id) {}

Observation::Observation(Observation&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_) {
    // Id 0 makes the moved-from object's reset and destructor do nothing.
    other.id_ = 0;
}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Drops the observer this object held before it takes over the other's, so that observer
        // is not leaked.
        reset();
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

Observation::~Observation() { reset(); }

void Observation::reset() {
    if (id_ == 0) return;
    // When the center is gone, its registry is gone too and there is nothing to remove.
    if (auto registry = registry_.lock()) registry->remove(id_);
    registry_.reset();
    id_ = 0;
}

bool Observation::active() const {
    if (id_ == 0) return false;
    auto registry = registry_.lock();
    if (!registry) return false;
    std::lock_guard lock(registry->mutex);
    return registry->entries.count(id_) != 0;
}

// ---- NotificationCenter ----

NotificationCenter::NotificationCenter()
    : registry_(std::make_shared<detail::ObserverRegistry>()) {}

NotificationCenter::~NotificationCenter() = default;

// A function-local static, built on first use.
NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

Observation NotificationCenter::addObserver(std::string name, Observer observer,
                                            const void* sender) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->observer = std::move(observer);
    std::lock_guard lock(registry_->mutex);
    const std::uint64_t id = registry_->nextId++;
    registry_->entries.emplace(id, std::move(entry));
    // Holds the registry weakly, so destroying the center does not wait for its Observations.
    return Observation(registry_, id);
}

namespace {
void deliverTo(const detail::ObserverRegistry& registry, const Notification& note) {
    // The snapshot's shared_ptrs keep each callable alive through its call. Because the lock is
    // released, observers may add or remove observers.
    for (const auto& entry : registry.matching(note)) {
        if (entry->active && entry->observer) entry->observer(note);
    }
}
}  // namespace

bool NotificationCenter::post(std::string name, ordered_json userInfo, const void* sender) {
    return post(Notification{std::move(name), sender, std::move(userInfo), {}});
}

bool NotificationCenter::post(Notification note) {
    if (MainQueue::isMainThread()) {
        deliverTo(*registry_, note);
        return true;
    }
    // Captured weakly so that a task run after the center is destroyed does nothing.
    std::weak_ptr<detail::ObserverRegistry> registry = registry_;
    // `note` is captured by reference because `sync` waits here until the task has run or been
    // dropped.
    return MainQueue::sync([registry, &note] {
        if (auto alive = registry.lock()) deliverTo(*alive, note);
    });
}

void NotificationCenter::postQueued(std::string name, ordered_json userInfo,
                                    const void* sender) {
    std::weak_ptr<detail::ObserverRegistry> registry = registry_;
    // The notification is moved into the task because the caller returns at once. Its payload
    // stays empty.
    MainQueue::post([registry, note = Notification{std::move(name), sender, std::move(userInfo), {}}] {
        if (auto alive = registry.lock()) deliverTo(*alive, note);
    });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(registry_->mutex);
    std::size_t count = 0;
    for (const auto& [id, entry] : registry_->entries) count += entry->name == name ? 1 : 0;
    return count;
}

}  // namespace vantrel
