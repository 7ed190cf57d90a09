/*
 * Keeps the error list's ordering rules. A process-wide counter gives each appended entry a
 * sequence number, and the sort uses it to break ties between equal timestamps.
 */
#include "ui/forms/ValidationError.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vantrel {
namespace {
// Atomic, so appends on any thread get distinct numbers; the first entry gets 1.
std::atomic<std::uint64_t> nextSequence{1};
}

std::int64_t currentMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void appendError(ErrorList& list, std::string field, std::optional<std::string> message) {
    appendError(list, std::move(field), std::move(message), currentMicroseconds());
}

void appendError(ErrorList& list, std::string field, std::optional<std::string> message, std::int64_t when) {
    list.push_back({std::move(field), when, std::move(message), nextSequence++});
}

void removeFromErrorList(ErrorList& list, std::string_view field) {
    // The scan runs in reverse so the last match is the one erased; std::next(it).base() is the
    // forward iterator to that same element. Example: removing a from [a, b, a] leaves [a, b].
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->field == field) {
            list.erase(std::next(it).base());
            return;
        }
    }
}

void sortNewestFirst(ErrorList& list) {
    std::sort(list.begin(), list.end(), [](const ValidationError& a, const ValidationError& b) {
        // Time first, then sequence; both descend, so the order is strict and the front entry is
        // always the newest.
        if (a.when != b.when) return a.when > b.when;
        return a.sequence > b.sequence;
    });
}

}  // namespace vantrel
