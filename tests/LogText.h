#pragma once
// The program's log as its lines were said: each entry's time stamp and level taken off, and the
// further lines of a text of several lines without their indent. Tests match these lines.
#include <regex>
#include <string>
#include <string_view>

namespace vantrel::test {

inline std::string plainLog(std::string_view log) {
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(debug|info|warning|error)\] )");
    std::string out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        const bool whole = end != std::string_view::npos;
        std::string line(log.substr(start, whole ? end - start : std::string_view::npos));
        std::smatch m;
        if (std::regex_search(line, m, stamp)) line = line.substr(m.length(0));
        else if (line.rfind("  ", 0) == 0) line = line.substr(2);
        out += line;
        if (whole) out += '\n';
        start = whole ? end + 1 : log.size();
    }
    return out;
}

}  // namespace vantrel::test
