/*
 * Looks up and edits an ordered list of header fields by name, ignoring ASCII case: get and set
 * act on the first match, while add keeps repeats. Free functions check names and values before
 * they are written, and format the Date value.
 */
#include "platform/http/Headers.h"

#include <ctime>

#include "core/CaseInsensitive.h"

namespace vantrel::http {

std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& [key, value] : fields_) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> Headers::all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields_) {
        if (equalsIgnoringCase(key, name)) values.push_back(value);
    }
    return values;
}

// Example: fields [A:1, b:2, a:3] with set("a", "9") become [A:9, b:2]. The first match keeps its
// place and its spelling, later matches are erased, and with no match the field is appended.
void Headers::set(std::string_view name, std::string_view value) {
    bool placed = false;
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (!equalsIgnoringCase(it->first, name)) {
            ++it;
        } else if (!placed) {
            it->second = std::string(value);
            placed = true;
            ++it;
        } else {
            it = fields_.erase(it);
        }
    }
    if (!placed) fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::add(std::string_view name, std::string_view value) {
    fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
}

void Headers::setAll(const Headers& other) {
    // Each field goes through set, so repeats in `other` collapse: other [X:1, X:2] leaves a
    // single X:2 here.
    for (const auto& [key, value] : other.fields_) set(key, value);
}

bool isSafeHeaderName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        // The token characters of HTTP field names are digits, letters and the listed symbols; a
        // space, a colon or a byte above 0x7F fails.
        bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                     std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!token) return false;
    }
    return true;
}

bool isSafeHeaderValue(std::string_view value) {
    for (unsigned char c : value) {
        // Bytes 0x80 and above pass, and an empty value is allowed.
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

std::string formatHttpDate(std::chrono::system_clock::time_point when) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[64];
    // gmtime_r gives UTC, and the modulo keeps each table index in range.
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", days[t.tm_wday % 7], t.tm_mday,
                  months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace vantrel::http
