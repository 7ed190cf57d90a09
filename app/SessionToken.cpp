/*
 * Keeps the session token in the credential store, or in `memory_` when the store refuses it; each
 * public call holds `guard_`, so callers on any thread see one value.
 */
#include "app/SessionToken.h"

#include "core/Log.h"

namespace vantrel {

void SessionToken::unavailable(const std::string& why) {
    // Only the first failure of this object is logged; later reasons are dropped.
    if (logged_) return;
    logged_ = true;
    logLine("the credential store is not available (" + why + "); the session token is kept for this run only");
}

void SessionToken::set(const std::string& token) {
    std::lock_guard lock(guard_);
    if (auto r = store_->store(kName, token)) {
        // A stored token drops any memory copy, so `get` asks the store again.
        memory_.reset();
        return;
    } else {
        unavailable(r.error);
    }
    memory_ = token;
}

std::optional<std::string> SessionToken::get() {
    std::lock_guard lock(guard_);
    // After a refused `set`, the memory copy answers without asking the store.
    if (memory_) return memory_;
    auto r = store_->read(kName);
    if (!r) {
        unavailable(r.error);
        return std::nullopt;
    }
    return r.secret;
}

void SessionToken::remove() {
    std::lock_guard lock(guard_);
    memory_.reset();
    if (auto r = store_->remove(kName); !r) unavailable(r.error);
}

}  // namespace vantrel
