#pragma once
// The program's log as its lines were said: each entry's time stamp and level taken off, and the
// further lines of a text of several lines without their indent. Tests match these lines.
#include <cctype>
#include <string>
#include <string_view>

namespace vantrel::test {

// The length of the "2026-03-01 14:05:09.250 [info] " that starts an entry's first line, or 0.
inline size_t logStampLength(std::string_view line) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd [";
    if (line.size() <= shape.size()) return 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return 0;
    }
    for (std::string_view level : {"debug] ", "info] ", "warning] ", "error] "})
        if (line.substr(shape.size(), level.size()) == level) return shape.size() + level.size();
    return 0;
}

inline std::string plainLog(std::string_view log) {
    std::string out;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        const bool whole = end != std::string_view::npos;
        std::string_view line = log.substr(start, whole ? end - start : std::string_view::npos);
        if (const size_t stamp = logStampLength(line)) line.remove_prefix(stamp);
        else if (line.substr(0, 2) == "  ") line.remove_prefix(2);
        out += line;
        if (whole) out += '\n';
        start = whole ? end + 1 : log.size();
    }
    return out;
}

}  // namespace vantrel::test
