/*
 * Keeps one process-wide set of noted texts under a mutex. note logs a text only on its first
 * insertion, after releasing the lock, and noted looks the text up.
 */
#include "platform/Unbuilt.h"

#include <mutex>
#include <set>
#include <string>

#include "core/Log.h"

namespace vantrel {
namespace {
std::mutex guard;
std::set<std::string, std::less<>>& seen() {
    static std::set<std::string, std::less<>> texts;
    return texts;
}
}  // namespace

void Unbuilt::note(std::string_view what) {
    {
        std::lock_guard lock(guard);
        if (!seen().emplace(what).second) return;
    }
    logLine("not built yet: " + std::string(what));
}

bool Unbuilt::noted(std::string_view what) {
    std::lock_guard lock(guard);
    return seen().find(what) != seen().end();
}

}  // namespace vantrel
