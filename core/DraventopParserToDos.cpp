// To-do comments: line scanners, the user's own patterns and whole block comments.
#include <chrono>
#include <functional>

#include "core/DraventopParser.h"
#include "core/DraventopParserPatterns.h"
#include "core/Log.h"
#include "core/Text.h"

namespace vantrel {

namespace {

using scanners::PatternSpec;
constexpr size_t npos = std::string_view::npos;
constexpr unsigned c = Regex::CaseInsensitive;
constexpr unsigned m = Regex::Multiline;

enum class P : size_t { View, SassStylusLess, Common, Coffee, Haml, CommonWhole, Count };

const PatternSpec kPatterns[] = {
    {R"((?<=<!-- TODO:).*?(?=-->))", c},
    {R"(//\s*TODO:(.*?)$)", c | m},
    {R"((?<=/[*] TODO:).*?(?=[*]/))", c},
    {R"((?<=# TODO:).*?(?=#))", c},
    {R"((?<=-# TODO:).*?(?=$))", c},
    {R"(/[*]\s*TODO:(.*?)\s*[*]/)", c},
};
static_assert(std::size(kPatterns) == static_cast<size_t>(P::Count));

const Regex& pattern(P which) {
    static const std::vector<Regex> compiled = scanners::compileAll(kPatterns);
    return compiled[static_cast<size_t>(which)];
}

constexpr std::string_view kBlanks = " \t";

std::string toDo(std::string_view text, int line) {
    return std::string(text::trim(text, kBlanks)) + " - Line " + std::to_string(line);
}

// Runs the matcher on each line of its text alone (lines end at "\n"; a "\r" stays on its line)
// and hands every match with its line number to `take`. `beforeSearch`, when given, runs before
// every search; false from it stops the scan. False when the scan stopped early.
bool eachLine(Regex::Matcher& matcher, const std::function<void(const Regex::Match&, int)>& take,
              const std::function<bool()>& beforeSearch = {}) {
    const std::string& text = matcher.text();
    size_t start = 0;
    for (int line = 1;; ++line) {
        const size_t feed = text.find('\n', start);
        matcher.limitTo(start, feed == npos ? text.size() : feed);
        while (true) {
            if (beforeSearch && !beforeSearch()) return false;
            auto match = matcher.next();
            if (!match) break;
            take(*match, line);
        }
        if (matcher.failed()) return false;
        if (feed == npos) return true;
        start = feed + 1;
    }
}

// The built-in line scanners in one pass (scanners::markedSpans on each line alone), with exactly
// the matches of their patterns.
std::vector<std::string> markedScan(std::string_view input, std::string_view marker, std::string_view closer) {
    const scanners::Readable r(input);
    const std::string_view text = r.text;
    std::vector<std::string> out;
    size_t start = 0;
    for (int line = 1;; ++line) {
        const size_t feed = text.find('\n', start);
        const size_t end = feed == npos ? text.size() : feed;
        for (const auto& [begin, finish] : scanners::markedSpans(text, start, end, marker, closer))
            out.push_back(toDo(text.substr(begin, finish - begin), line));
        if (feed == npos) return out;
        start = feed + 1;
    }
}

// Every "TODO:", in any letter case, replaced by `marker`.
std::string markingToDo(std::string_view text, std::string_view marker) {
    static constexpr std::string_view word = "todo:";
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        bool same = i + word.size() <= text.size();
        for (size_t k = 0; same && k < word.size(); ++k) {
            char ch = text[i + k];
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            same = ch == word[k];
        }
        if (same) {
            out.append(marker);
            i += word.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// A pattern from a project file, fit for one log line.
std::string shown(std::string_view pattern) {
    std::string out(pattern.substr(0, 200));
    for (auto& ch : out)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return out;
}

}  // namespace

// (?<=<!-- TODO:).*?(?=-->), (?<=/[*] TODO:).*?(?=[*]/), (?<=# TODO:).*?(?=#) and
// (?<=-# TODO:).*?(?=$), letter case ignored, each line alone.
std::vector<std::string> DraventopParser::viewToDos(std::string_view text) { return markedScan(text, "<!-- todo:", "-->"); }
std::vector<std::string> DraventopParser::commonToDos(std::string_view text) { return markedScan(text, "/* todo:", "*/"); }
std::vector<std::string> DraventopParser::coffeeToDos(std::string_view text) { return markedScan(text, "# todo:", "#"); }
std::vector<std::string> DraventopParser::hamlToDos(std::string_view text) { return markedScan(text, "-# todo:", ""); }

std::vector<std::string> DraventopParser::sassStylusLessToDos(std::string_view text) {
    static constexpr std::string_view marker = "vantrel-todo-split";
    std::vector<std::string> out;
    Regex::Matcher matcher(pattern(P::SassStylusLess), text);
    eachLine(matcher, [&](const Regex::Match& match, int line) {
        const std::string marked = markingToDo(match.text(0), marker);
        const size_t first = marked.find(marker);
        if (first != npos && marked.find(marker, first + marker.size()) == npos)
            out.push_back(toDo(std::string_view(marked).substr(first + marker.size()), line));
    });
    return out;
}

std::vector<std::string> DraventopParser::customToDos(std::string_view text, std::string_view regex,
                                                      bool* timedOut) {
    if (timedOut) *timedOut = false;
    auto compiled = Regex::make(regex, c);
    if (!compiled) {
        logLine("custom to-do pattern does not compile: " + shown(regex));
        return {};
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCustomToDoTimeLimitMs);
    std::vector<std::string> out;
    Regex::Matcher matcher(*compiled, text);
    // Every search gets what is left of the text's time; the engine stops one that runs over.
    const bool done = eachLine(
        matcher, [&](const Regex::Match& match, int line) { out.push_back(toDo(match.text(0), line)); },
        [&] {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            matcher.setTimeLimit(left);
            return true;
        });
    if (!done) {
        logLine("custom to-do pattern gave up after " + std::to_string(kCustomToDoTimeLimitMs) +
                " ms: " + shown(regex));
        if (timedOut) *timedOut = true;
        return {};
    }
    return out;
}

namespace {

// The whole "/* TODO: … */" comments of /[*]\s*TODO:(.*?)\s*[*]/ (letter case ignored) in one
// pass, as [begin, end) ranges of `text` (valid UTF-8). A comment ends at the first "*/" after its
// "TODO:" when the text between them, the white space before the "*/" aside, holds no line
// terminator; otherwise the next "/*" is tried. Without any "*/" further on, the scan ends. The
// next "*/", the next terminator and the white space before a "*/" are each looked up once for a
// stretch of text, so unclosed comments cost no more than the text's length.
std::vector<std::pair<size_t, size_t>> wholeCommonToDos(std::string_view text) {
    std::vector<std::pair<size_t, size_t>> out;
    auto terminator = scanners::nextTerminator(text, text.size());
    scanners::NextFrom closing([&](size_t from) { return text.find("*/", from); });
    // Where the white space before the "*/" at `close` begins, for the last `close` asked.
    size_t spacedClose = npos, spaceStart = 0;
    for (size_t at = text.find("/*"); at != npos;) {
        const size_t word = scanners::spacesFrom(text, at + 2, text.size());
        if (!scanners::wordAt(text, word, text.size(), "todo:", true)) {
            at = text.find("/*", at + 1);
            continue;
        }
        const size_t begin = word + 5;
        const size_t close = closing(begin);
        if (close == npos) break;
        if (close != spacedClose) {
            spacedClose = close;
            spaceStart = close;
            // Back over white space: a code point's first byte is where a step back may stop.
            for (size_t i = close; i > begin;) {
                size_t lead = i - 1;
                while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
                if (scanners::spacesFrom(text, lead, i) != i) break;
                i = spaceStart = lead;
            }
        }
        const size_t stop = terminator(begin);
        if (stop != npos && std::max(begin, spaceStart) > stop) {
            at = text.find("/*", at + 1);
            continue;
        }
        out.emplace_back(at, close + 2);
        at = text.find("/*", close + 2);
    }
    return out;
}

}  // namespace

std::vector<std::string> DraventopParser::commonToDosWhole(std::string_view input) {
    const scanners::Readable r(input);
    std::vector<std::string> out;
    for (const auto& whole : scanners::textsOf(r.text, wholeCommonToDos(r.text))) out.emplace_back(text::trim(whole, kBlanks));
    return out;
}

std::string DraventopParser::withoutCommonToDosWhole(std::string_view input) {
    const scanners::Readable r(input);
    return scanners::withoutSpans(r.text, wholeCommonToDos(r.text));
}

}  // namespace vantrel
