#pragma once
// One form error of an account screen and the rules of the screen's error list (Qt-free).
//
// - Entries are appended with the current time in microseconds and a sequence number, so that of
//   two entries with equal times the later-added one counts as newer.
// - `removeFromErrorList` removes the last entry, in list order, carrying the field: at most one,
//   nothing when none matches.
// - `sortNewestFirst` sorts in place by time, newest first (ties: the later-added first).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct ValidationError {
    std::string field;
    std::int64_t when = 0;  // microseconds since the epoch
    std::optional<std::string> message;
    std::uint64_t sequence = 0;  // order of addition
};

using ErrorList = std::vector<ValidationError>;

std::int64_t currentMicroseconds();

// Appends an entry made now.
void appendError(ErrorList& list, std::string field, std::optional<std::string> message);
// Appends an entry with the given time (tests and callers that keep their own clock).
void appendError(ErrorList& list, std::string field, std::optional<std::string> message, std::int64_t when);
void removeFromErrorList(ErrorList& list, std::string_view field);
void sortNewestFirst(ErrorList& list);

}  // namespace vantrel
