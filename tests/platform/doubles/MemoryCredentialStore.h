/*
 * Every method runs under one mutex, so the double may be called from any thread. store, read and
 * remove each log "<verb> <name>" before any check, so failed and refused calls show up in calls()
 * too. A set failure is returned before the empty-name check.
 */
#pragma once
// A credential store for tests: secrets kept in memory, every call recorded. `failWith` makes
// every later call fail with that text, as the real store does when no service is reachable.
// Install it with CredentialStore::install(...).
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CredentialStore.h"

namespace vantrel::testing {

class MemoryCredentialStore final : public CredentialStore {
public:
    CredentialResult store(std::string_view name, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("store " + std::string(name));
        if (!failure_.empty()) return {false, failure_};
        if (name.empty()) return {false, "a credential needs a name"};
        secrets_[std::string(name)] = std::string(secret);
        return {true, {}};
    }
    CredentialLookup read(std::string_view name) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("read " + std::string(name));
        if (!failure_.empty()) return {false, std::nullopt, failure_};
        if (name.empty()) return {false, std::nullopt, "a credential needs a name"};
        auto it = secrets_.find(std::string(name));
        // An absent name is a successful lookup with no value, unlike a failure.
        if (it == secrets_.end()) return {true, std::nullopt, {}};
        return {true, it->second, {}};
    }
    CredentialResult remove(std::string_view name) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("remove " + std::string(name));
        if (!failure_.empty()) return {false, failure_};
        if (name.empty()) return {false, "a credential needs a name"};
        // Erasing a name that was never stored still reports success.
        secrets_.erase(std::string(name));
        return {true, {}};
    }

    void failWith(std::string error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }
    // Returns a copy taken under the lock.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
    std::vector<std::string> calls_;
    // Empty means no failure, so failWith("") restores normal behaviour.
    std::string failure_;
};

}  // namespace vantrel::testing
