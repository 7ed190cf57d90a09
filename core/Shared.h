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
    void set(T value) {
        auto next = std::make_shared<const T>(std::move(value));
        std::lock_guard lock(guard_);
        value_ = std::move(next);
    }
    // Read, change a copy and swap, as one step against other writers.
    template <class F>
    void update(F change) {
        std::lock_guard writer(writer_);
        T copy = *get();
        change(copy);
        set(std::move(copy));
    }

private:
    mutable std::mutex guard_;
    std::mutex writer_;
    std::shared_ptr<const T> value_;
};

}  // namespace vantrel
