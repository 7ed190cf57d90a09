#pragma once
// A value that several threads read and replace: a read hands out the current value, which
// stays valid for the reader; a write swaps the whole value. No value is changed in place.
#include <memory>
#include <mutex>

namespace vantrel {

template <class T>
class Shared {
public:
    Shared() : value_(std::make_shared<const T>()) {}
    explicit Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}

    std::shared_ptr<const T> get() const {
        std::lock_guard lock(guard_);
        return value_;
    }
    T value() const { return *get(); }
    void set(T value) { publish(std::make_shared<const T>(std::move(value))); }
    // Read, change a copy and swap, as one step against other writers. `change` must not call
    // back into this object. Returns the value published.
    template <class F>
    std::shared_ptr<const T> update(F change) {
        std::lock_guard writer(writer_);
        auto copy = std::make_shared<T>(*get());
        change(*copy);
        std::shared_ptr<const T> next = std::move(copy);
        publish(next);
        return next;
    }

private:
    void publish(std::shared_ptr<const T> next) {
        {
            std::lock_guard lock(guard_);
            value_.swap(next);
        }
        // The previous value is released here, outside the lock; a reader holding it keeps it alive.
    }

    mutable std::mutex guard_;
    std::mutex writer_;
    std::shared_ptr<const T> value_;
};

}  // namespace vantrel
